#include "SpilledDuplicates.h"
#include "FileIO.h"

#include "MessageInChild.h"
#include "SpillTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace tarvolin {
namespace {

struct Line {
    std::string text;
    std::uint8_t tag = 0;
    bool operator==(const Line&) const = default;
};
using Lines = std::vector<Line>;

// The first occurrence of each text, with its tag, in input order.
Lines Reference(const Lines& input) {
    std::unordered_set<std::string> seen;
    Lines kept;
    for (const Line& line : input)
        if (seen.insert(line.text).second)
            kept.push_back(line);
    return kept;
}

// Tags cycle through the line break kinds a caller has, so that a tag that
// comes back from the wrong occurrence shows.
Lines Tagged(const std::vector<std::string>& texts, unsigned seed) {
    std::mt19937 random(seed);
    Lines lines;
    lines.reserve(texts.size());
    for (const std::string& text : texts)
        lines.push_back({text, static_cast<std::uint8_t>(random() % 4)});
    return lines;
}

std::string Numbered(std::size_t n) {
    return "line " + std::to_string(n);
}

Lines AllDistinct(std::size_t count) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < count; ++i)
        texts.push_back(Numbered(i));
    std::shuffle(texts.begin(), texts.end(), std::mt19937(1));
    return Tagged(texts, 2);
}

// rounds of the same lines, each round in another order: every duplicate is
// a round away from the line it repeats.
Lines Rounds(std::size_t distinct, std::size_t rounds) {
    std::vector<std::string> texts;
    std::mt19937 random(3);
    for (std::size_t round = 0; round < rounds; ++round) {
        std::vector<std::string> one;
        for (std::size_t i = 0; i < distinct; ++i)
            one.push_back(Numbered(i));
        std::shuffle(one.begin(), one.end(), random);
        texts.insert(texts.end(), one.begin(), one.end());
    }
    return Tagged(texts, 4);
}

// One line again and again between distinct ones, so that every run holds it.
Lines OneLineBetweenDistinct(std::size_t count) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < count; ++i)
        texts.push_back(i % 2 == 0 ? "again" : Numbered(i));
    return Tagged(texts, 5);
}

Lines WithEmptyLines(std::size_t count) {
    std::vector<std::string> texts;
    std::mt19937 random(6);
    for (std::size_t i = 0; i < count; ++i)
        texts.push_back(random() % 3 == 0 ? "" : Numbered(random() % (count / 2)));
    return Tagged(texts, 7);
}

// Random short lines of the bytes a text file may hold or not: NUL, CR, LF,
// 0xFF, and a letter; short enough that many repeat.
Lines BinaryBytes(std::size_t count) {
    const char alphabet[] = {'\0', '\r', '\n', '\xff', 'a', '\x80'};
    std::mt19937 random(8);
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < count; ++i) {
        std::string text(random() % 9, '\0');
        for (char& c : text)
            c = alphabet[random() % sizeof alphabet];
        texts.push_back(text);
    }
    return Tagged(texts, 9);
}

// Lines that are each other's beginnings, and ones that differ only in their
// last byte, in a shuffled order.
Lines Prefixes() {
    std::vector<std::string> texts;
    for (std::size_t length = 0; length < 300; ++length) {
        const std::string base(length, 'a');
        for (const char last : {'\0', 'a', 'b', '\x7f', '\x80', '\xff'})
            texts.push_back(base + last);
        texts.push_back(base);
    }
    std::vector<std::string> twice = texts;
    twice.insert(twice.end(), texts.begin(), texts.end());
    std::shuffle(twice.begin(), twice.end(), std::mt19937(10));
    return Tagged(twice, 11);
}

// Lines of 1.5 MB that differ only at their end, among short ones: each is
// larger than the budget.
Lines LongLines() {
    std::vector<std::string> texts;
    const std::string body(1'500'000, 'x');
    for (int round = 0; round < 3; ++round)
        for (const char last : {'1', '2', '3'}) {
            texts.push_back(body + last);
            texts.push_back(Numbered(round));
            texts.push_back(std::string(100'000 + round, 'y'));
        }
    return Tagged(texts, 12);
}

// The same text with every tag: only the first one's tag comes back.
Lines SameTextsOtherTags(std::size_t count) {
    Lines lines;
    std::mt19937 random(13);
    for (std::size_t i = 0; i < count; ++i)
        lines.push_back({Numbered(random() % (count / 8)), static_cast<std::uint8_t>(i % 256)});
    return lines;
}

// A large input with duplicates near and far.
Lines ManyDistinct(std::size_t distinct) {
    std::vector<std::string> texts;
    std::mt19937 random(14);
    for (std::size_t i = 0; i < distinct; ++i) {
        texts.push_back("entry " + std::to_string(i * 7919 % distinct));
        if (i % 3 == 0)
            texts.push_back("entry " + std::to_string(random() % (i + 1)));
    }
    return Tagged(texts, 15);
}

struct Case {
    const char* name;
    std::function<Lines()> make;
    std::size_t budget;
    // Runs written: none when all fits and no file is made; more than 32
    // (merged at once) means passes over the runs before the last merge.
    std::uint64_t minSpills;
    std::uint64_t maxSpills;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class SpilledDuplicatesTest : public testing::TestWithParam<Case> {
protected:
    bool FolderEmpty() const { return tmpdir_.Empty(); }

    PrivateTmpdir tmpdir_{"/tmp/tarvolin-spill-XXXXXX"};
};

TEST_P(SpilledDuplicatesTest, KeepsTheFirstOccurrencesInInputOrder) {
    const Case& c = GetParam();
    const Lines input = c.make();
    const Lines expected = Reference(input);
    const std::size_t openBefore = OpenFileCount();

    SpilledDuplicates filter(c.budget);
    for (const Line& line : input)
        filter.Add(line.text, line.tag);
    EXPECT_TRUE(FolderEmpty());
    EXPECT_LE(OpenFileCount(), openBefore + 3);

    Lines got;
    filter.Finish([&](std::string_view text, std::uint8_t tag) {
        // Files stay nameless and few however many runs there are.
        if (got.size() % 4096 == 0) {
            EXPECT_TRUE(FolderEmpty());
            EXPECT_LE(OpenFileCount(), openBefore + 3);
        }
        got.push_back({std::string(text), tag});
    });

    ASSERT_EQ(got.size(), expected.size());
    const auto [wrong, _] = std::mismatch(got.begin(), got.end(), expected.begin());
    EXPECT_TRUE(wrong == got.end()) << "first difference at kept line " << (wrong - got.begin());
    EXPECT_EQ(filter.Added(), input.size());
    EXPECT_EQ(filter.Removed(), input.size() - expected.size());
    EXPECT_GE(filter.Spills(), c.minSpills);
    EXPECT_LE(filter.Spills(), c.maxSpills);
    EXPECT_TRUE(FolderEmpty());
    EXPECT_EQ(OpenFileCount(), openBefore);
}

constexpr std::size_t kTiny = 16 << 10;
constexpr std::uint64_t kMany = ~std::uint64_t{0};

INSTANTIATE_TEST_SUITE_P(
    Inputs, SpilledDuplicatesTest,
    testing::Values(
        Case{"NoLines", [] { return Lines{}; }, kTiny, 0, 0},
        Case{"AllFitInMemory", [] { return Rounds(2000, 3); }, 4 << 20, 0, 0},
        // fewer runs than are merged at once
        Case{"AllDistinct", [] { return AllDistinct(5000); }, kTiny, 2, 32},
        Case{"AllEqual", [] { return Tagged(std::vector<std::string>(100'000, "same"), 16); },
             kTiny, 0, 0},
        Case{"OneLineInEveryRun", [] { return OneLineBetweenDistinct(20'000); }, kTiny, 20, kMany},
        Case{"DuplicatesFarApart", [] { return Rounds(5000, 8); }, kTiny, 20, kMany},
        Case{"EmptyLines", [] { return WithEmptyLines(20'000); }, kTiny, 10, kMany},
        Case{"BinaryBytes", [] { return BinaryBytes(30'000); }, kTiny, 2, kMany},
        Case{"Prefixes", Prefixes, kTiny, 5, kMany},
        Case{"LongLines", LongLines, 64 << 10, 9, kMany},
        Case{"SameTextsOtherTags", [] { return SameTextsOtherTags(40'000); }, kTiny, 5, kMany},
        // more runs than are merged at once: a pass over the runs first
        Case{"MoreRunsThanOneMerge", [] { return AllDistinct(60'000); }, kTiny, 33, 32 * 32},
        // more than 32 * 32 runs: two passes, and the kept numbers too
        // outgrow their buffer many times
        Case{"ManyDistinct", [] { return ManyDistinct(300'000); }, kTiny, 32 * 32 + 1, kMany},
        Case{"ManyDistinctLargerBudget", [] { return ManyDistinct(300'000); }, 512 << 10, 2,
             kMany}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

class SpillFailureTest : public testing::TestWithParam<SpillFailureCase> {};

// A temporary file that cannot be made or written stops the run with a
// FileError; lines that fit in memory need no file.
TEST_P(SpillFailureTest, FailingFilesAreReported) {
    const SpillFailureCase& c = GetParam();
    const Lines input = AllDistinct(50'000);
    const std::string message = MessageInChild([&] {
        MeetSpillFailure(c, 64 * 1024);
        SpilledDuplicates filter(c.budget);
        for (const Line& line : input)
            filter.Add(line.text, line.tag);
        std::uint64_t kept = 0;
        filter.Finish([&](std::string_view, std::uint8_t) { ++kept; });
        if (kept != input.size())
            throw FileError("kept " + std::to_string(kept));
    });
    EXPECT_EQ(message, c.message);
}

INSTANTIATE_TEST_SUITE_P(Folders, SpillFailureTest, SpillFailureCases(kTiny, 64 << 20),
                         SpillFailureName);

// The merge asks whether to stop all through its work, and a stop ends it
// there: no more lines come, and the temporary files are closed.
TEST(SpillStopTest, TheMergeAsksToStopThroughoutAndStopsThere) {
    struct Stop {};
    const Lines input = AllDistinct(60'000);
    const auto run = [&](std::optional<int> stopAt, std::size_t& kept) {
        int checks = 0;
        bool finishing = false;
        SpilledDuplicates filter(kTiny, [&] {
            if (finishing && ++checks == stopAt)
                throw Stop{};
        });
        for (const Line& line : input)
            filter.Add(line.text, line.tag);
        finishing = true;
        filter.Finish([&](std::string_view, std::uint8_t) { ++kept; });
        return checks;
    };
    std::size_t kept = 0;
    const int checks = run(std::nullopt, kept);
    ASSERT_EQ(kept, input.size());
    // Every few thousand of the lines merged, over several passes.
    EXPECT_GE(checks, 3 * static_cast<int>(input.size() / 4096));

    const std::size_t openBefore = OpenFileCount();
    kept = 0;
    EXPECT_THROW(run(checks - 2, kept), Stop);
    EXPECT_LT(kept, input.size());
    EXPECT_EQ(OpenFileCount(), openBefore);
}

} // namespace
} // namespace tarvolin
