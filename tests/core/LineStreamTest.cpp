#include "LineStream.h"

#include "EngineBatch.h"
#include "MemorySortRuns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace tarvolin {
namespace {

// Inputs of every break style, with lines around the chunk edges (256 lines,
// 256 KiB) and, all together, past the size that takes a second thread.
std::vector<std::string> Inputs() {
    std::vector<std::string> inputs;
    std::string mixed;
    // Each line's text starts with a letter or spaces, so a CR from this cycle is never followed
    // directly by an LF and stays a break of its own.
    const char* const breaks[] = {"\r\n", "\n", "\r"};
    for (int i = 0; i < 120000; ++i) {
        mixed += i % 13 == 0 ? std::string("  ") : std::string("Line ") + std::to_string(i % 4001);
        mixed += i % 5 == 0 ? "\xc3\xa9 ;x DROP" : " ab;cd ";
        mixed += breaks[i % 3];
    }
    mixed += "last without break";
    inputs.push_back(mixed);
    // A long line in the middle of short ones, lines of exactly a chunk.
    std::string edges;
    for (int i = 0; i < 255; ++i)
        edges += "e" + std::to_string(i) + "\n";
    // The 256th line, 307,200 bytes, so it is larger than a 256 KiB chunk by itself while the
    // number of lines also reaches a chunk's 256.
    edges += std::string(300 << 10, 'x') + "\r\n";
    for (int i = 0; i < 257; ++i)
        edges += "\n";
    edges += "tail\r";
    inputs.push_back(edges);
    inputs.push_back("");
    inputs.push_back("only\r");
    std::string large;
    // The product stays within int: 199,999 * 7919 is 1,583,792,081. Rows recur every 50,021
    // lines, and with about 30 bytes a line the text comes to nearly 6 million bytes.
    for (int i = 0; i < 200000; ++i)
        large += "Row " + std::to_string(i * 7919 % 50021) + " lorem ipsum; value\r\n";
    // Must stay the last entry, as other tests take it with Inputs().back().
    inputs.push_back(large);
    return inputs;
}

struct Options {
    const char* name;
    std::function<void(TProcessOptions&)> setUp;
};

void PrintTo(const Options& o, std::ostream* out) {
    *out << o.name;
}

const Options kOptions[] = {
    {"Filters",
     [](TProcessOptions& o) {
         o.active[okLineFilters] = true;
         o.stripWhitespace = o.removeEmpty = o.removeDuplicates = true;
     }},
    {"AllSeven",
     [](TProcessOptions& o) {
         o.active.fill(true);
         o.affixText = "<";
         o.deleteCountText = "1";
         o.searchText = "ab";
         o.replaceText = "ba";
         o.cutSeparatorText = ";";
         o.cutRemoveRight = true;
         o.dropText = "DROP";
         o.keepAlphaNumeric = o.stripWhitespace = o.removeEmpty = o.removeDuplicates = true;
         o.caseTarget = ctAllLetters;
     }},
    {"DuplicatesAndCase",
     [](TProcessOptions& o) {
         o.active[okLineFilters] = o.active[okConvertCase] = true;
         o.removeDuplicates = true;
         o.caseTarget = ctLastLetter;
     }},
};

// What the stream must give: every input split by hand into lines and their
// breaks, the engine over all of them at once, the lines written with their
// own breaks (a last line without one owing its input's first break, LF if
// none, when lines follow) or with lineEnd.
std::string Expected(const std::vector<std::string>& inputs, const TProcessOptions& options,
                     std::string_view lineEnd, TRunCounts& counts) {
    TLineList lines;
    std::vector<std::uint8_t> tags;
    for (const std::string& input : inputs) {
        // Starts again at 0 for each input, so an unbroken last line borrows a break from its own
        // input and not from an earlier one.
        std::uint8_t first = 0;
        // An input that ends in a break leaves the loop with at equal to the size, so no empty
        // line is added after it; an empty input adds no line.
        for (std::size_t at = 0; at < input.size();) {
            const std::size_t brk = input.find_first_of("\r\n", at);
            const std::size_t end = brk == std::string::npos ? input.size() : brk;
            LineBreak kind = LineBreak::None;
            std::size_t next = end;
            if (brk != std::string::npos) {
                const bool crLf =
                    input[brk] == '\r' && brk + 1 < input.size() && input[brk + 1] == '\n';
                kind = crLf ? LineBreak::CrLf : input[brk] == '\r' ? LineBreak::Cr : LineBreak::Lf;
                next = brk + (crLf ? 2 : 1);
            }
            if (first == 0)
                first = static_cast<std::uint8_t>(kind);
            lines.push_back(input.substr(at, end - at));
            // For "a\rb" the tags are Cr and kNoBreak | Cr: b has no break, but its tag also
            // carries the one to write if a line follows. With no break in the input at all, the
            // value 1 is used.
            tags.push_back(kind == LineBreak::None
                               ? static_cast<std::uint8_t>(kNoBreak | (first ? first : 1))
                               : static_cast<std::uint8_t>(kind));
            at = next;
        }
    }
    LineEngine engine(options);
    // The engine leaves the surviving lines and their tags packed at the front, so just the first
    // kept entries are read below; the counts are complete once this returns.
    const std::size_t kept = ProcessBatch(engine, lines, tags);
    counts = engine.Counts();
    std::string out;
    for (std::size_t i = 0; i < kept; ++i) {
        out += lines[i];
        // A given lineEnd follows every line, also the last. Without one, an unbroken line gets
        // its borrowed break if another kept line comes after it, judged by kept since filters may
        // have removed the followers.
        if (!lineEnd.empty())
            out += lineEnd;
        else if (!(tags[i] & kNoBreak) || i + 1 < kept)
            out += BreakText(BreakOfTag(tags[i]));
    }
    return out;
}

struct StreamRun {
    std::string out;
    TRunCounts counts;
};

// expected: the bytes each input is said to hold before it is fed (0: none said).
StreamRun Stream(const std::vector<std::string>& inputs, const TProcessOptions& options,
                 std::string_view lineEnd, bool twoThreads, std::size_t piece,
                 std::uint64_t expected = 0) {
    StreamRun run;
    TextSink sink([&](std::string_view bytes) { run.out.append(bytes); }, lineEnd);
    LineStreamSettings settings;
    settings.twoThreads = twoThreads;
    LineStream stream(options, sink, settings);
    for (const std::string& input : inputs) {
        if (expected)
            stream.ExpectBytes(expected);
        for (std::size_t at = 0; at < input.size(); at += piece)
            stream.Feed(std::string_view(input).substr(at, piece));
        stream.EndInput();
    }
    stream.Finish();
    run.counts = stream.Counts();
    return run;
}

class LineStreamTest
    : public testing::TestWithParam<std::tuple<Options, TextMode, std::string_view>> {};

TEST_P(LineStreamTest, OneAndTwoThreadsGiveTheLinesAndCountsOfTheEngine) {
    const auto& [o, mode, lineEnd] = GetParam();
    TProcessOptions options;
    options.textMode = mode;
    o.setUp(options);
    static const std::vector<std::string> inputs = Inputs();
    TRunCounts counts;
    const std::string expected = Expected(inputs, options, lineEnd, counts);
    // Pieces that split CR LF pairs and lines anywhere, and pieces of a MiB.
    for (const bool twoThreads : {false, true})
        for (const std::size_t piece : {std::size_t{4093}, std::size_t{1} << 20}) {
            const StreamRun run = Stream(inputs, options, lineEnd, twoThreads, piece);
            EXPECT_TRUE(run.out == expected) << "two threads " << twoThreads << ", piece " << piece;
            EXPECT_EQ(run.counts.linesIn, counts.linesIn);
            EXPECT_EQ(run.counts.linesOut, counts.linesOut);
            EXPECT_EQ(run.counts.lines, counts.lines);
        }
    // Two threads from the first line, as for a file whose size is known.
    const StreamRun run = Stream(inputs, options, lineEnd, true, 4093, LineStream::kTwoThreadBytes);
    EXPECT_TRUE(run.out == expected) << "two threads from the first line";
    EXPECT_EQ(run.counts.lines, counts.lines);
}

// A size said in advance that the input does not reach: the second thread
// starts at once and finishes what little there is, or nothing.
TEST(LineStream, ALargeInputSaidButFewLinesGiven) {
    TProcessOptions options;
    kOptions[1].setUp(options);
    for (const std::vector<std::string>& inputs :
         {std::vector<std::string>{}, {""}, {"only\r"}, {"a\nb", "", "b\r\nc;x"}}) {
        TRunCounts counts;
        const std::string expected = Expected(inputs, options, {}, counts);
        const StreamRun run = Stream(inputs, options, {}, true, 4093, std::uint64_t{1} << 30);
        EXPECT_EQ(run.out, expected) << testing::PrintToString(inputs);
        EXPECT_EQ(run.counts.linesIn, counts.linesIn);
        EXPECT_EQ(run.counts.linesOut, counts.linesOut);
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, LineStreamTest,
                         testing::Combine(testing::ValuesIn(kOptions),
                                          testing::Values(TextMode::SingleByte, TextMode::Utf8),
                                          testing::Values(std::string_view(),
                                                          std::string_view("\r\n"))),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == TextMode::Utf8 ? "_utf8"
                                                                               : "_single_byte") +
                                    (std::get<2>(info.param).empty() ? "_own_breaks" : "_crlf");
                         });

// A sink that fails, on either thread, fails the run at once and leaves no
// thread behind; so does a caller that stops feeding (a cancel).
TEST(LineStream, FailuresOnEitherThreadEndTheRun) {
    TProcessOptions options;
    // Adding a prefix removes no line, so the number of Put calls equals the number of input lines
    // passed on.
    options.active[okAffix] = true;
    options.affixText = ">";
    const std::string input = Inputs().back();
    // The second thread takes over after 1 MiB, some 35,000 lines.
    for (const std::size_t failAt : {std::size_t{1}, std::size_t{20000}, std::size_t{190000}}) {
        // Kept outside the sink so that it can be read after the throw. Failures at 1 and 20,000
        // fall before the second thread takes over, the one at 190,000 well after.
        std::size_t lines = 0;
        struct Failing : LineSink {
            std::size_t& lines;
            std::size_t failAt;
            Failing(std::size_t& l, std::size_t f) : lines(l), failAt(f) {}
            void Put(std::string_view, std::uint8_t) override {
                if (++lines == failAt)
                    throw std::runtime_error("sink failed");
            }
        } sink(lines, failAt);
        // Declared after the sink, so it is destroyed first and cannot call a sink that is gone.
        LineStream stream(options, sink);
        // The throw may come out of a later Feed or out of Finish, so both stand inside the block.
        EXPECT_THROW(
            {
                for (std::size_t at = 0; at < input.size(); at += 65536)
                    stream.Feed(std::string_view(input).substr(at, 65536));
                stream.Finish();
            },
            std::runtime_error)
            << failAt;
        // Equality shows that no Put came after the one that threw.
        EXPECT_EQ(lines, failAt);
    }
    // Zero feeds an empty piece, 5 MiB stops late in the text, and size - 1 leaves the final CR
    // waiting for its LF.
    for (const std::size_t stopAt : {std::size_t{0}, std::size_t{5} << 20, input.size() - 1}) {
        std::size_t lines = 0;
        TextSink sink([&](std::string_view bytes) { lines += bytes.size(); }, "\n");
        LineStream stream(options, sink);
        stream.Feed(std::string_view(input).substr(0, stopAt));
        // Destroyed while the second thread may be busy: it stops and is joined.
    }
}

// Beyond the memory limit the sort and filter stage writes sorted runs from
// the second thread, where lines reach it on a large input: the same output
// and counts as without a limit.
TEST(LineStream, TheStageBeyondItsLimitGivesTheSameLinesFromTheSecondThread) {
    // Past the size that takes a second thread.
    const std::vector<std::string> inputs{Inputs().back()};
    // An empty holders means no memory limit; otherwise the limit is 262,144 bytes against nearly
    // 6 million of input.
    const auto run = [&](const TProcessOptions& options, bool twoThreads, SortRunHolders holders) {
        StreamRun run;
        TextSink sink([&](std::string_view bytes) { run.out.append(bytes); }, "");
        LineStreamSettings settings;
        settings.twoThreads = twoThreads;
        if (holders) {
            settings.memoryLimit = 256 << 10;
            settings.sortRunsBeyondMemory = std::move(holders);
        }
        LineStream stream(options, sink, settings);
        for (const std::string& input : inputs) {
            for (std::size_t at = 0; at < input.size(); at += 1 << 20)
                stream.Feed(std::string_view(input).substr(at, 1 << 20));
            stream.EndInput();
        }
        stream.Finish();
        run.counts = stream.Counts();
        return run;
    };
    const auto stage = [](TUniqueKind unique, bool count, TSortKind sort) {
        TProcessOptions options;
        options.textMode = TextMode::Utf8;
        options.sortFilter.unique = unique;
        options.sortFilter.count = count;
        options.sortFilter.sort = sort;
        return options;
    };
    for (const TProcessOptions& options : {stage(TUniqueKind::None, false, TSortKind::Text),
                                           stage(TUniqueKind::First, false, TSortKind::Natural),
                                           stage(TUniqueKind::Last, true, TSortKind::None)}) {
        const StreamRun whole = run(options, false, {});
        MemorySortRunsLog log;
        const StreamRun spilled = run(options, true, MemorySortRuns::Maker(log, 16));
        EXPECT_TRUE(spilled.out == whole.out);
        EXPECT_EQ(spilled.counts.linesOut, whole.counts.linesOut);
        EXPECT_EQ(spilled.counts.sortFilter.uniqueRemoved, whole.counts.sortFilter.uniqueRemoved);
        // Without this the test could pass with no run ever written, and the comparison above
        // would say nothing about spilling.
        EXPECT_GT(spilled.counts.sortFilter.spilledRuns, 4u);
        EXPECT_FALSE(log.misuse);
    }
}

TEST(LineStream, ABadCountFailsAtTheFirstLine) {
    TProcessOptions options;
    options.active[okDeleteChars] = true;
    options.deleteCountText = "x";
    ListSink sink;
    LineStream stream(options, sink);
    // Feed must accept these four bytes without throwing; the bad count comes to light in Finish.
    stream.Feed("a\nb\n");
    EXPECT_THROW(stream.Finish(), InvalidIntegerError);
    EXPECT_TRUE(sink.lines.empty());
}

} // namespace
} // namespace tarvolin
