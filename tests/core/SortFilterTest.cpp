/*
 * Feeds numbered, tagged lines to a SortFilterStage and checks what its callback receives. Tables
 * of small cases fix the result of each step: substitution, keep and drop, duplicates and sorting.
 * After that the plain in-memory run is the reference for runs that spill under a memory budget
 * and for lines given in batches, and 140000 lines are checked against a separate stable sort. The
 * calls go in one order: construct with options, SpillTo if wanted, Add or AddBatch, Finish, then
 * Counts. A tag is the line's index cut to eight bits, which shows which of several equal lines
 * was written.
 */
#include "RunProgress.h"
#include "SortFilterStage.h"
#include "SortKeys.h"

#include "../support/MemorySortRuns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tarvolin {
namespace {

using Lines = std::vector<std::string>;

// The lines and tags run in parallel: tags[i] came with lines[i].
struct Output {
    Lines lines;
    std::vector<std::uint8_t> tags;
    TSortFilterCounts counts;
};

// The stage over lines numbered from 1, each tagged with its index; with
// holders, under that budget.
Output RunStage(const TSortFilterOptions& options, const Lines& lines,
                SortRunHolders makeHolder = {}, std::size_t budget = 0) {
    // Declared before the stage, because the callback holds a reference to it. The callback copies
    // each line, which it gets as a view.
    Output out;
    SortFilterStage stage(options, [&](std::string_view line, std::uint8_t tag) {
        out.lines.emplace_back(line);
        out.tags.push_back(tag);
    });
    // Without a holder SpillTo is not called and the budget has no effect, so the defaults give
    // the plain in-memory run.
    if (makeHolder)
        stage.SpillTo(std::move(makeHolder), budget);
    // Line numbers start at 1 while tags are indexes from 0. The cast wraps a tag at 256, so in
    // short lists it is the index itself and in long ones only its low byte.
    for (std::size_t i = 0; i < lines.size(); ++i)
        stage.Add(lines[i], i + 1, static_cast<std::uint8_t>(i));
    stage.Finish();
    // Read after Finish, since a sorted or held line is written, and so counted, only then.
    out.counts = stage.Counts();
    return out;
}

TSortFilterOptions Utf8() {
    TSortFilterOptions options;
    options.textMode = TextMode::Utf8;
    return options;
}

TEST(SortFilterOptions, AllOffByDefaultAndTheStagePassesLinesThrough) {
    const TSortFilterOptions options;
    EXPECT_FALSE(options.AnyActive());
    const Lines lines{"b", "a", "b", "", "\xff", "  c "};
    const Output out = RunStage(options, lines);
    // The input has a repeat, an empty line, a malformed byte and outer spaces, each of which some
    // step would alter if it were on by default.
    EXPECT_EQ(out.lines, lines);
    EXPECT_EQ(out.counts.linesIn, 6u);
    EXPECT_EQ(out.counts.linesOut, 6u);
    // Statistics name only the steps that are on, so there is nothing to report.
    EXPECT_TRUE(SortFilterStatsLines(options, out.counts).empty());
}

// ---- substitute ----

struct SubstituteCase {
    TextMode mode;
    std::string pattern;
    std::string with;
    bool ignoreCase;
    std::string line;
    std::string expected;
};

class Substitute : public testing::TestWithParam<SubstituteCase> {};

// The count is of lines, not of matches: "banana" has three matches and still counts once.
TEST_P(Substitute, ReplacesEveryMatchOnce) {
    const SubstituteCase& c = GetParam();
    TSortFilterOptions options;
    options.textMode = c.mode;
    options.substitutePattern = c.pattern;
    options.substituteWith = c.with;
    options.ignoreCase = c.ignoreCase;
    const Output out = RunStage(options, {c.line});
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_EQ(out.lines[0], c.expected);
    EXPECT_EQ(out.counts.substituteChanged, c.line == c.expected ? 0u : 1u);
}

constexpr TextMode kU = TextMode::Utf8;
constexpr TextMode kB = TextMode::SingleByte;

// With "(a)|(b)" and "[$10$2]" on "ab", the first match sets group 1 and gives "[a0]"; the second
// sets group 2 alone, so "$1" inserts nothing and gives "[0b]". In "b$n$n$" each "$$" has become
// one dollar sign. Replacing "aa" by "a" in "aaaa" gives "aa", where repeating until nothing
// matched would give "a".
INSTANTIATE_TEST_SUITE_P(
    Cases, Substitute,
    testing::Values(SubstituteCase{kU, R"((\w+)@(\w+))", "$2 at $1", false, "joe@example, ann@home",
                                   "example at joe, home at ann"},
                    SubstituteCase{kU, "a", "$$", false, "banana", "b$n$n$"},
                    SubstituteCase{kU, R"((?<year>\d{4})-(\d\d))", "${2}/${year} ($0)", false,
                                   "2024-05", "05/2024 (2024-05)"},
                    // "$10" is group 1 and a "0"; an unset group inserts nothing.
                    SubstituteCase{kU, "(a)|(b)", "[$10$2]", false, "ab", "[a0][0b]"},
                    // Replaced once, never again over the result.
                    SubstituteCase{kU, "aa", "a", false, "aaaa", "aa"},
                    // Empty matches as in Perl: beside every character, not after a match.
                    SubstituteCase{kU, "x*", "-", false, "abc", "-a-b-c-"},
                    SubstituteCase{kU, "b*", "-", false, "abc", "-a--c-"},
                    SubstituteCase{kU, "", "-", false, "", "-"},
                    SubstituteCase{kU, "z", "y", false, "abc", "abc"},
                    // A character is a code point in UTF-8 mode, a byte in single-byte mode.
                    SubstituteCase{kU, ".", "x", false, "\xc3\xa9", "x"},
                    SubstituteCase{kB, ".", "x", false, "\xc3\xa9", "xx"},
                    // Malformed bytes stay, and no match takes them in.
                    SubstituteCase{kU, ".", "x", false,
                                   "a\xff"
                                   "b\xc3",
                                   "x\xff"
                                   "x\xc3"},
                    SubstituteCase{kU, "a", "b", false,
                                   "a\xff"
                                   "a",
                                   "b\xff"
                                   "b"},
                    SubstituteCase{kU, "", "-", false, "\xff", "-\xff-"},
                    // Unicode's classes and case in UTF-8 mode, ASCII's in single-byte mode.
                    SubstituteCase{kU, R"(\d)", "#", false, "7\xd9\xa3", "##"},
                    SubstituteCase{kU, "\xc3\xa9t\xc3\xa9", "summer", true, "\xc3\x89T\xc3\x89",
                                   "summer"},
                    SubstituteCase{kB, "ABC", "x", true, "abc", "x"},
                    SubstituteCase{kB, "\xe9", "e", true, "\xc9", "\xc9"}));

// ---- keep and drop ----

struct FilterCase {
    // No value means that the step is off. An empty pattern is something else: it is on and
    // matches every line.
    std::optional<std::string> keep;
    std::optional<std::string> drop;
    bool ignoreCase;
    Lines lines;
    Lines expected;
    // Each line that goes is charged to one of the two steps, so the two numbers add up to the
    // lines missing from the output.
    std::uint64_t keepRemoved;
    std::uint64_t dropRemoved;
};

class KeepDrop : public testing::TestWithParam<FilterCase> {};

// Both steps take ignoreCase from the same option, so it cannot be set for one of them alone.
TEST_P(KeepDrop, KeepsAndDropsByMatch) {
    const FilterCase& c = GetParam();
    TSortFilterOptions options = Utf8();
    options.keepMatching = c.keep;
    options.dropMatching = c.drop;
    options.ignoreCase = c.ignoreCase;
    const Output out = RunStage(options, c.lines);
    EXPECT_EQ(out.lines, c.expected);
    EXPECT_EQ(out.counts.keepRemoved, c.keepRemoved);
    EXPECT_EQ(out.counts.dropRemoved, c.dropRemoved);
}

// With keep "o" and drop "oo", "bar" fails the keep step and counts there; "foo" and "zoo" pass it
// and fall to the drop step, which gives 1 and 2. In the last case "$" still finds the end of the
// line behind a malformed byte, because the bytes around it are matched as usual.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeepDrop,
    testing::Values(
        FilterCase{"^id=", std::nullopt, false, {"id=1", "x id=2", "id=3"}, {"id=1", "id=3"}, 1, 0},
        FilterCase{std::nullopt, R"(^\s*#)", false, {"a", "  # note", "#x", "b"}, {"a", "b"}, 0, 2},
        // Keep comes first: drop counts only lines that keep let through.
        FilterCase{"o", "oo", false, {"foo", "fob", "bar", "zoo"}, {"fob"}, 1, 2},
        FilterCase{
            "error", std::nullopt, true, {"ERROR 1", "Error", "ok"}, {"ERROR 1", "Error"}, 1, 0},
        // An empty pattern matches every line.
        FilterCase{"", std::nullopt, false, {"", "a"}, {"", "a"}, 0, 0},
        // Lines with malformed bytes match around them and come out unchanged.
        FilterCase{"b$",
                   std::nullopt,
                   false,
                   {"a\xff"
                    "b",
                    "\xfe"
                    "c"},
                   {"a\xff"
                    "b"},
                   1,
                   0}));

// ---- faults in patterns ----

struct PatternFaultCase {
    TSortFilterOptions options;
    TPatternPart part;
    // Counted in bytes from the start of the text that part names, be it a pattern or the
    // replacement.
    std::size_t offset;
};

class PatternFault : public testing::TestWithParam<PatternFaultCase> {};

// The patterns are compiled in the constructor, so the fault appears before a line can be added
// and the empty callback is not called.
TEST_P(PatternFault, IsRefusedBeforeAnyLineWithTheOffset) {
    const PatternFaultCase& c = GetParam();
    try {
        SortFilterStage stage(c.options, [](std::string_view, std::uint8_t) {});
        // Reached only if the constructor accepts the options. FAIL returns and throws nothing, so
        // the catch below is not entered.
        FAIL() << "accepted";
    } catch (const PatternError& error) {
        EXPECT_EQ(error.Part(), c.part);
        EXPECT_EQ(error.Offset(), c.offset);
        EXPECT_FALSE(error.Message().empty());
        // The offset has to be in the text of what() as well as in its own accessor, for a caller
        // that prints only the message.
        EXPECT_NE(std::string(error.what()).find("offset " + std::to_string(c.offset)),
                  std::string::npos)
            << error.what();
    }
}

// Arguments left out become empty optionals, which leave their steps off, so a case can put its
// fault into one part while the others are either valid or absent.
TSortFilterOptions Patterns(std::optional<std::string> substitute, std::string with,
                            std::optional<std::string> keep = {},
                            std::optional<std::string> drop = {}) {
    TSortFilterOptions options = Utf8();
    options.substitutePattern = std::move(substitute);
    options.substituteWith = std::move(with);
    options.keepMatching = std::move(keep);
    options.dropMatching = std::move(drop);
    return options;
}

// An unclosed group or class is reported at the end of the pattern, where the closing sign is
// missing: 4 for "ab(c". In a replacement the offset is that of the dollar sign that starts the
// bad reference, so "cost: $" gives 6 and "ab${1" gives 2. A group number too large for an int is
// refused like one that does not exist and may not wrap round to a valid group.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatternFault,
    testing::Values(PatternFaultCase{Patterns("ab(c", ""), TPatternPart::Substitute, 4},
                    PatternFaultCase{Patterns({}, "", "x", "a[b"), TPatternPart::DropMatching, 3},
                    PatternFaultCase{Patterns({}, "", "*"), TPatternPart::KeepMatching, 0},
                    // A pattern is UTF-8 in UTF-8 mode.
                    PatternFaultCase{Patterns({}, "", "ab\xff"), TPatternPart::KeepMatching, 2},
                    PatternFaultCase{Patterns("(a)", "x$2"), TPatternPart::Replacement, 1},
                    PatternFaultCase{Patterns("(a)", "cost: $"), TPatternPart::Replacement, 6},
                    PatternFaultCase{Patterns("(a)", "$x"), TPatternPart::Replacement, 0},
                    PatternFaultCase{Patterns("(?<n>a)", "${m}"), TPatternPart::Replacement, 0},
                    PatternFaultCase{Patterns("(a)", "ab${1"), TPatternPart::Replacement, 2},
                    PatternFaultCase{Patterns("(a)", "${}"), TPatternPart::Replacement, 0},
                    PatternFaultCase{Patterns("(a)", "${99999999999}"), TPatternPart::Replacement,
                                     0}));

class MatchLimit : public testing::TestWithParam<TSortFilterOptions> {};

// The first line has the same shape and must get through: three letters split into runs in 4 ways,
// forty in 2 to the power of 39. The limit therefore has to stop the third line and spare the
// short one.
TEST_P(MatchLimit, StopsTheRunNamingTheLine) {
    // Exponential backtracking: without a bound this line takes years.
    const Lines lines{"aaab", "ok", std::string(40, 'a') + "b", "never reached"};
    try {
        RunStage(GetParam(), lines);
        FAIL() << "no error";
    } catch (const MatchLimitError& error) {
        // The number is the one given to Add, which starts at 1, and not the index in the list.
        EXPECT_EQ(error.LineNumber(), 3u);
        EXPECT_NE(std::string(error.what()).find("line 3"), std::string::npos) << error.what();
    }
}

// The limit must hold wherever a pattern is used, so it is tried in substitution, keep and drop.
// The last case reaches the same blow-up by alternatives instead of nested repeats.
INSTANTIATE_TEST_SUITE_P(Cases, MatchLimit,
                         testing::Values(Patterns("(a+)+$", "x"), Patterns({}, "", "(a+)+$"),
                                         Patterns({}, "", {}, "(a+)+$"),
                                         Patterns({}, "", "(?:a|a)+$")));

// ---- duplicates ----

struct DuplicatesCase {
    TextMode mode;
    TUniqueKind unique;
    bool count;
    bool ignoreCase;
    bool ignoreSpace;
    Lines lines;
    Lines expected;
    // Lines read minus lines written. For Once and Repeated this includes whole groups of which no
    // line is written.
    std::uint64_t removed;
};

class Duplicates : public testing::TestWithParam<DuplicatesCase> {};

// The key decides which lines are the same, but what is written are the original bytes of the
// chosen occurrence.
TEST_P(Duplicates, KeepTheChosenOccurrenceAsItWas) {
    const DuplicatesCase& c = GetParam();
    TSortFilterOptions options;
    options.textMode = c.mode;
    options.unique = c.unique;
    options.count = c.count;
    options.ignoreCase = c.ignoreCase;
    options.ignoreSpace = c.ignoreSpace;
    const Output out = RunStage(options, c.lines);
    EXPECT_EQ(out.lines, c.expected);
    EXPECT_EQ(out.counts.uniqueRemoved, c.removed);
    EXPECT_EQ(out.counts.linesOut, c.expected.size());
    // Counts the lines written with a number in front, not the number of repeats.
    EXPECT_EQ(out.counts.counted, c.count ? c.expected.size() : 0u);
    // Each line keeps its own tag: the index of the occurrence written.
    for (std::size_t i = 0; i < out.lines.size(); ++i) {
        // Searches instead of comparing, because a counted line has its number and a tab before
        // the original text. The lists are far shorter than 256 lines, so the tag can be used as
        // an index.
        const std::string& written = c.lines[out.tags[i]];
        EXPECT_NE(out.lines[i].find(written), std::string::npos) << out.lines[i];
    }
}

using enum TUniqueKind;
// "b" occurs three times, "a" twice and "c" once, and their first and last occurrences come in
// different orders, so each kind gives a different result.
const Lines kBab{"b", "a", "b", "c", "a", "b"};

// First keeps the order of first occurrences, b a c, and Last that of last ones, c a b. Once
// removes five lines, all of "b" and "a"; Repeated writes one line each for "b" and "a" and
// removes four. A count with None still joins equal lines and gives what First gives, since each
// text needs one line to carry its number.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Duplicates,
    testing::Values(DuplicatesCase{kB, First, false, false, false, kBab, {"b", "a", "c"}, 3},
                    DuplicatesCase{kB, Last, false, false, false, kBab, {"c", "a", "b"}, 3},
                    DuplicatesCase{kB, Once, false, false, false, kBab, {"c"}, 5},
                    DuplicatesCase{kB, Repeated, false, false, false, kBab, {"b", "a"}, 4},
                    DuplicatesCase{kB, None, true, false, false, kBab, {"3\tb", "2\ta", "1\tc"}, 3},
                    DuplicatesCase{
                        kB, First, true, false, false, kBab, {"3\tb", "2\ta", "1\tc"}, 3},
                    DuplicatesCase{kB, Last, true, false, false, kBab, {"1\tc", "2\ta", "3\tb"}, 3},
                    DuplicatesCase{kB, Once, true, false, false, kBab, {"1\tc"}, 5},
                    DuplicatesCase{kB, Repeated, true, false, false, kBab, {"3\tb", "2\ta"}, 4},
                    DuplicatesCase{kB, First, false, false, false, {}, {}, 0},
                    DuplicatesCase{kB, First, false, false, false, {"", "", "x"}, {"", "x"}, 1}));

// In the last case "A\xff" and " a\xff" both compare as "a\xff" and go, while "a\xfe" differs in
// its malformed byte and stays. Case and spacing are changed for the comparison only, so the line
// written is the first one exactly as it was read.
INSTANTIATE_TEST_SUITE_P(
    Comparison, Duplicates,
    testing::Values(
        // Caseless: the first (or last) occurrence's own bytes are written.
        DuplicatesCase{kU, First, false, true, false, {"Apple", "apple", "APPLE"}, {"Apple"}, 2},
        DuplicatesCase{kU, Last, false, true, false, {"Apple", "apple", "APPLE"}, {"APPLE"}, 2},
        DuplicatesCase{
            kU, None, true, true, false, {"Apple", "apple", "x"}, {"2\tApple", "1\tx"}, 1},
        DuplicatesCase{
            kU, First, false, true, false, {"\xc3\x84rger", "\xc3\xa4rger"}, {"\xc3\x84rger"}, 1},
        // Simple case folding: the Greek final sigma folds to sigma.
        DuplicatesCase{
            kU, First, false, true, false, {"\xce\xa3", "\xcf\x82", "\xcf\x83"}, {"\xce\xa3"}, 2},
        // Single-byte mode knows ASCII case only.
        DuplicatesCase{
            kB, First, false, true, false, {"\xc4", "\xe4", "Q", "q"}, {"\xc4", "\xe4", "Q"}, 1},
        // White space at the ends ignored, inner runs as one space; the
        // no-break space is white space in UTF-8 mode only.
        DuplicatesCase{kU,
                       First,
                       false,
                       false,
                       true,
                       {"a b", " a \t b ",
                        "a\xc2\xa0"
                        "b",
                        "ab"},
                       {"a b", "ab"},
                       2},
        DuplicatesCase{kB,
                       First,
                       false,
                       false,
                       true,
                       {"a b", " a \t b ",
                        "a\xc2\xa0"
                        "b"},
                       {"a b", "a\xc2\xa0"
                               "b"},
                       1},
        DuplicatesCase{kU, Repeated, false, true, true, {"X y", "x  Y ", "z"}, {"X y"}, 2},
        // Malformed bytes compare as themselves.
        DuplicatesCase{kU,
                       First,
                       false,
                       true,
                       true,
                       {"a\xff", "A\xff", "a\xfe", " a\xff"},
                       {"a\xff", "a\xfe"},
                       2}));

// ---- sort ----

struct SortCase {
    // Whole options rather than a sort kind, so the same table type serves case, reversal,
    // collation and key fields.
    TSortFilterOptions options;
    Lines lines;
    Lines expected;
};

class Sort : public testing::TestWithParam<SortCase> {};

// With no sort kind the sorted count stays at zero, even when the lines are reversed. That the
// tags lead back to the same text shows that lines and tags were moved together.
TEST_P(Sort, GivesTheStableOrderOfItsKind) {
    const SortCase& c = GetParam();
    const Output out = RunStage(c.options, c.lines);
    EXPECT_EQ(out.lines, c.expected);
    EXPECT_EQ(out.counts.sorted, c.options.sort == TSortKind::None ? 0u : c.lines.size());
    // The tags went along with their lines.
    for (std::size_t i = 0; i < out.lines.size(); ++i)
        EXPECT_EQ(out.lines[i], c.lines[out.tags[i]]);
}

// UTF-8 unless told otherwise. This and the helpers below take options by value and return the
// changed copy, so that calls can be nested, as in Reversed(Caseless(SortBy(Text))).
TSortFilterOptions SortBy(TSortKind kind, TextMode mode = kU) {
    TSortFilterOptions options;
    options.textMode = mode;
    options.sort = kind;
    return options;
}

TSortFilterOptions Caseless(TSortFilterOptions options) {
    options.ignoreCase = true;
    return options;
}

TSortFilterOptions Reversed(TSortFilterOptions options) {
    options.reverse = true;
    return options;
}

// Builds on SortBy without a mode, so these cases run in UTF-8.
TSortFilterOptions Collated(std::string id, bool ignoreCase = false) {
    TSortFilterOptions options = SortBy(TSortKind::Locale);
    options.collation = std::move(id);
    options.ignoreCase = ignoreCase;
    return options;
}

// Fields count from 1, and negative numbers count from the end. An empty separator means runs of
// white space.
TSortFilterOptions Keyed(TSortFilterOptions options, std::int64_t field,
                         std::string separator = "") {
    options.keyField = field;
    options.keySeparator = std::move(separator);
    return options;
}

// Short names for the tables. There is none for TSortKind::None, because None already names the
// TUniqueKind value here and a second one would clash.
constexpr TSortKind Text = TSortKind::Text;
constexpr TSortKind Locale = TSortKind::Locale;
constexpr TSortKind Natural = TSortKind::Natural;
constexpr TSortKind Numeric = TSortKind::Numeric;
constexpr TSortKind Length = TSortKind::Length;
constexpr TSortKind Random = TSortKind::Random;

// Reversing keeps the input order among equal keys. Caseless and reversed, "a", "B", "A", "b" must
// give B b a A; reading the forward result a A B b from its end would give b B A a. The cases with
// a common start of 8 or 100 bytes and those with zero bytes differ only late or only in length,
// where a comparison of leading bytes alone would find them equal.
INSTANTIATE_TEST_SUITE_P(
    TextOrder, Sort,
    testing::Values(
        SortCase{SortBy(Text), {"b", "B", "a", "A"}, {"A", "B", "a", "b"}},
        // Equal keys keep their input order, also reversed.
        SortCase{Caseless(SortBy(Text)), {"b", "B", "a", "A"}, {"a", "A", "b", "B"}},
        SortCase{Reversed(Caseless(SortBy(Text))), {"a", "B", "A", "b"}, {"B", "b", "a", "A"}},
        SortCase{Reversed(SortBy(Text)), {"a", "c", "b"}, {"c", "b", "a"}},
        // Code points: e, z, then é; in single-byte mode bytes.
        SortCase{SortBy(Text), {"\xc3\xa9", "z", "e"}, {"e", "z", "\xc3\xa9"}},
        SortCase{SortBy(Text, kB), {"\xe9", "z", "e"}, {"e", "z", "\xe9"}},
        SortCase{SortBy(Text), {"a\xff", "a\x80", "a"}, {"a", "a\x80", "a\xff"}},
        // Beyond the first eight bytes, and bytes 0.
        SortCase{SortBy(Text),
                 {"abcdefghij2", "abcdefghij1", "abcdefgh", "abcdefghij1"},
                 {"abcdefgh", "abcdefghij1", "abcdefghij1", "abcdefghij2"}},
        SortCase{SortBy(Text),
                 {std::string("ab\0\0", 4), "ab", std::string("ab\0", 3)},
                 {"ab", std::string("ab\0", 3), std::string("ab\0\0", 4)}},
        // Long common starts, read a word at a time.
        SortCase{SortBy(Text),
                 {std::string(100, 'x') + "b", std::string(100, 'x') + "a", std::string(100, 'x'),
                  std::string(100, 'x') + "a", std::string(99, 'x')},
                 {std::string(99, 'x'), std::string(100, 'x'), std::string(100, 'x') + "a",
                  std::string(100, 'x') + "a", std::string(100, 'x') + "b"}},
        SortCase{SortBy(Text), {}, {}}));

// A collation ranks letters by language, not by code point: "\xc3\xa9" stands beside "e" here,
// while the text order above puts it after "z". The last case has malformed bytes, which need keys
// of their own, or "x\xfe" and "x\xff" would tie and stay in input order.
INSTANTIATE_TEST_SUITE_P(
    LocaleOrder, Sort,
    testing::Values(
        // The root collation: e before é before f, lower case first.
        SortCase{
            Collated("en"), {"f", "\xc3\xa9", "E", "e", "z"}, {"e", "E", "\xc3\xa9", "f", "z"}},
        SortCase{Collated(""), {"f", "\xc3\xa9", "e"}, {"e", "\xc3\xa9", "f"}},
        // Swedish: å ä ö after z.
        SortCase{Collated("sv"),
                 {"\xc3\xb6", "z", "\xc3\xa4", "a", "\xc3\xa5"},
                 {"a", "z", "\xc3\xa5", "\xc3\xa4", "\xc3\xb6"}},
        // German: ä beside a.
        SortCase{Collated("de"), {"z", "\xc3\xa4", "b", "a"}, {"a", "\xc3\xa4", "b", "z"}},
        // Caseless: a and A equal (input order), the accent still counts.
        SortCase{Collated("en", true),
                 {"b", "\xc3\xa1", "B", "a", "A"},
                 {"a", "A", "\xc3\xa1", "b", "B"}},
        // Chinese in pinyin order: er, yi, zhong.
        SortCase{Collated("zh"),
                 {"\xe4\xb8\xad", "\xe4\xb8\x80", "\xe4\xba\x8c"},
                 {"\xe4\xba\x8c", "\xe4\xb8\x80", "\xe4\xb8\xad"}},
        // Different malformed bytes never make equal keys.
        SortCase{Collated("en"),
                 {"x\xfe", "x\xff", "x\xfe", "x\xc3"},
                 {"x\xc3", "x\xfe", "x\xfe", "x\xff"}}));

// Digit runs compare by value first. Leading zeros count only when the rest of the line is equal:
// "a01b" comes before "a1c" because "b" is less than "c", although "a1" alone comes before "a01".
// The values have up to thirty digits, so they cannot be compared as machine integers.
INSTANTIATE_TEST_SUITE_P(
    NaturalOrder, Sort,
    testing::Values(
        SortCase{SortBy(Natural),
                 {"file10", "file2", "file1", "file02"},
                 {"file1", "file2", "file02", "file10"}},
        SortCase{SortBy(Natural), {"a001", "a01", "a1"}, {"a1", "a01", "a001"}},
        SortCase{SortBy(Natural), {"a1c", "a01b"}, {"a01b", "a1c"}},
        SortCase{SortBy(Natural), {"a00", "a0", "a"}, {"a", "a0", "a00"}},
        // Digit runs longer than 64 bits, by value.
        SortCase{SortBy(Natural),
                 {"x123456789012345678901234567890", "x99999999999999999999",
                  "x123456789012345678901234567889", "x0099999999999999999999"},
                 {"x99999999999999999999", "x0099999999999999999999",
                  "x123456789012345678901234567889", "x123456789012345678901234567890"}},
        // A digit run before any other run.
        SortCase{SortBy(Natural), {"ab", "a1", "a", "1a", "a 1"}, {"1a", "a", "a1", "a 1", "ab"}},
        SortCase{Caseless(SortBy(Natural)), {"B2", "a10", "A2", "b1"}, {"A2", "a10", "b1", "B2"}},
        SortCase{Reversed(SortBy(Natural)), {"v2", "v10", "v1"}, {"v10", "v2", "v1"}},
        // Decimal digits of other scripts count in UTF-8 mode (Arabic-Indic three).
        SortCase{SortBy(Natural), {"x\xd9\xa3", "x2", "x10"}, {"x2", "x\xd9\xa3", "x10"}},
        SortCase{SortBy(Natural),
                 {std::string("a\0b", 3), "a", std::string("a\0", 2)},
                 {"a", std::string("a\0", 2), std::string("a\0b", 3)}}));

// Equal values keep their input order, as "0" and "-0" do, and lines without a number share one
// place after all numbers. "123e99999999999999999999996" is 1.23 with an exponent higher by 2,
// which puts it between 1e99999999999999999999998 and 1e99999999999999999999999. "-.5e1" is -5 and
// falls between -6 and -4.
INSTANTIATE_TEST_SUITE_P(
    NumericOrder, Sort,
    testing::Values(
        SortCase{SortBy(Numeric),
                 {"10", "9", "-1", "1e2", "-1.5", "+3", "abc", "0", ".5", "  7 apples", "", "-0",
                  "1E-2", "-", "."},
                 {"-1.5", "-1", "0", "-0", "1E-2", ".5", "+3", "  7 apples", "9", "10", "1e2",
                  "abc", "", "-", "."}},
        // Exact: no rounding to doubles.
        SortCase{SortBy(Numeric),
                 {"0.30000000000000000001", "0.3", "0.30000000000000000000", "00.3"},
                 {"0.3", "0.30000000000000000000", "00.3", "0.30000000000000000001"}},
        SortCase{SortBy(Numeric),
                 {"123456789012345678901234567891", "123456789012345678901234567890", "1e29",
                  "-123456789012345678901234567890"},
                 {"-123456789012345678901234567890", "1e29", "123456789012345678901234567890",
                  "123456789012345678901234567891"}},
        // Exponents beyond any machine number.
        SortCase{SortBy(Numeric),
                 {"1e99999999999999999999999", "-1e99999999999999999999999",
                  "1e99999999999999999999998", "1e-99999999999999999999998",
                  "1e-99999999999999999999999", "123e99999999999999999999996"},
                 {"-1e99999999999999999999999", "1e-99999999999999999999999",
                  "1e-99999999999999999999998", "1e99999999999999999999998",
                  "123e99999999999999999999996", "1e99999999999999999999999"}},
        // What follows the number does not count: "1e" is 1, "1.2.3" is 1.2.
        SortCase{SortBy(Numeric), {"1.2.3", "1e", "1x", "1.25"}, {"1e", "1x", "1.2.3", "1.25"}},
        SortCase{SortBy(Numeric), {"-.5e1", "-4", "-6"}, {"-6", "-.5e1", "-4"}},
        // Reversed, the lines without a number come first, still in their order.
        SortCase{Reversed(SortBy(Numeric)),
                 {"x", "2", "y", "10", "2.0"},
                 {"x", "y", "10", "2", "2.0"}}));

// Three accented letters are 3 characters but 6 bytes, so they come before "abcd" in UTF-8 mode
// and after it in single-byte mode. Lines of one length keep their input order, also when
// reversed.
INSTANTIATE_TEST_SUITE_P(
    LengthOrder, Sort,
    testing::Values(
        // Characters in UTF-8 mode (a malformed byte is one), bytes in single-byte mode.
        SortCase{SortBy(Length),
                 {"\xc3\xa9\xc3\xa9\xc3\xa9", "ab", "abcd", "x", "\xff\xfe", "yz"},
                 {"x", "ab", "\xff\xfe", "yz", "\xc3\xa9\xc3\xa9\xc3\xa9", "abcd"}},
        SortCase{SortBy(Length, kB),
                 {"\xc3\xa9\xc3\xa9\xc3\xa9", "ab", "abcd", "x"},
                 {"x", "ab", "abcd", "\xc3\xa9\xc3\xa9\xc3\xa9"}},
        SortCase{Reversed(SortBy(Length)), {"a", "bb", "c", "dd"}, {"bb", "dd", "a", "c"}}));

// Only the field is compared, and ties keep their input order. In "  z  2  c " the leading spaces
// form no empty field, so field 2 is "2". With a comma "b,,a" has an empty field 2 and comes
// first. A line with too few fields is not an error: its key is empty, so "d" leads when field -2
// is asked for. A separator may be longer than one character.
INSTANTIATE_TEST_SUITE_P(
    KeyFields, Sort,
    testing::Values(
        // Runs of white space, none at the ends; the no-break space among them.
        SortCase{Keyed(SortBy(Numeric), 2),
                 {"x 3 b", "y\t1 a", "  z  2  c ",
                  "w\xc2\xa0"
                  "0"},
                 {"w\xc2\xa0"
                  "0",
                  "y\t1 a", "  z  2  c ", "x 3 b"}},
        SortCase{Keyed(SortBy(Text), -1), {"a b", "c a", "d", "e b "}, {"c a", "a b", "e b ", "d"}},
        SortCase{Keyed(SortBy(Text), -2), {"a b", "c a", "d"}, {"d", "a b", "c a"}},
        // A line without the field has an empty key.
        SortCase{Keyed(SortBy(Text), 3), {"a b c", "a", "a b a", ""}, {"a", "", "a b a", "a b c"}},
        SortCase{Keyed(SortBy(Natural), 2, ","),
                 {"b,2", "a,10", "c,1", "d"},
                 {"d", "c,1", "b,2", "a,10"}},
        SortCase{Keyed(SortBy(Text), -2, ", "),
                 {"x, b, 1", "y, a, 2", "z"},
                 {"z", "y, a, 2", "x, b, 1"}},
        // Empty fields count with a separator.
        SortCase{Keyed(SortBy(Text), 2, ","), {"a,c", "b,,a", ",b"}, {"b,,a", ",b", "a,c"}}));

// Without a sort kind, reversing turns the whole input round, equal lines included. That differs
// from a reversed sort, where equal keys keep their input order.
INSTANTIATE_TEST_SUITE_P(ReverseAlone, Sort,
                         testing::Values(SortCase{Reversed(SortBy(TSortKind::None)),
                                                  {"1", "2", "3", "2"},
                                                  {"2", "3", "2", "1"}},
                                         SortCase{Reversed(SortBy(TSortKind::None)), {}, {}}));

TEST(Sort, RandomOrderIsPinnedToItsSeed) {
    TSortFilterOptions options = SortBy(Random);
    options.seed = 42;
    const Lines lines{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
    const Output out = RunStage(options, lines);
    // The order SplitMix64 gives these lines for seed 42, on every machine.
    EXPECT_EQ(out.lines, (Lines{"e", "b", "g", "c", "i", "d", "j", "a", "h", "f"}));
    // The seed used is reported even when the caller chose it.
    EXPECT_EQ(out.counts.seed, std::optional<std::uint64_t>(42));
    EXPECT_EQ(SplitMix64(0, 0), 0xE220A8397B1DCDAFull); // SplitMix64's first output for 0
    // A new stage with the same options must repeat the order, so it may depend on nothing but the
    // seed and the lines' positions.
    EXPECT_EQ(RunStage(options, lines).lines, out.lines);

    // Without a seed one is drawn and reported; that seed gives the same order.
    options.seed.reset();
    const Output drawn = RunStage(options, lines);
    // Asserted before the value is used, because the next run takes its seed from here.
    ASSERT_TRUE(drawn.counts.seed);
    options.seed = drawn.counts.seed;
    EXPECT_EQ(RunStage(options, lines).lines, drawn.lines);
    // Sorting the drawn result must give the input back, which shows that no line was lost or
    // doubled.
    Lines sorted = drawn.lines;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, lines);
}

// The keys are compared as plain bytes, with no knowledge of their kind. All of the order, ties
// and missing numbers included, must therefore be in the bytes themselves.
TEST(Sort, KeyFunctionsOrderAsTheirKindsSay) {
    // The keys themselves, for the spill that writes them out.
    const auto natural = [](std::string_view text) {
        // The key functions append to what is there, so each call starts with an empty string.
        std::string key;
        AppendNaturalKey(text, TextMode::SingleByte, key);
        return key;
    };
    EXPECT_LT(natural("file2"), natural("file10"));
    EXPECT_LT(natural("a1"), natural("a01"));
    EXPECT_LT(natural("a01b"), natural("a1c"));
    const auto numeric = [](std::string_view text) {
        std::string key;
        AppendNumericKey(text, TextMode::SingleByte, key);
        return key;
    };
    // Equal values must give the same bytes, not merely neighbouring keys, or lines such as "1.50"
    // and "+1.5e0" would not tie and could leave their input order.
    EXPECT_EQ(numeric("1.50"), numeric("+1.5e0"));
    EXPECT_EQ(numeric("0"), numeric("-0.0e7"));
    // These differ in the twentieth decimal and more digits than a double holds, and for negative
    // numbers the larger magnitude has to come first.
    EXPECT_LT(numeric("-2"), numeric("-1.99999999999999999999"));
    EXPECT_LT(numeric("9.9e-1"), numeric("1"));
    // 1e400 is beyond the range of a double and must still come before text that has no number.
    EXPECT_LT(numeric("1e400"), numeric("none"));
    EXPECT_EQ(KeyField("  a  b ", -1, "", TextMode::SingleByte), "b");
    EXPECT_EQ(KeyField("a  b", 3, "", TextMode::SingleByte), "");
    // With a separator "a::b::" has three fields, the last one empty. So -1 gives the empty one,
    // -3 gives "a", and -4 lies before the first field and gives an empty key.
    EXPECT_EQ(KeyField("a::b::", -1, "::", TextMode::SingleByte), "");
    EXPECT_EQ(KeyField("a::b::", -3, "::", TextMode::SingleByte), "a");
    EXPECT_EQ(KeyField("a::b::", -4, "::", TextMode::SingleByte), "");
}

// The collation is opened in the constructor, so a bad name fails before lines are read. "root"
// and a name with a region, "zh_TW", are accepted.
TEST(Sort, RefusesAnUnknownCollation) {
    EXPECT_THROW(SortFilterStage(Collated("xx"), [](std::string_view, std::uint8_t) {}),
                 CollationError);
    EXPECT_NO_THROW(SortFilterStage(Collated("root"), [](std::string_view, std::uint8_t) {}));
    EXPECT_NO_THROW(SortFilterStage(Collated("zh_TW"), [](std::string_view, std::uint8_t) {}));
}

// ---- every step together ----

TEST(SortFilterStage, StepsRunInTheirOrderAndCountWhatTheyDid) {
    // Every step is on at once, so a step run too early or too late would change a count further
    // down.
    TSortFilterOptions options = Utf8();
    options.substitutePattern = "^item-";
    options.keepMatching = R"(\d)";
    options.dropMatching = "skip";
    options.unique = TUniqueKind::First;
    options.count = true;
    options.sort = TSortKind::Numeric;
    options.reverse = true;
    const Lines lines{"item-3", "3", "item-10 skip", "x", "item-2", "2", "3", "item-1"};
    const Output out = RunStage(options, lines);
    // Substituted, filtered, counted, then sorted by count (most first).
    EXPECT_EQ(out.lines, (Lines{"3\t3", "2\t2", "1\t1"}));
    EXPECT_EQ(out.counts.substituteChanged, 4u);
    EXPECT_EQ(out.counts.keepRemoved, 1u);
    EXPECT_EQ(out.counts.dropRemoved, 1u);
    EXPECT_EQ(out.counts.uniqueRemoved, 3u);
    EXPECT_EQ(out.counts.counted, 3u);
    EXPECT_EQ(out.counts.sorted, 3u);
    EXPECT_EQ(out.counts.reversed, 3u);
    EXPECT_EQ(out.counts.linesIn, 8u);
    EXPECT_EQ(out.counts.linesOut, 3u);
    // One entry for each active step, in the order in which the steps run.
    EXPECT_EQ(SortFilterStatsLines(options, out.counts),
              (std::vector<std::string>{
                  "substitute changed: 4", "keep-matching removed: 1", "drop-matching removed: 1",
                  "unique removed: 3", "count wrote: 3", "sort sorted: 3", "reverse reversed: 3"}));
}

TEST(SortFilterStage, StreamsLinesThatNeedNoLaterStep) {
    TSortFilterOptions options = Utf8();
    options.keepMatching = "a";
    options.unique = TUniqueKind::First;
    Lines seen;
    SortFilterStage stage(options,
                          [&](std::string_view line, std::uint8_t) { seen.emplace_back(line); });
    // Given without a tag, since this test looks at the text alone.
    stage.Add("a1", 1);
    stage.Add("b", 2);
    stage.Add("a1", 3);
    stage.Add("a2", 4);
    // Whether a line is the first of its kind is known as soon as it arrives, so it can be written
    // at once. Last, Once and Repeated depend on lines still to come.
    EXPECT_EQ(seen, (Lines{"a1", "a2"})); // before Finish
    stage.Finish();
    // Finish may not write the lines a second time.
    EXPECT_EQ(seen, (Lines{"a1", "a2"}));
}

TEST(SortFilterStage, LeavesMalformedBytesAsTheyWereThroughEveryStep) {
    // Windows-1252 text read as UTF-8: every byte from 128 up is malformed.
    const Lines lines{"caf\xe9 2", "na\xefve 10", "CAF\xc9 2", "caf\xe9 2", "\x80\x81\xfe\xff 1"};
    for (const TSortKind kind : {Text, Locale, Natural, Numeric, Length, Random}) {
        TSortFilterOptions options = Keyed(SortBy(kind), 0);
        // No line contains an "x", so the step searches each line and must pass it on unchanged.
        options.substitutePattern = "x";
        options.keepMatching = ".";
        options.unique = TUniqueKind::First;
        options.ignoreCase = true;
        options.ignoreSpace = true;
        options.seed = 7;
        const Output out = RunStage(options, lines);
        // Five lines give four: the exact repeat goes, while "CAF\xc9 2" stays apart from "caf\xe9
        // 2" even without regard to case, since malformed bytes are not folded.
        ASSERT_EQ(out.lines.size(), 4u) << static_cast<int>(kind);
        for (std::size_t i = 0; i < out.lines.size(); ++i)
            EXPECT_EQ(out.lines[i], lines[out.tags[i]]);
    }
}

// ---- beyond the memory budget ----

// Lines with repeats, case and space variants, digits and malformed bytes.
Lines MixedLines(std::size_t count) {
    // The lines depend on count alone: the state starts from a fixed value, so two calls with one
    // count return the same list and results can be compared across runs.
    Lines lines;
    std::uint64_t state = 12345;
    const char* words[] = {"alpha", "Beta", "\xc3\xa9t\xc3\xa9", "file", "x\xff", "  gamma ", "-",
                           "1e3",   "zz"};
    for (std::size_t i = 0; i < count; ++i) {
        state = SplitMix64(state, i);
        // The divisor must match the number of words. Different bits of one random value choose
        // the word, the number, the second word and the tail, so that these choices do not move
        // together.
        std::string line = words[state % 9];
        line += std::to_string((state >> 8) % 200);
        if (state & (1u << 20))
            line += " " + std::string(words[(state >> 24) % 9]);
        // About half of the lines get a tail of 0 to 39 letters, which varies the lengths and
        // therefore how many lines fit into a budget.
        if (state & (1u << 21))
            line += std::string(static_cast<std::size_t>((state >> 30) % 40), 'q');
        lines.push_back(line);
    }
    return lines;
}

class Spill : public testing::TestWithParam<TSortFilterOptions> {};

TEST_P(Spill, GivesTheSameLinesAsInMemory) {
    const Lines lines = MixedLines(3000);
    const Output whole = RunStage(GetParam(), lines);
    // From a budget that no line fits into up to one that holds a good share of the lines, so the
    // runs range from tiny to large.
    for (const std::size_t budget : {std::size_t{1}, std::size_t{4096}, std::size_t{60000}}) {
        MemorySortRunsLog log;
        const Output spilled = RunStage(GetParam(), lines, MemorySortRuns::Maker(log), budget);
        EXPECT_EQ(spilled.lines, whole.lines) << budget;
        // Many lines are equal or have equal keys. The tags show that merging the runs picks them
        // in input order, which the text of equal lines could not show.
        EXPECT_EQ(spilled.tags, whole.tags) << budget;
        // With a single run there would be nothing to merge from the holder and the comparison
        // would prove little.
        EXPECT_GT(spilled.counts.spilledRuns, 1u) << budget;
        EXPECT_EQ(spilled.counts.spilledRuns, log.runs);
        EXPECT_EQ(log.holders, 1u);
        EXPECT_FALSE(log.misuse);
    }
}

// More runs than the holder reads at once: merged in passes, as few as leave
// few enough, then once more with the lines still in memory.
TEST_P(Spill, MergesInPassesWhenTheHolderReadsFewRunsAtOnce) {
    const Lines lines = MixedLines(3000);
    const Output whole = RunStage(GetParam(), lines);
    for (const std::size_t readers : {std::size_t{2}, std::size_t{3}, std::size_t{7}}) {
        MemorySortRunsLog log;
        const Output spilled =
            RunStage(GetParam(), lines, MemorySortRuns::Maker(log, readers), 4096);
        EXPECT_EQ(spilled.lines, whole.lines) << readers;
        EXPECT_EQ(spilled.tags, whole.tags) << readers;
        // More runs than the square of the readers means that one pass is not enough: with 3
        // readers, ten runs merged in threes still leave four.
        EXPECT_GT(spilled.counts.spilledRuns, readers * readers) << readers;
        // The passes' runs come on top of those spilled.
        EXPECT_GT(log.runs, spilled.counts.spilledRuns) << readers;
        // The most runs that were open for reading at the same time, as the holder saw it.
        EXPECT_LE(log.mostRead, readers);
        EXPECT_FALSE(log.misuse);
    }
}

// The random order needs a fixed seed here, because the in-memory run and the spilled one would
// otherwise each draw their own.
TSortFilterOptions WithSeed(TSortFilterOptions options) {
    options.seed = 99;
    return options;
}

// Ignored white space enters the comparison only, so a spilled line must come back with its
// original spacing.
TSortFilterOptions Spaced(TSortFilterOptions options) {
    options.ignoreSpace = true;
    return options;
}

// Each kind builds its keys in its own way, and the keys have to survive being written out and
// merged. The last case has no sort kind at all, so input positions alone give its order.
INSTANTIATE_TEST_SUITE_P(Kinds, Spill,
                         testing::Values(SortBy(Text), Reversed(SortBy(Text)),
                                         Caseless(SortBy(Text)), Keyed(SortBy(Text), 2),
                                         Collated("de"), Reversed(Collated("en", true)),
                                         SortBy(Natural), Spaced(SortBy(Natural)), SortBy(Numeric),
                                         Reversed(SortBy(Numeric)), SortBy(Length),
                                         WithSeed(SortBy(Random)),
                                         Reversed(SortBy(TSortKind::None))));

// ---- duplicates beyond the memory budget ----

// Each of a few hundred texts again and again, spread over the whole input,
// in other cases and spacings, among lines that occur once.
Lines RepeatedVariants(std::size_t count) {
    Lines lines;
    std::uint64_t state = 777;
    for (std::size_t i = 0; i < count; ++i) {
        state = SplitMix64(state, i);
        // About one line in five holds its own index and so occurs once. These give Once something
        // to write and Repeated something to leave out.
        if (state % 5 == 0) {
            lines.push_back("single " + std::to_string(i));
            continue;
        }
        std::string text = "Word" + std::to_string((state >> 8) % 400) + " \xc3\x84pfel x\xff";
        // Changes the text byte by byte; the cast is needed because toupper is undefined for
        // negative values, which a plain char can have. The accented letter is a capital already,
        // so its two bytes need no change for the upper-case variant.
        if (state & (1u << 20))
            for (char& c : text)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Runs before the next step on purpose of the result: once the text starts with spaces,
        // the first space found below is at position 0, and the extra white space goes to the
        // front instead of between the words.
        if (state & (1u << 21))
            text = "  " + text + " ";
        if (state & (1u << 22))
            text.insert(text.find(' '), "\t ");
        lines.push_back(text);
    }
    return lines;
}

struct DuplicatesSpillCase {
    TSortFilterOptions options;
    bool batches; // the lines in batches, else one by one
};

// Found by the test library through the namespace of the type. Without it a failing case would be
// shown as raw bytes.
void PrintTo(const DuplicatesSpillCase& c, std::ostream* out) {
    *out << "unique " << static_cast<int>(c.options.unique) << (c.options.count ? " count" : "")
         << (c.options.ignoreCase ? " caseless" : "") << (c.options.ignoreSpace ? " spaced" : "")
         << " sort " << static_cast<int>(c.options.sort) << (c.batches ? " batches" : "");
}

class DuplicatesSpill : public testing::TestWithParam<DuplicatesSpillCase> {};

// The lines written, their tags (which occurrence), their order and every
// count as in memory, whatever the budget and however few runs are read at
// once.
TEST_P(DuplicatesSpill, GivesTheSameLinesAndCountsAsInMemory) {
    const DuplicatesSpillCase& c = GetParam();
    const Lines lines = RepeatedVariants(5000);
    const Output whole = RunStage(c.options, lines);
    // Guards the test: without duplicates, all the comparisons below would pass for a stage that
    // merely copied lines.
    ASSERT_GT(whole.counts.uniqueRemoved, 0u);
    struct Limits {
        std::size_t budget;
        std::size_t readers;
    };
    // The budgets go from one byte to a gibibyte, the readers from 2 to practically no limit. The
    // last pair holds everything in memory and checks that a budget which is not reached changes
    // nothing.
    for (const Limits limits : {Limits{1, 4}, Limits{8192, SIZE_MAX}, Limits{8192, 3},
                                Limits{40000, 2}, Limits{std::size_t{1} << 30, 2}}) {
        MemorySortRunsLog log;
        Output spilled;
        SortFilterStage stage(c.options, [&](std::string_view line, std::uint8_t tag) {
            spilled.lines.emplace_back(line);
            spilled.tags.push_back(tag);
        });
        stage.SpillTo(MemorySortRuns::Maker(log, limits.readers), limits.budget);
        if (c.batches) {
            std::vector<std::uint8_t> tags(lines.size());
            std::vector<std::uint64_t> numbers(lines.size());
            for (std::size_t i = 0; i < lines.size(); ++i) {
                tags[i] = static_cast<std::uint8_t>(i);
                numbers[i] = i + 1;
            }
            // The views point into lines, which outlives the stage, so nothing is copied to form
            // the batches.
            const std::vector<std::string_view> views(lines.begin(), lines.end());
            // Works without a shorter last batch because 5000 is a multiple of 100; subspan may
            // not reach past the end, so another line count would need the size limited.
            for (std::size_t at = 0; at < lines.size(); at += 100)
                stage.AddBatch(std::span(views).subspan(at, 100),
                               std::span(numbers).subspan(at, 100),
                               std::span(tags).subspan(at, 100));
        } else {
            for (std::size_t i = 0; i < lines.size(); ++i)
                stage.Add(lines[i], i + 1, static_cast<std::uint8_t>(i));
        }
        stage.Finish();
        const TSortFilterCounts& counts = stage.Counts();
        const std::string at = "budget " + std::to_string(limits.budget) + ", readers " +
                               std::to_string(limits.readers);
        // Asserted first, so a wrong number of lines stops the test before the longer comparisons
        // print their differences.
        ASSERT_EQ(spilled.lines.size(), whole.lines.size()) << at;
        EXPECT_EQ(spilled.lines, whole.lines) << at;
        EXPECT_EQ(spilled.tags, whole.tags) << at;
        EXPECT_EQ(counts.uniqueRemoved, whole.counts.uniqueRemoved) << at;
        EXPECT_EQ(counts.counted, whole.counts.counted) << at;
        EXPECT_EQ(counts.linesOut, whole.counts.linesOut) << at;
        EXPECT_EQ(counts.sorted, whole.counts.sorted) << at;
        // Divides the four small budgets from the gibibyte. The small ones must give several runs.
        if (limits.budget < 100000) {
            EXPECT_GT(counts.spilledRuns, 2u) << at;
        } else {
            EXPECT_EQ(counts.spilledRuns, 0u) << at;
            // The holder is made at the first spill and not when SpillTo is called, so a run that
            // stays in memory makes none.
            EXPECT_EQ(log.holders, 0u) << at;
        }
        EXPECT_LE(log.mostRead, limits.readers) << at;
        EXPECT_FALSE(log.misuse) << at;
    }
}

TSortFilterOptions Counted(TSortFilterOptions options) {
    options.count = true;
    return options;
}

// Starts from UTF-8 options with no sort, so the output order is that of the duplicates step
// itself until Sorted or Reversed is put around it.
TSortFilterOptions Distinct(TUniqueKind kind) {
    TSortFilterOptions options = Utf8();
    options.unique = kind;
    return options;
}

// Folds case and spacing for the comparison, which joins all the variants RepeatedVariants makes
// of one text.
TSortFilterOptions CaseAndSpace(TSortFilterOptions options) {
    options.ignoreCase = options.ignoreSpace = true;
    return options;
}

TSortFilterOptions Sorted(TSortFilterOptions options, TSortKind kind) {
    options.sort = kind;
    return options;
}

// The kinds differ in when a line can be written. First can decide at once; Last, Once, Repeated
// and each count depend on the rest of the input, so they have to hold lines and are the ones that
// need the budget from the start.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DuplicatesSpill,
    testing::Values(
        // unique first alone writes lines as they come until the first spill
        DuplicatesSpillCase{Distinct(TUniqueKind::First), false},
        DuplicatesSpillCase{Distinct(TUniqueKind::First), true},
        DuplicatesSpillCase{CaseAndSpace(Distinct(TUniqueKind::First)), false},
        DuplicatesSpillCase{Distinct(TUniqueKind::Last), false},
        DuplicatesSpillCase{CaseAndSpace(Distinct(TUniqueKind::Last)), true},
        DuplicatesSpillCase{Distinct(TUniqueKind::Once), false},
        DuplicatesSpillCase{Caseless(Distinct(TUniqueKind::Once)), false},
        DuplicatesSpillCase{Distinct(TUniqueKind::Repeated), true},
        DuplicatesSpillCase{Spaced(Distinct(TUniqueKind::Repeated)), false},
        DuplicatesSpillCase{Counted(Distinct(TUniqueKind::None)), false},
        DuplicatesSpillCase{Counted(CaseAndSpace(Distinct(TUniqueKind::None))), true},
        DuplicatesSpillCase{Counted(Distinct(TUniqueKind::Last)), false},
        DuplicatesSpillCase{Counted(Caseless(Distinct(TUniqueKind::Repeated))), false},
        // with a sort after them, both hold lines: each within half
        DuplicatesSpillCase{Sorted(Distinct(TUniqueKind::First), TSortKind::Text), true},
        DuplicatesSpillCase{Sorted(CaseAndSpace(Distinct(TUniqueKind::First)), TSortKind::Natural),
                            false},
        DuplicatesSpillCase{Sorted(Counted(Distinct(TUniqueKind::None)), TSortKind::Numeric),
                            false},
        DuplicatesSpillCase{Reversed(Sorted(Distinct(TUniqueKind::Last), TSortKind::Length)),
                            false},
        DuplicatesSpillCase{Reversed(Distinct(TUniqueKind::Once)), false}));

// ---- lines in batches ----

class Batches : public testing::TestWithParam<TSortFilterOptions> {};

// The single-line run is the reference. Batches are only a different way to hand lines over, so
// text, tags and counts may not depend on where one batch ends.
TEST_P(Batches, GiveWhatLinesOneByOneGive) {
    const Lines lines = MixedLines(2000);
    const Output single = RunStage(GetParam(), lines);
    Output batched;
    SortFilterStage stage(GetParam(), [&](std::string_view line, std::uint8_t tag) {
        batched.lines.emplace_back(line);
        batched.tags.push_back(tag);
    });
    // AddBatch takes three parallel spans, so lines, numbers and tags are cut at the same places
    // below.
    std::vector<std::uint8_t> tags(lines.size());
    std::vector<std::uint64_t> numbers(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        tags[i] = static_cast<std::uint8_t>(i);
        numbers[i] = i + 1;
    }
    // Batches of uneven sizes, some larger than the window of lines looked up together.
    const std::vector<std::string_view> views(lines.begin(), lines.end());
    // The sizes go 1, 4, 13, 40, 24, 73 and stay between 1 and 97. The position moves on by the
    // old size before the next one is worked out, so the order of the two expressions matters.
    for (std::size_t at = 0, size = 1; at < lines.size(); at += size, size = size * 3 % 97 + 1) {
        // The last batch takes what is left, because subspan may not reach past the end.
        const std::size_t n = std::min(size, lines.size() - at);
        stage.AddBatch(std::span(views).subspan(at, n), std::span(numbers).subspan(at, n),
                       std::span(tags).subspan(at, n));
    }
    stage.Finish();
    EXPECT_EQ(batched.lines, single.lines);
    EXPECT_EQ(batched.tags, single.tags);
    EXPECT_EQ(stage.Counts().uniqueRemoved, single.counts.uniqueRemoved);
    EXPECT_EQ(stage.Counts().linesOut, single.counts.linesOut);
}

TSortFilterOptions Unique(TUniqueKind kind, bool count = false) {
    TSortFilterOptions options = Utf8();
    options.unique = kind;
    options.count = count;
    return options;
}

// Both patterns find work in MixedLines: many of its lines end in a run of "q" and some start with
// "zz". Substituted lines no longer match the views the caller passed in, and dropped ones leave
// gaps in the batch, so tags have to follow the lines that remain.
TSortFilterOptions Filtered(TSortFilterOptions options) {
    options.substitutePattern = "q+";
    options.substituteWith = "Q";
    options.dropMatching = "^zz";
    return options;
}

INSTANTIATE_TEST_SUITE_P(Options, Batches,
                         testing::Values(Unique(First), Caseless(Unique(First)),
                                         Spaced(Unique(Last)), Unique(Once, true),
                                         Filtered(Unique(Repeated)), Filtered(Unique(None, true)),
                                         Filtered(Caseless(Spaced(Unique(First)))),
                                         Filtered(SortBy(Natural))));

// ---- many lines, on both cores ----

// A sort kind, and whether reversed.
class ManyLines : public testing::TestWithParam<std::pair<TSortKind, bool>> {};

TEST_P(ManyLines, SortStablyByTheirKeysAcrossChunks) {
    // More lines than one chunk holds, so that both threads and the merge work.
    const Lines lines = MixedLines(140'000);
    const auto [kind, reverse] = GetParam();
    TSortFilterOptions options = SortBy(kind);
    // Set for every kind, though it matters for the locale order alone.
    options.collation = "en";
    // Fixed, so that the reference below can work out the same random keys.
    options.seed = 5;
    options.reverse = reverse;
    const Output out = RunStage(options, lines);
    ASSERT_EQ(out.lines.size(), lines.size());

    // The same order from the keys alone and a stable sort.
    std::unique_ptr<CollationKeys> collation =
        kind == Locale ? std::make_unique<CollationKeys>("en", false) : nullptr;
    // Holds each key with the line's index, which leads back to both the text and the tag.
    std::vector<std::pair<std::string, std::size_t>> keyed;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string key;
        // Builds the key each kind is meant to sort by, so that one byte comparison serves for all
        // of them.
        switch (kind) {
        case Locale:
            collation->Append(lines[i], kU, key);
            break;
        case Natural:
            AppendNaturalKey(lines[i], kU, key);
            break;
        case Numeric:
            AppendNumericKey(lines[i], kU, key);
            break;
        case Random:
            // The most significant byte goes first, so comparing bytes agrees with comparing
            // numbers. With the least significant byte first, 256 would start with a zero byte and
            // come before 2.
            AppendBigEndian(SplitMix64(5, i), key);
            break;
        case Length:
            AppendBigEndian(CharCount(lines[i], kU), key);
            break;
        // The index is the key, and since this case is always reversed, it yields the input
        // backwards.
        case TSortKind::None: // the reverse alone: input order, backwards
            AppendBigEndian(i, key);
            break;
        default:
            key = lines[i];
        }
        keyed.emplace_back(std::move(key), i);
    }
    // Compares keys alone and swaps the sides for a reversed order. Both keep equal keys in input
    // order, which including the index in the comparison would undo when reversed.
    std::stable_sort(keyed.begin(), keyed.end(), [reverse](const auto& a, const auto& b) {
        return reverse ? b.first < a.first : a.first < b.first;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        // Asserted, so that the first difference ends the test instead of reporting thousands of
        // lines.
        ASSERT_EQ(out.lines[i], lines[keyed[i].second]) << i;
        // Of equal lines, the one that came first: the tag is the line's number.
        ASSERT_EQ(out.tags[i], static_cast<std::uint8_t>(keyed[i].second)) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ManyLines,
                         testing::Values(std::pair(Text, false), std::pair(Text, true),
                                         std::pair(Locale, false), std::pair(Natural, false),
                                         std::pair(Natural, true), std::pair(Numeric, false),
                                         std::pair(Length, true), std::pair(Random, false),
                                         std::pair(TSortKind::None, true)));

// A cancel while both threads sort and write (at the first check and at a
// later one) ends Finish there with RunCancelled, the helper joined, and not
// every line written.
class ManyLinesCancelled : public testing::TestWithParam<std::tuple<TSortKind, bool, int>> {};

TEST_P(ManyLinesCancelled, StopAtTheCheckTheCancelMeets) {
    const Lines lines = MixedLines(140'000);
    const auto [kind, reverse, cancelAt] = GetParam();
    TSortFilterOptions options = SortBy(kind);
    options.reverse = reverse;
    // Counts the lines that reach the callback; their text plays no part in this test.
    std::size_t written = 0;
    SortFilterStage stage(options, [&](std::string_view, std::uint8_t) { ++written; });
    for (std::size_t i = 0; i < lines.size(); ++i)
        stage.Add(lines[i], i + 1, 0);
    RunProgress progress;
    int checks = 0;
    // The listener runs at each progress check and cancels at the chosen one, which makes the
    // moment of the cancel repeatable and independent of time.
    progress.SetListener([&](RunProgress& run) {
        if (++checks == cancelAt)
            run.Cancel();
    });
    EXPECT_THROW(stage.Finish(&progress), RunCancelled);
    // No check may follow the one that met the cancel, and a run that ended before reaching it
    // would fail here too.
    EXPECT_EQ(checks, cancelAt);
    // Finish must stop before the output is complete; some lines may have been written by then.
    EXPECT_LT(written, lines.size());
}

INSTANTIATE_TEST_SUITE_P(Kinds, ManyLinesCancelled,
                         testing::Values(std::tuple(Text, false, 1), std::tuple(Text, true, 2),
                                         std::tuple(Natural, false, 1),
                                         std::tuple(Natural, false, 2)));

} // namespace
} // namespace tarvolin
