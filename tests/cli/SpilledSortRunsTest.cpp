#include "SpilledSortRuns.h"

#include "FileIO.h"
#include "HugePages.h"
#include "SortFilterStage.h"
#include "SortKeys.h"

#include "MessageInChild.h"
#include "SpillTesting.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tarvolin {
namespace {

// Each test has a temporary folder of its own as TMPDIR.
class SpilledSortRunsTest : public testing::Test {
protected:
    bool FolderEmpty() const { return tmpdir_.Empty(); }
    std::size_t OpenedHere() const { return OpenFileCount() - openBefore_; }

    PrivateTmpdir tmpdir_{"/tmp/tarvolin-runs-XXXXXX"};
    std::size_t openBefore_ = OpenFileCount();
};

struct Stored {
    std::string key;
    std::uint64_t sequence;
    std::string line;
    std::uint8_t tag;
    std::uint64_t count;
    bool operator==(const Stored&) const = default;
};

// Items of every shape: empty and binary keys and lines, lines longer than
// any buffer, numbers of every size, every tag.
std::vector<std::vector<Stored>> ManyRuns(std::size_t runs) {
    std::mt19937_64 random(17);
    const char bytes[] = {'\0', '\n', '\r', '\x7f', '\x80', '\xff', 'a'};
    std::vector<std::vector<Stored>> all(runs);
    for (std::size_t r = 0; r < runs; ++r) {
        for (std::size_t i = 0, n = random() % 40; i < n; ++i) {
            Stored item;
            item.key.resize(random() % 3 == 0 ? 0 : random() % 12);
            for (char& c : item.key)
                c = bytes[random() % sizeof bytes];
            item.line.resize(random() % 50);
            for (char& c : item.line)
                c = bytes[random() % sizeof bytes];
            item.sequence = random() >> (random() % 64);
            item.count = i % 5 == 0 ? 0 : random() >> (random() % 64);
            item.tag = static_cast<std::uint8_t>(random());
            all[r].push_back(item);
        }
    }
    all[runs / 2].push_back({std::string(300'000, 'k'), ~std::uint64_t{0},
                             std::string(1'500'000, '\xfe'), 255, ~std::uint64_t{0}});
    all[runs / 2].push_back({"", 0, "", 0, 0});
    return all;
}

// Runs come back as they went, however many, from one file; the files are
// nameless and go once their readers are done.
TEST_F(SpilledSortRunsTest, GiveBackEveryRunAsItWasFromOneFile) {
    const auto runs = ManyRuns(500);
    SpilledSortRuns holder(64 << 10);
    for (const auto& run : runs) {
        holder.BeginRun();
        for (const Stored& s : run)
            holder.Add({s.key, s.sequence, s.line, s.tag, s.count});
        holder.EndRun();
        EXPECT_LE(OpenedHere(), 1u);
    }
    EXPECT_TRUE(FolderEmpty());
    auto readers = holder.TakeRuns();
    ASSERT_EQ(readers.size(), runs.size());
    EXPECT_TRUE(holder.TakeRuns().empty());
    // Read a few at a time, as a merge of a group does.
    for (std::size_t first = 0; first < readers.size(); first += 32) {
        for (std::size_t r = first; r < std::min(first + 32, readers.size()); ++r) {
            std::vector<Stored> got;
            SortItem item;
            while (readers[r]->Next(item))
                got.push_back({std::string(item.key), item.sequence, std::string(item.line),
                               item.tag, item.count});
            EXPECT_FALSE(readers[r]->Next(item));
            ASSERT_EQ(got, runs[r]) << "run " << r;
        }
        EXPECT_EQ(OpenedHere(), first + 32 < readers.size() ? 1u : 0u);
    }
    EXPECT_EQ(holder.RunsWritten(), runs.size());
    // The runs after a take go to a new file.
    holder.BeginRun();
    holder.Add({"k", 1, "l", 2, 3});
    holder.EndRun();
    readers = holder.TakeRuns();
    ASSERT_EQ(readers.size(), 1u);
    SortItem item;
    ASSERT_TRUE(readers[0]->Next(item));
    EXPECT_EQ(item.key, "k");
    EXPECT_EQ(item.line, "l");
    readers.clear();
    EXPECT_EQ(OpenedHere(), 0u);
    EXPECT_TRUE(FolderEmpty());
}

// Lines with repeats near and far, binary bytes and a few long ones.
std::vector<std::string> StageLines(std::size_t count, bool longOnes = true) {
    std::mt19937 random(23);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i) {
        std::string line = "Item " + std::to_string(random() % (count / 3)) + " ";
        if (i % 7 == 0)
            line += std::string("\0\xff\x80\r", 4);
        if (longOnes && i % 1000 == 999)
            line += std::string(200'000 + i, 'w');
        if (i % 3 == 0)
            for (char& c : line)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        lines.push_back(line);
    }
    return lines;
}

struct StageCase {
    const char* name;
    TSortFilterOptions options;
    std::size_t budget;
    // More runs than one merge reads: passes first.
    bool passes;
};

void PrintTo(const StageCase& c, std::ostream* out) {
    *out << c.name;
}

class SpilledStageTest : public SpilledSortRunsTest,
                         public testing::WithParamInterface<StageCase> {};

// The stage through temporary files gives what it gives in memory, with few
// files open and none left, whatever the number of runs.
TEST_P(SpilledStageTest, GivesWhatTheStageGivesInMemory) {
    const StageCase& c = GetParam();
    const std::vector<std::string> lines = StageLines(30'000);
    const auto run = [&](bool spill, std::size_t& mostOpen, std::uint64_t& runs) {
        std::vector<std::string> out;
        std::vector<SpilledSortRuns*> holders;
        SortFilterStage stage(c.options, [&](std::string_view line, std::uint8_t tag) {
            if (out.size() % 1000 == 0) {
                mostOpen = std::max(mostOpen, OpenedHere());
                EXPECT_TRUE(FolderEmpty());
            }
            out.push_back(std::string(line) + "/" + std::to_string(tag));
        });
        if (spill)
            stage.SpillTo(
                [&] {
                    auto holder = std::make_unique<SpilledSortRuns>(c.budget);
                    holders.push_back(holder.get());
                    return holder;
                },
                c.budget);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            stage.Add(lines[i], i + 1, static_cast<std::uint8_t>(i));
            if (i % 1000 == 0)
                mostOpen = std::max(mostOpen, OpenedHere());
        }
        stage.Finish();
        for (const SpilledSortRuns* holder : holders)
            runs += holder->RunsWritten();
        EXPECT_EQ(stage.Counts().spilledRuns > 0, spill);
        return out;
    };
    std::size_t mostOpen = 0;
    std::uint64_t runs = 0;
    const auto whole = run(false, mostOpen, runs);
    const auto spilled = run(true, mostOpen, runs);
    ASSERT_EQ(spilled.size(), whole.size());
    EXPECT_TRUE(spilled == whole);
    EXPECT_LE(mostOpen, 4u);
    if (c.passes) {
        EXPECT_GT(runs, SpilledSortRuns::kMaxReaders * SpilledSortRuns::kMaxReaders);
    }
    EXPECT_EQ(OpenedHere(), 0u);
    EXPECT_TRUE(FolderEmpty());
}

TSortFilterOptions Options(TSortKind sort, TUniqueKind unique = TUniqueKind::None,
                           bool count = false, bool ignoreCase = false) {
    TSortFilterOptions options;
    options.textMode = TextMode::Utf8;
    options.sort = sort;
    options.unique = unique;
    options.count = count;
    options.ignoreCase = ignoreCase;
    return options;
}

TSortFilterOptions Reversed(TSortFilterOptions options) {
    options.reverse = true;
    return options;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SpilledStageTest,
    testing::Values(
        StageCase{"TextSort", Options(TSortKind::Text), 64 << 10, false},
        // each line its own run, and the runs of the passes on top
        StageCase{"TextSortManyPasses", Options(TSortKind::Text), 1, true},
        StageCase{"NaturalSortReversed", Reversed(Options(TSortKind::Natural)), 16 << 10, false},
        StageCase{"ReverseAlone", Reversed(Options(TSortKind::None)), 1, true},
        StageCase{"UniqueFirst", Options(TSortKind::None, TUniqueKind::First), 16 << 10, false},
        StageCase{"UniqueLastCaseless", Options(TSortKind::None, TUniqueKind::Last, false, true),
                  16 << 10, false},
        StageCase{"CountManyPasses", Options(TSortKind::None, TUniqueKind::None, true), 1, true},
        StageCase{"OnceThenLengthSort", Options(TSortKind::Length, TUniqueKind::Once), 16 << 10,
                  false},
        StageCase{"RepeatedCountedCaselessSorted",
                  Options(TSortKind::Numeric, TUniqueKind::Repeated, true, true), 32 << 10, false}),
    [](const testing::TestParamInfo<StageCase>& info) { return info.param.name; });

// The command line hands the stage memory in huge pages, which both threads
// of its sort take from, in memory and beyond it: the same lines as from the
// usual heap.
TEST_F(SpilledSortRunsTest, TheStageTakesHugePagesOnTwoThreads) {
    // More lines than one chunk of the sort holds.
    const std::vector<std::string> lines = StageLines(150'000, false);
    const auto run = [&](std::pmr::memory_resource* memory, std::size_t budget) {
        std::vector<std::string> out;
        SortFilterStage stage(
            Options(TSortKind::Natural),
            [&](std::string_view line, std::uint8_t) { out.emplace_back(line); }, memory);
        if (budget > 0)
            stage.SpillTo([&] { return std::make_unique<SpilledSortRuns>(budget); }, budget);
        for (std::size_t i = 0; i < lines.size(); ++i)
            stage.Add(lines[i], i + 1);
        stage.Finish();
        return out;
    };
    HugePageMemory memory;
    const auto usual = run(std::pmr::get_default_resource(), 0);
    EXPECT_TRUE(run(&memory, 0) == usual);
    EXPECT_TRUE(run(&memory, 4 << 20) == usual);
}

class SpilledStageFailureTest : public testing::TestWithParam<SpillFailureCase> {};

// A temporary file that cannot be made or written stops the run with a
// FileError and the system's reason; lines that fit need no file.
TEST_P(SpilledStageFailureTest, FailingFilesAreReported) {
    const SpillFailureCase& c = GetParam();
    const std::vector<std::string> lines = StageLines(20'000);
    for (const TSortFilterOptions& options :
         {Options(TSortKind::Text), Options(TSortKind::None, TUniqueKind::Last)}) {
        const std::string message = MessageInChild([&] {
            MeetSpillFailure(c, 256 * 1024);
            std::size_t out = 0;
            SortFilterStage stage(options, [&](std::string_view, std::uint8_t) { ++out; });
            stage.SpillTo([&] { return std::make_unique<SpilledSortRuns>(c.budget); }, c.budget);
            for (std::size_t i = 0; i < lines.size(); ++i)
                stage.Add(lines[i], i + 1);
            stage.Finish();
            if (out == 0)
                throw FileError("no lines");
        });
        EXPECT_EQ(message, c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, SpilledStageFailureTest, SpillFailureCases(16 << 10, 256 << 20),
                         SpillFailureName);

// The stop check is asked all through the writing and the merge, and a stop
// ends the run there: no more lines come, and the files are closed.
TEST_F(SpilledSortRunsTest, AskToStopThroughoutAndStopThere) {
    struct Stop {};
    const std::vector<std::string> lines = StageLines(30'000);
    const auto run = [&](std::optional<int> stopAt, std::size_t& out, int& checksWhileAdding) {
        int checks = 0;
        SortFilterStage stage(Options(TSortKind::Text),
                              [&](std::string_view, std::uint8_t) { ++out; });
        stage.SpillTo(
            [&] {
                return std::make_unique<SpilledSortRuns>(16 << 10, [&] {
                    if (++checks == stopAt)
                        throw Stop{};
                });
            },
            16 << 10);
        for (std::size_t i = 0; i < lines.size(); ++i)
            stage.Add(lines[i], i + 1);
        checksWhileAdding = checks;
        stage.Finish();
        return checks;
    };
    std::size_t out = 0;
    int whileAdding = 0;
    const int checks = run(std::nullopt, out, whileAdding);
    ASSERT_EQ(out, lines.size());
    // Every few thousand items written, and read in the last merge.
    EXPECT_GE(whileAdding, static_cast<int>(lines.size() / 4096));
    EXPECT_GE(checks - whileAdding, static_cast<int>(lines.size() / 4096));

    for (const int stopAt : {whileAdding / 2, checks - 2}) {
        out = 0;
        EXPECT_THROW(run(stopAt, out, whileAdding), Stop);
        EXPECT_LT(out, lines.size());
        EXPECT_EQ(OpenedHere(), 0u);
        EXPECT_TRUE(FolderEmpty());
    }
}

} // namespace
} // namespace tarvolin
