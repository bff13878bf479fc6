/*
 * Runs small line lists through RunPipeline with chosen options and compares the lines, status
 * text and counts with values written out by hand. The same options are then run by other routes,
 * in batches through a LineEngine and as one joined text through RunPipelineOnText, with the list
 * form of RunPipeline as the reference. The counts have a second, slower reference that runs one
 * step at a time. A LineEngine remembers the lines it has seen from one call to the next, so each
 * comparison starts with a fresh engine and feeds it the lines in input order.
 */
#include "Pipeline.h"
#include "CancelAt.h"
#include "EngineBatch.h"
#include "LineText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <tuple>

namespace tarvolin {
namespace {

// Starts from default options and only sets flags, so the order of the kinds in the braces has no
// effect on the order in which the operations run.
TProcessOptions With(std::initializer_list<TOperationKind> kinds) {
    TProcessOptions options;
    for (auto k : kinds)
        options.active[k] = true;
    return options;
}

// The lines are out of order, padded and partly empty, so a stray sort, trim or removal would show
// up in the comparison.
TEST(RunPipeline, NoActiveOperationReturnsTheInput) {
    const TLineList lines{"b", " a ", ""};
    const auto result = RunPipeline(lines, TProcessOptions{});
    EXPECT_EQ(result.lines, lines);
    // The status depends on whether lines are left, not on whether one was changed: nothing is
    // active here and the text is still "Process completed".
    EXPECT_EQ(result.statusText, "Process completed");
}

TEST(RunPipeline, EmptyInputGivesNoLinesAndNeverReadsTheCount) {
    auto options = With({okAffix, okDeleteChars, okLineFilters});
    // This text would throw InvalidIntegerError if it were converted, so the test passes only
    // while an empty list skips the conversion.
    options.deleteCountText = "not a number";
    options.removeEmpty = true;
    const auto result = RunPipeline(TLineList{}, options);
    EXPECT_TRUE(result.lines.empty());
    EXPECT_EQ(result.statusText, "No lines affected");
}

TEST(RunPipeline, LeavesTheInputListUnchanged) {
    const TLineList lines{"abc"};
    auto options = With({okAffix});
    options.affixText = ">";
    RunPipeline(lines, options);
    EXPECT_EQ(lines, TLineList{"abc"});
}

// An empty line gets the affix too and becomes "-", whichever end is chosen.
TEST(RunPipeline, AffixPrefixAndSuffix) {
    auto options = With({okAffix});
    options.affixText = "-";
    EXPECT_EQ(RunPipeline(TLineList{"a", ""}, options).lines, (TLineList{"-a", "-"}));
    options.affixAtEnd = true;
    EXPECT_EQ(RunPipeline(TLineList{"a", ""}, options).lines, (TLineList{"a-", "-"}));
}

// The count is text, as the option holds it, so each case covers the conversion as well as the
// deletion.
struct DeleteCase {
    const char* count;
    bool fromEnd;
    const char* line;
    const char* expected;
};

class DeleteCharsTest : public testing::TestWithParam<DeleteCase> {};

// One line goes in and one must come out: a line deleted down to nothing stays in the list as an
// empty line, as "a" does with a count of 2.
TEST_P(DeleteCharsTest, KeepsTheLineInTheList) {
    const auto& c = GetParam();
    auto options = With({okDeleteChars});
    options.deleteCountText = c.count;
    options.deleteFromEnd = c.fromEnd;
    EXPECT_EQ(RunPipeline(TLineList{c.line}, options).lines, TLineList{c.expected});
}

// A count at or above the length empties the line, and zero or a negative count leaves it whole.
// The two 32-bit extremes guard the arithmetic: 2147483647 must not overflow when set against a
// length of 5, and -2147483648 has no positive counterpart in 32 bits. The text with the dollar
// sign is accepted as a number and acts like a count that is not above zero.
INSTANTIATE_TEST_SUITE_P(Counts, DeleteCharsTest,
                         testing::Values(DeleteCase{"2", true, "a", ""},
                                         DeleteCase{"2", true, "hello", "hel"},
                                         DeleteCase{"-3", true, "hello", "hello"},
                                         DeleteCase{"2", false, "hello", "llo"},
                                         DeleteCase{"0", false, "hello", "hello"},
                                         DeleteCase{"5", false, "hello", ""},
                                         DeleteCase{"2147483647", false, "hello", ""},
                                         DeleteCase{"2147483647", true, "hello", ""},
                                         DeleteCase{"-2147483648", true, "hello", "hello"},
                                         DeleteCase{"-2147483648", false, "hello", "hello"},
                                         DeleteCase{"$FFFFFFFF", false, "hello", "hello"}));

// An empty count is refused just as "1x" is; it does not stand for zero. The message quotes the
// text as it was given.
TEST(RunPipeline, BadCountFailsWithTheFieldText) {
    auto options = With({okDeleteChars});
    options.deleteCountText = "";
    EXPECT_THROW(RunPipeline(TLineList{"a"}, options), InvalidIntegerError);
    options.deleteCountText = "1x";
    // A try block instead of EXPECT_THROW, because the message has to be read from the caught
    // exception.
    try {
        RunPipeline(TLineList{"a", "b"}, options);
        // Reached only if nothing was thrown. FAIL records the failure and returns, so the catch
        // below does not see it.
        FAIL();
    } catch (const InvalidIntegerError& e) {
        EXPECT_STREQ(e.what(), "'1x' is not a valid integer value");
    }
}

// Replacing goes on over its own result: "aaab" becomes "aab", then "ab", then "b". A single pass
// from left to right would stop at "aab".
TEST(RunPipeline, ReplaceUntilAbsentOnEveryLine) {
    auto options = With({okReplace});
    options.searchText = "ab";
    options.replaceText = "b";
    EXPECT_EQ(RunPipeline(TLineList{"aaab", "x"}, options).lines, (TLineList{"b", "x"}));
}

struct CutCase {
    const char* line;
    bool removeRight;
    const char* expected;
};

class CutAtCharTest : public testing::TestWithParam<CutCase> {};

// With cutRemoveRight the text before the first separator is kept, otherwise the text between the
// first separator and the next one, so "a/b/c" gives "a" or "b" and in neither case "c".
TEST_P(CutAtCharTest, KeepsOneField) {
    const auto& c = GetParam();
    auto options = With({okCutAtChar});
    // Only the first character of the text separates. If the whole text were searched for, none of
    // the lines would contain it and "a/b/c" would not be cut.
    options.cutSeparatorText = "/ignored";
    options.cutRemoveRight = c.removeRight;
    EXPECT_EQ(RunPipeline(TLineList{c.line}, options).lines, TLineList{c.expected});
}

// Fields keep their inner spaces: "key / value" gives "key " or " value". A line that lacks the
// separator is treated differently: it counts as all left side, so it comes out trimmed as "plain"
// when the left is kept and empty when the right is.
INSTANTIATE_TEST_SUITE_P(Fields, CutAtCharTest,
                         testing::Values(CutCase{"a/b/c", false, "b"}, CutCase{"a/b/c", true, "a"},
                                         CutCase{"key / value", true, "key "},
                                         CutCase{"key / value", false, " value"},
                                         CutCase{" plain ", false, ""},
                                         CutCase{" plain ", true, "plain"}));

// No separator is set, so the active operation has nothing to cut at and even the outer spaces
// stay. That differs from a separator the line lacks, where " plain " loses its spaces.
TEST(RunPipeline, CutWithoutSeparatorLeavesLinesAsTheyAre) {
    auto options = With({okCutAtChar});
    EXPECT_EQ(RunPipeline(TLineList{" a/b "}, options).lines, TLineList{" a/b "});
}

TEST(RunPipeline, DropIfContainsIsCaseSensitiveAndIgnoresEmptyText) {
    auto options = With({okDropIfContains});
    options.dropText = "Abc";
    EXPECT_EQ(RunPipeline(TLineList{"abc", "xAbcx", "Ab"}, options).lines,
              (TLineList{"abc", "Ab"}));
    // Every string contains the empty string, so without a special case an empty text would drop
    // both lines.
    options.dropText = "";
    EXPECT_EQ(RunPipeline(TLineList{"abc", ""}, options).lines, (TLineList{"abc", ""}));
}

// Both lines contain "a" and go, and the status is then the same as for an empty input.
TEST(RunPipeline, EveryLineRemovedSaysNoLinesAffected) {
    auto options = With({okDropIfContains});
    options.dropText = "a";
    const auto result = RunPipeline(TLineList{"a", "ba"}, options);
    EXPECT_TRUE(result.lines.empty());
    EXPECT_EQ(result.statusText, "No lines affected");
}

// The flags stand in the order in which the filters run, which makes the rows below readable from
// left to right.
struct FilterCase {
    bool alnum, strip, empty, dups;
    TLineList input;
    TLineList expected;
};

class LineFiltersTest : public testing::TestWithParam<FilterCase> {};

// The order matters because each filter sees what the one before it left: "--" is reduced to
// nothing by the first filter and can then be removed as empty by the third.
TEST_P(LineFiltersTest, AppliesTheCheckedFiltersInOrder) {
    const auto& c = GetParam();
    auto options = With({okLineFilters});
    options.keepAlphaNumeric = c.alnum;
    options.stripWhitespace = c.strip;
    options.removeEmpty = c.empty;
    options.removeDuplicates = c.dups;
    EXPECT_EQ(RunPipeline(c.input, options).lines, c.expected);
}

// A line of white space alone counts as empty, so "\t" goes although stripping is off, while " x "
// stays with its spaces. Duplicates are compared after the earlier filters: "a-b", "ab" and "a b"
// all become "ab" and one is left, but "a " and "a" differ until stripping is on. With removeEmpty
// off, empty lines are compared like others and the second one goes.
INSTANTIATE_TEST_SUITE_P(
    Filters, LineFiltersTest,
    testing::Values(
        FilterCase{false, false, true, true, {"b", "a", "b", "", " "}, {"b", "a"}},
        FilterCase{false, false, false, true, {"a ", "a"}, {"a ", "a"}},
        FilterCase{false, true, false, true, {"a ", "a"}, {"a"}},
        FilterCase{true, false, true, false, {"--", "a-b"}, {"ab"}},
        FilterCase{false, false, true, false, {" x ", "\t"}, {" x "}}, // kept lines not trimmed
        FilterCase{false, false, false, false, {" a", ""}, {" a", ""}},
        FilterCase{false, false, false, true, {"x", "", "y", "", "x"}, {"x", "", "y"}},
        FilterCase{true, false, false, true, {"a-b", "ab", "a b"}, {"ab"}}));

struct CaseCase {
    TCaseTarget target;
    bool lower;
    const char* line;
    const char* expected;
};

class ConvertCaseTest : public testing::TestWithParam<CaseCase> {};

// The whole line is set to lower case apart from the chosen letter, so "hELLO wORLD" becomes
// "Hello world" or "hello worlD". With caseLower the chosen letter is lowered as well, which
// leaves no capital.
TEST_P(ConvertCaseTest, SetsOneCaseAndLowersTheRest) {
    const auto& c = GetParam();
    auto options = With({okConvertCase});
    options.caseTarget = c.target;
    options.caseLower = c.lower;
    EXPECT_EQ(RunPipeline(TLineList{c.line}, options).lines, TLineList{c.expected});
}

// The last letter means the last character: "x-ray 2" ends in a digit and nothing is raised, with
// no search back to the "y". An empty line has no such character and must come through, and in "a"
// the first and the last character are the same one.
INSTANTIATE_TEST_SUITE_P(
    Modes, ConvertCaseTest,
    testing::Values(CaseCase{ctFirstLetter, false, "hELLO wORLD", "Hello world"},
                    CaseCase{ctLastLetter, false, "hELLO wORLD", "hello worlD"},
                    CaseCase{ctAllLetters, false, "hELLO \xe7", "HELLO \xe7"},
                    CaseCase{ctAllLetters, true, "hELLO", "hello"},
                    CaseCase{ctFirstLetter, true, "HELLO", "hello"},
                    CaseCase{ctLastLetter, false, "x-ray 2", "x-ray 2"},
                    CaseCase{ctFirstLetter, false, "", ""},
                    CaseCase{ctLastLetter, false, "a", "A"}));

TEST(RunPipeline, OperationsRunInTheFixedOrder) {
    // Prefix before case: 'abc' -> 'xabc' -> 'Xabc'.
    auto options = With({okConvertCase, okAffix});
    // If the case were set first, "abc" would become "Abc" and then "xAbc".
    options.affixText = "x";
    EXPECT_EQ(RunPipeline(TLineList{"abc"}, options).lines, TLineList{"Xabc"});

    // All seven: affix, delete, replace, cut, drop, filters, case.
    TProcessOptions all;
    all.active.fill(true);
    all.affixText = " k=";
    all.deleteCountText = "1"; // ' k=' -> 'k=' (from the beginning)
    all.searchText = "==";
    all.replaceText = "=";      // 'k==v' -> 'k=v'
    all.cutSeparatorText = "="; // "Left": keep the text after '='
    all.dropText = "DROP";
    all.stripWhitespace = true;
    all.removeEmpty = true;
    all.removeDuplicates = true;
    all.caseTarget = ctFirstLetter;
    // Duplicates go before the case is set, so 'VALUE ONE' is no duplicate yet.
    const TLineList input{"=value one", "==value one", "=VALUE ONE", "=DROP", "", "= value two "};
    // The second line goes " k===value one", "k===value one", "k=value one", "value one", which
    // repeats what the first line gave and is removed. "=VALUE ONE" reaches the duplicate check as
    // "VALUE ONE", differs, and only then becomes "Value one". "=DROP" is dropped, the empty line
    // is cut down to nothing and removed as empty, and "= value two " is stripped before its first
    // letter is raised.
    EXPECT_EQ(RunPipeline(input, all).lines, (TLineList{"Value one", "Value one", "Value two"}));
}

// With these options "a,b" and "a,c" both shrink to "a", so the second is a duplicate that can be
// found only if the engine remembers lines across calls.
TEST(LineEngine, StreamingGivesTheSameLinesAsTheList) {
    TProcessOptions all;
    all.active.fill(true);
    all.affixText = "#";
    all.affixAtEnd = true;
    all.deleteCountText = "2";
    all.deleteFromEnd = true;
    all.cutSeparatorText = ",";
    all.cutRemoveRight = true;
    all.removeDuplicates = true;
    all.caseTarget = ctLastLetter;
    const TLineList input{"a,b", "a,c", "d", "D", "", "ee"};

    TLineList streamed;
    LineEngine engine(all);
    // The loop variable is a copy because ProcessBatch edits the line in place and input is needed
    // again for the comparison. The batch is a span over that one string, and a return of 1 means
    // it was kept.
    for (std::string line : input)
        if (ProcessBatch(engine, {&line, 1}) == 1)
            streamed.push_back(line);
    EXPECT_EQ(streamed, RunPipeline(input, all).lines);
}

TEST(LineEngine, BatchesOfAnySizeGiveTheSameLinesAsTheList) {
    TProcessOptions all;
    all.active.fill(true);
    all.affixText = " ";
    all.deleteCountText = "0";
    all.searchText = "xx";
    all.replaceText = "x";
    all.cutSeparatorText = ";";
    all.cutRemoveRight = true;
    all.dropText = "drop";
    all.stripWhitespace = true;
    all.removeEmpty = true;
    all.removeDuplicates = true;
    all.caseTarget = ctAllLetters;
    // Duplicates near and far apart, within a batch and across batches.
    TLineList input;
    // The remainders make many lines alike. For i = 2 the line is "linexx4;tail", which ends as
    // "LINEX4"; each eleventh line, starting with the first, carries "drop" and is removed.
    for (int i = 0; i < 1000; ++i)
        input.push_back("line" + std::string(i % 3, 'x') + std::to_string(i % 97 * (i % 5)) +
                        (i % 11 ? ";tail" : " drop"));
    const TLineList expected = RunPipeline(input, all).lines;
    // Guards the test itself: at least half of the lines must go, or the batches would have few
    // duplicates to find.
    ASSERT_LT(expected.size(), 500u);

    // The sizes run from single lines to the whole input in one call, with 31, 32 and 33 as close
    // neighbours and some sizes that leave a shorter last batch: in sevens, 1000 lines end with a
    // batch of 6.
    for (const std::size_t batch : {1, 7, 31, 32, 33, 256, 1000}) {
        // Engine and lines are made anew for each size. A used engine would take every line for a
        // duplicate, and a used list would hold lines already processed.
        LineEngine engine(all);
        TLineList lines = input;
        TLineList kept;
        for (std::size_t start = 0; start < lines.size(); start += batch) {
            const auto part =
                std::span(lines).subspan(start, std::min(batch, lines.size() - start));
            // ProcessBatch moves the kept lines to the front of the span and returns how many
            // there are; what lies behind them is not output.
            for (const std::string& line : part.first(ProcessBatch(engine, part)))
                kept.push_back(line);
        }
        EXPECT_EQ(kept, expected) << "batches of " << batch;
    }
    // Passes a temporary, so the run may take the list over instead of copying it. Input itself
    // stays intact because the temporary is a copy.
    EXPECT_EQ(RunPipeline(TLineList(input), all).lines, expected);
}

// Lines that outgrow the place they had in their chunk: a replacement that
// triples a line longer than a chunk's first buffer, a suffix after it, and
// upper case that takes more bytes than lower ('ɐ' to 'Ɐ'), beside lines that
// shrink and stay, each in order with the right bytes.
TEST(LineEngine, LinesThatGrowKeepTheirBytesAndOrder) {
    TProcessOptions options;
    options.textMode = TextMode::Utf8;
    options.active[okAffix] = options.active[okReplace] = options.active[okConvertCase] = true;
    options.affixText = "!";
    options.affixAtEnd = true;
    options.searchText = "e";
    // The replacement contains the search text, so replacing until it is absent would never end.
    // Each "e" is replaced once here, and 40000 letters become 120000.
    options.replaceText = "eee";
    options.caseTarget = ctAllLetters;
    TLineList input;
    for (int i = 0; i < 600; ++i)
        input.push_back(i % 100 == 7 ? std::string(40000, 'e') + "\xc9\x90"
                                     : "x" + std::to_string(i));
    TLineList expected;
    for (int i = 0; i < 600; ++i)
        expected.push_back(i % 100 == 7 ? std::string(120000, 'E') + "\xe2\xb1\xaf!"
                                        : "X" + std::to_string(i) + "!");
    // Comparing inside EXPECT_TRUE keeps a failure from printing lines of 120000 bytes.
    EXPECT_TRUE(RunPipeline(input, options).lines == expected);
    LineEngine engine(options);
    TLineList lines = input;
    // None of the steps removes a line, so the full count must come back before the whole list can
    // be compared.
    ASSERT_EQ(ProcessBatch(engine, lines), lines.size());
    EXPECT_TRUE(lines == expected);
}

// The counts of a run found the slow way: each step run alone over the lines
// the steps before it left, a changing step compared line by line.
TRunCounts CountStepByStep(TLineList lines, const TProcessOptions& options) {
    struct Step {
        TOperationKind kind;
        // Null for an operation that is one step by itself. The line filters are one operation but
        // four counted steps, and this member picks the flag that stays on.
        bool TProcessOptions::*filter; // for the line filters: which one
        // Decides what is counted: lines gone for a removing step, lines altered for the others.
        bool removes;
    };
    // A row's position is its index in TRunCounts::lines, so the rows must keep the order of the
    // counted steps, which is also the order they run in. Six operations with one row each and
    // four filters make ten rows.
    const std::array<Step, kCountedStepCount> steps{{
        {okAffix, nullptr, false},
        {okDeleteChars, nullptr, false},
        {okReplace, nullptr, false},
        {okCutAtChar, nullptr, false},
        {okDropIfContains, nullptr, true},
        {okLineFilters, &TProcessOptions::keepAlphaNumeric, false},
        {okLineFilters, &TProcessOptions::stripWhitespace, false},
        {okLineFilters, &TProcessOptions::removeEmpty, true},
        {okLineFilters, &TProcessOptions::removeDuplicates, true},
        {okConvertCase, nullptr, false},
    }};
    TRunCounts counts;
    counts.linesIn = lines.size();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        // A step that is off, or a filter whose flag is off, keeps its count at zero and hands the
        // lines on untouched.
        if (!options.active[step.kind] || (step.filter && !(options.*step.filter)))
            continue;
        // A copy of the options keeps the texts and the text mode, and then everything but this
        // one step is switched off.
        TProcessOptions alone = options;
        alone.active.fill(false);
        alone.active[step.kind] = true;
        // Sets the step's own filter and clears the other three. For a step without a filter the
        // pointer is null, equals none of them, and all four are cleared.
        for (auto filter : {&TProcessOptions::keepAlphaNumeric, &TProcessOptions::stripWhitespace,
                            &TProcessOptions::removeEmpty, &TProcessOptions::removeDuplicates})
            alone.*filter = filter == step.filter;
        TLineList after = RunPipeline(lines, alone).lines;
        if (step.removes) {
            counts.lines[i] = lines.size() - after.size();
        } else {
            // A changing step may not add or remove lines, because the loop below pairs the lines
            // before and after by index.
            EXPECT_EQ(after.size(), lines.size());
            for (std::size_t k = 0; k < lines.size(); ++k)
                counts.lines[i] += lines[k] != after[k];
        }
        // The next step counts against this result and not against the original input, just as in
        // a full run.
        lines = std::move(after);
    }
    counts.linesOut = lines.size();
    return counts;
}

// The name becomes part of the test's name, so it may hold only letters and digits and must differ
// from the others in its suite. setUp is given options whose text mode is already set.
struct CountsCase {
    const char* name;
    std::function<void(TProcessOptions&)> setUp;
};

// Runs that take every step: both the counts and the two-thread run use them.
const CountsCase kAllSeven{"AllSeven", [](TProcessOptions& o) {
                               o.active.fill(true);
                               o.affixText = " ";
                               o.deleteCountText = "1";
                               o.searchText = "b";
                               o.replaceText = "B";
                               o.cutSeparatorText = ";";
                               o.cutRemoveRight = true;
                               o.dropText = "drop";
                               // keepAlphaNumeric is not set in this case; kAllFilters is the one
                               // that takes it.
                               o.stripWhitespace = o.removeEmpty = o.removeDuplicates = true;
                               o.caseTarget = ctLastLetter;
                           }};
const CountsCase kAllFilters{"Filters", [](TProcessOptions& o) {
                                 o.active[okLineFilters] = true;
                                 o.keepAlphaNumeric = o.stripWhitespace = o.removeEmpty =
                                     o.removeDuplicates = true;
                             }};

class RunCountsTest : public testing::TestWithParam<std::tuple<CountsCase, TextMode>> {};

TEST_P(RunCountsTest, MatchTheStepsRunOneByOne) {
    const auto& [c, mode] = GetParam();
    TProcessOptions options;
    options.textMode = mode;
    c.setUp(options);
    // Lines that some steps leave as they are and others change, with letters
    // that a case change may bring back to themselves.
    const TLineList input{"Abc",         "abc",
                          "  a b ",      "",
                          " ",           "ABC",
                          "a;b;c",       "x==y",
                          "caf\xc3\xa9", "\xc3\x89t\xc3\xa9",
                          "12",          "Abc",
                          "ab ab",       "drop me",
                          "\xff;z",      "ba"};
    const TProcessResult result = RunPipeline(input, options);
    const TRunCounts expected = CountStepByStep(input, options);
    EXPECT_EQ(result.counts.linesIn, expected.linesIn);
    EXPECT_EQ(result.counts.linesOut, expected.linesOut);
    EXPECT_EQ(result.counts.lines, expected.lines);
    EXPECT_EQ(result.counts.linesOut, result.lines.size());
    // Checked apart from the comparison above, which would also pass if both ways of counting gave
    // a skipped step the same wrong number.
    for (int step = 0; step < kCountedStepCount; ++step)
        if (!StepTaken(options, static_cast<TCountedStep>(step))) {
            EXPECT_EQ(result.counts.lines[step], 0u) << "step " << step;
        }
    // The list given up to the run counts the same.
    EXPECT_EQ(RunPipeline(TLineList(input), options).counts.lines, expected.lines);
    // So does the run over the lines' text, whatever its breaks, which gives
    // the lines as one text.
    std::string text;
    // The breaks take turns: CR LF, LF, CR. The empty fourth line follows a lone CR and ends in CR
    // LF, so the text holds CR CR LF there, which must read as two breaks. The last line has a
    // break too, and it may not start a seventeenth line.
    for (std::size_t i = 0; i < input.size(); ++i)
        text += input[i] + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
    // Filled beforehand to show that the run replaces the string's content and does not append to
    // it.
    std::string processed = "left over";
    const TProcessResult onText = RunPipelineOnText(text, options, processed);
    EXPECT_EQ(processed, JoinLines(result.lines));
    EXPECT_EQ(onText.statusText, result.statusText);
    EXPECT_EQ(onText.counts.lines, expected.lines);
    EXPECT_EQ(onText.counts.linesIn, expected.linesIn);
    EXPECT_EQ(onText.counts.linesOut, expected.linesOut);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RunCountsTest,
    testing::
        Combine(testing::Values(
                    CountsCase{"Nothing", [](TProcessOptions&) {}},
                    CountsCase{"Prefix",
                               [](auto& o) { o.active[okAffix] = true, o.affixText = "> "; }},
                    CountsCase{"EmptySuffix",
                               [](auto& o) { o.active[okAffix] = true, o.affixAtEnd = true; }},
                    CountsCase{"DeleteEnd",
                               [](auto& o) {
                                   // Lines of two characters such as "12" become empty and count
                                   // as changed, while the line that was empty already does not.
                                   o.active[okDeleteChars] = true, o.deleteCountText = "2",
                                   o.deleteFromEnd = true;
                               }},
                    CountsCase{
                        "DeleteNone",
                        [](auto& o) { o.active[okDeleteChars] = true, o.deleteCountText = "0"; }},
                    CountsCase{"ReplaceShorter",
                               [](auto& o) {
                                   // "x==y" is the one line that changes, to "x=y", so a count of
                                   // 1 is expected.
                                   o.active[okReplace] = true,
                                   o.searchText = "==", o.replaceText = "=";
                               }},
                    // Equal lengths: a line may or may not end as it began.
                    CountsCase{"ReplaceSameLength",
                               [](auto& o) {
                                   // Matches are found in "abc" and "ab ab", yet each line ends as
                                   // it began, so the count must stay at zero: it counts changed
                                   // lines, not matches.
                                   o.active[okReplace] = true, o.searchText = "ab",
                                   o.replaceText = "ab";
                               }},
                    CountsCase{"ReplaceSwap",
                               [](auto& o) {
                                   // Only "ba" holds the search text. It keeps its length while
                                   // its bytes change, so comparing lengths alone would miss it.
                                   o.active[okReplace] = true, o.searchText = "ba",
                                   o.replaceText = "ab";
                               }},
                    CountsCase{
                        "FieldAfter",
                        [](auto& o) { o.active[okCutAtChar] = true, o.cutSeparatorText = ";"; }},
                    CountsCase{
                        "Drop",
                        [](auto& o) { o.active[okDropIfContains] = true, o.dropText = "b"; }},
                    kAllFilters,
                    CountsCase{"StripAndDuplicates",
                               [](auto& o) {
                                   // Stripping turns " " into an empty line, which then repeats
                                   // the empty line before it: one line, counted by both steps.
                                   o.active[okLineFilters] = true;
                                   o.stripWhitespace = o.removeDuplicates = true;
                               }},
                    CountsCase{"UpperAll",
                               [](auto& o) {
                                   o.active[okConvertCase] = true, o.caseTarget = ctAllLetters;
                               }},
                    CountsCase{"LowerAll",
                               [](auto& o) {
                                   o.active[okConvertCase] = true, o.caseTarget = ctAllLetters,
                                   o.caseLower = true;
                               }},
                    CountsCase{"UpperFirst", [](auto& o) { o.active[okConvertCase] = true; }},
            CountsCase{"LowerLast",
                       [](auto& o) {
                           o.active[okConvertCase] = true, o.caseTarget = ctLastLetter,
                           o.caseLower = true;
                       }},
                    kAllSeven),
                testing::Values(TextMode::SingleByte, TextMode::Utf8)),
    [](const auto& info) {
        // Each case runs in both modes, and the suffix keeps the two names apart, since names
        // within a suite must be unique.
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == TextMode::Utf8 ? "_utf8" : "_single_byte");
    });

// A text of several megabytes is run on two threads: the same lines and
// counts as the list run on one, failures and cancels included.
TLineList ManyLines() {
    const char* const base[] = {"Abc", "  a b ",  "",       "a;b;c",    "caf\xc3\xa9 x",
                                "12",  "drop me", "\xff;z", "ba ab ba", "\xc3\x89t\xc3\xa9"};
    TLineList lines;
    for (int i = 0; i < 600000; ++i)
        lines.push_back(base[i % 10] + (i % 3 ? std::to_string(i % 7919) : std::string()));
    return lines;
}

class TwoThreadRunTest : public testing::TestWithParam<std::tuple<CountsCase, TextMode>> {};

TEST_P(TwoThreadRunTest, GivesWhatTheListGives) {
    const auto& [c, mode] = GetParam();
    TProcessOptions options;
    options.textMode = mode;
    c.setUp(options);
    // Static, so that the 600000 lines and their joined text are built once and shared by all
    // cases; both are const, so no case can alter them for the next.
    static const TLineList lines = ManyLines();
    static const std::string text = JoinLines(lines);
    // Requires more than 5242880 bytes. A shorter text might not be divided between threads, and
    // the test would then prove nothing about that.
    ASSERT_GT(text.size(), std::size_t{5} << 20);
    const TProcessResult expected = RunPipeline(lines, options);
    std::string processed;
    const TProcessResult onText = RunPipelineOnText(text, options, processed);
    EXPECT_TRUE(processed == JoinLines(expected.lines));
    EXPECT_EQ(onText.statusText, expected.statusText);
    EXPECT_EQ(onText.counts.linesIn, expected.counts.linesIn);
    EXPECT_EQ(onText.counts.linesOut, expected.counts.linesOut);
    EXPECT_EQ(onText.counts.lines, expected.counts.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, TwoThreadRunTest,
    testing::Combine(testing::Values(kAllFilters,
                                     CountsCase{"DuplicatesAndCase",
                                                [](auto& o) {
                                                    // Duplicates are decided on the text before its case
                                                    // changes, while the output is in upper case, so
                                                    // both threads have to keep to that order.
                                                    o.active[okLineFilters] =
                                                        o.active[okConvertCase] = true;
                                                    o.removeDuplicates = true,
                                                    o.caseTarget = ctAllLetters;
                                                }},
                                     kAllSeven),
                     testing::Values(TextMode::SingleByte, TextMode::Utf8)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == TextMode::Utf8 ? "_utf8" : "_single_byte");
    });

TEST(TwoThreadRun, FailsAndCancelsAsOneThreadDoes) {
    const std::string text = JoinLines(ManyLines());
    TProcessOptions options;
    options.active[okDeleteChars] = options.active[okLineFilters] = true;
    options.removeDuplicates = true;
    options.deleteCountText = "x";
    std::string processed;
    // The count is converted only once there are lines to process, so the error has to come out of
    // the run and reach the caller as the same type as with a list.
    EXPECT_THROW(RunPipelineOnText(text, options, processed), InvalidIntegerError);

    options.deleteCountText = "1";
    // Each round has its own RunProgress, since the cancel is set on that object. The run has to
    // throw even at 0.99 and may not return the part already done.
    for (const double at : {0.0, 0.5, 0.99}) {
        RunProgress progress;
        CancelAt(progress, at);
        EXPECT_THROW(RunPipelineOnText(text, options, processed, &progress), RunCancelled) << at;
    }
}

TEST(LineEngine, TagsTravelWithTheirLines) {
    TProcessOptions options;
    options.active[okAffix] = options.active[okLineFilters] = true;
    options.affixText = "<";
    // The prefix comes before the filters, so an empty input line is already "<" when removeEmpty
    // sees it. It is kept once, and its repeats go as duplicates.
    options.removeEmpty = options.removeDuplicates = true;
    TLineList input;
    for (int i = 0; i < 600; ++i)
        input.push_back(i % 7 == 0 ? "" : std::to_string(i % 50));
    TLineList lines = input;
    std::vector<std::uint8_t> tags(lines.size());
    for (std::size_t i = 0; i < tags.size(); ++i)
        tags[i] = static_cast<std::uint8_t>(i);
    LineEngine engine(options);
    // The tags are moved together with the lines, so for each index below the returned count
    // tags[k] belongs to lines[k].
    const std::size_t kept = ProcessBatch(engine, lines, tags);
    ASSERT_EQ(TLineList(lines.begin(), lines.begin() + kept), RunPipeline(input, options).lines);
    // Every kept line came from an input line with its tag; tags go up by
    // one each line, wrapping at 256, and kept lines stay in order.
    std::size_t from = 0;
    for (std::size_t k = 0; k < kept; ++k) {
        // Looks for the next input index whose low eight bits equal the tag. This ends within 256
        // steps whatever the tag, and the check below catches an index past the input.
        while (static_cast<std::uint8_t>(from) != tags[k])
            ++from;
        ASSERT_LT(from, input.size());
        EXPECT_EQ(lines[k], "<" + input[from]);
        // Moves past the matched line, so no input line can account for two kept ones and a kept
        // line out of order fails.
        ++from;
    }
}

TEST(LineEngine, HeldLinesAreThoseNotSeenBeforeUncased) {
    // Records what the engine hands over and decides nothing. Finish and Removed are empty because
    // the test finishes a held line and reports a duplicate to the engine by itself.
    struct Holder : HeldLines {
        void Hold(std::string_view line, std::uint8_t tag) override {
            held.emplace_back(line, tag);
        }
        void Finish(const std::function<void(std::string_view, std::uint8_t)>&) override {}
        std::uint64_t Removed() const override { return 0; }
        std::vector<std::pair<std::string, std::uint8_t>> held;
    } holder;
    TProcessOptions options;
    options.active[okLineFilters] = options.active[okConvertCase] = true;
    options.removeDuplicates = true;
    options.caseTarget = ctAllLetters;
    LineEngine engine(options);
    TLineList first{"a", "b", "a"};
    // The second "a" is removed here, and "a" and "b" are now known to the engine.
    ASSERT_EQ(ProcessBatch(engine, first), 2u);
    EXPECT_EQ(TLineList(first.begin(), first.begin() + 2), (TLineList{"A", "B"}));

    engine.HoldNewLines(holder);
    TLineList later{"b", "c", "a", "c", "d"};
    std::vector<std::uint8_t> tags{1, 2, 3, 4, 5};
    // Nothing remains in the batch: "b" and "a" were seen in the first one and the other three
    // went to the holder.
    EXPECT_EQ(ProcessBatch(engine, later, tags), 0u);
    // Seen before: removed here. Not seen: held, both 'c's, for the holder to decide.
    const std::vector<std::pair<std::string, std::uint8_t>> expected{{"c", 2}, {"c", 4}, {"d", 5}};
    EXPECT_EQ(holder.held, expected);

    std::string line = "c";
    // Held lines are handed over before their case is set, since duplicates are decided on that
    // form. This call runs the steps that come after and counts the line as written.
    engine.FinishHeldLine(line);
    EXPECT_EQ(line, "C");
    // Tells the engine that the holder found one of the two "c" lines to be a repeat.
    engine.CountHeldDuplicates(1);
    const TRunCounts& counts = engine.Counts();
    // Of the eight lines, four were removed and three written: "A", "B" and the finished "C". "d"
    // is held but not finished, so it is in neither number.
    EXPECT_EQ(counts.linesIn, 8u);
    EXPECT_EQ(counts.linesOut, 3u);
    EXPECT_EQ(counts.lines[csRemoveDuplicates], 4u); // 'a', then 'b' and 'a', and one 'c'
    EXPECT_EQ(counts.lines[csConvertCase], 3u);
}

} // namespace
} // namespace tarvolin
