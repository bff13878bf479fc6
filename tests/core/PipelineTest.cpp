#include "Pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>

namespace tarvolin {
namespace {

TProcessOptions With(std::initializer_list<TOperationKind> kinds) {
    TProcessOptions options;
    for (auto k : kinds)
        options.active[k] = true;
    return options;
}

TEST(RunPipeline, NoActiveOperationReturnsTheInput) {
    const TLineList lines{"b", " a ", ""};
    const auto result = RunPipeline(lines, TProcessOptions{});
    EXPECT_EQ(result.lines, lines);
    EXPECT_EQ(result.statusText, "Process completed");
}

TEST(RunPipeline, EmptyInputGivesNoLinesAndNeverReadsTheCount) {
    auto options = With({okAffix, okDeleteChars, okLineFilters});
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

TEST(RunPipeline, AffixPrefixAndSuffix) {
    auto options = With({okAffix});
    options.affixText = "-";
    EXPECT_EQ(RunPipeline(TLineList{"a", ""}, options).lines, (TLineList{"-a", "-"}));
    options.affixAtEnd = true;
    EXPECT_EQ(RunPipeline(TLineList{"a", ""}, options).lines, (TLineList{"a-", "-"}));
}

struct DeleteCase {
    const char* count;
    bool fromEnd;
    const char* line;
    const char* expected;
};

class DeleteCharsTest : public testing::TestWithParam<DeleteCase> {};

TEST_P(DeleteCharsTest, KeepsTheLineInTheList) {
    const auto& c = GetParam();
    auto options = With({okDeleteChars});
    options.deleteCountText = c.count;
    options.deleteFromEnd = c.fromEnd;
    EXPECT_EQ(RunPipeline(TLineList{c.line}, options).lines, TLineList{c.expected});
}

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

TEST(RunPipeline, BadCountFailsWithTheFieldText) {
    auto options = With({okDeleteChars});
    options.deleteCountText = "";
    EXPECT_THROW(RunPipeline(TLineList{"a"}, options), InvalidIntegerError);
    options.deleteCountText = "1x";
    try {
        RunPipeline(TLineList{"a", "b"}, options);
        FAIL();
    } catch (const InvalidIntegerError& e) {
        EXPECT_STREQ(e.what(), "'1x' is not a valid integer value");
    }
}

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

TEST_P(CutAtCharTest, KeepsOneField) {
    const auto& c = GetParam();
    auto options = With({okCutAtChar});
    options.cutSeparatorText = "/ignored";
    options.cutRemoveRight = c.removeRight;
    EXPECT_EQ(RunPipeline(TLineList{c.line}, options).lines, TLineList{c.expected});
}

INSTANTIATE_TEST_SUITE_P(Fields, CutAtCharTest,
                         testing::Values(CutCase{"a/b/c", false, "b"}, CutCase{"a/b/c", true, "a"},
                                         CutCase{"key / value", true, "key "},
                                         CutCase{"key / value", false, " value"},
                                         CutCase{" plain ", false, ""},
                                         CutCase{" plain ", true, "plain"}));

TEST(RunPipeline, CutWithoutSeparatorLeavesLinesAsTheyAre) {
    auto options = With({okCutAtChar});
    EXPECT_EQ(RunPipeline(TLineList{" a/b "}, options).lines, TLineList{" a/b "});
}

TEST(RunPipeline, DropIfContainsIsCaseSensitiveAndIgnoresEmptyText) {
    auto options = With({okDropIfContains});
    options.dropText = "Abc";
    EXPECT_EQ(RunPipeline(TLineList{"abc", "xAbcx", "Ab"}, options).lines,
              (TLineList{"abc", "Ab"}));
    options.dropText = "";
    EXPECT_EQ(RunPipeline(TLineList{"abc", ""}, options).lines, (TLineList{"abc", ""}));
}

TEST(RunPipeline, EveryLineRemovedSaysNoLinesAffected) {
    auto options = With({okDropIfContains});
    options.dropText = "a";
    const auto result = RunPipeline(TLineList{"a", "ba"}, options);
    EXPECT_TRUE(result.lines.empty());
    EXPECT_EQ(result.statusText, "No lines affected");
}

struct FilterCase {
    bool alnum, strip, empty, dups;
    TLineList input;
    TLineList expected;
};

class LineFiltersTest : public testing::TestWithParam<FilterCase> {};

TEST_P(LineFiltersTest, AppliesTheCheckedFiltersInOrder) {
    const auto& c = GetParam();
    auto options = With({okLineFilters});
    options.keepAlphaNumeric = c.alnum;
    options.stripWhitespace = c.strip;
    options.removeEmpty = c.empty;
    options.removeDuplicates = c.dups;
    EXPECT_EQ(RunPipeline(c.input, options).lines, c.expected);
}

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

TEST_P(ConvertCaseTest, SetsOneCaseAndLowersTheRest) {
    const auto& c = GetParam();
    auto options = With({okConvertCase});
    options.caseTarget = c.target;
    options.caseLower = c.lower;
    EXPECT_EQ(RunPipeline(TLineList{c.line}, options).lines, TLineList{c.expected});
}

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
    EXPECT_EQ(RunPipeline(input, all).lines, (TLineList{"Value one", "Value one", "Value two"}));
}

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
    for (std::string line : input)
        if (engine.Process(line))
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
    for (int i = 0; i < 1000; ++i)
        input.push_back("line" + std::string(i % 3, 'x') + std::to_string(i % 97 * (i % 5)) +
                        (i % 11 ? ";tail" : " drop"));
    const TLineList expected = RunPipeline(input, all).lines;
    ASSERT_LT(expected.size(), 500u);

    for (const std::size_t batch : {1, 7, 31, 32, 33, 256, 1000}) {
        LineEngine engine(all);
        TLineList lines = input;
        TLineList kept;
        for (std::size_t start = 0; start < lines.size(); start += batch) {
            const auto part =
                std::span(lines).subspan(start, std::min(batch, lines.size() - start));
            for (const std::string& line : part.first(engine.ProcessBatch(part)))
                kept.push_back(line);
        }
        EXPECT_EQ(kept, expected) << "batches of " << batch;
    }
    EXPECT_EQ(RunPipeline(TLineList(input), all).lines, expected);
}

} // namespace
} // namespace tarvolin
