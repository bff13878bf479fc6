// Every operation in UTF-8 mode: multi-byte characters count as one, and
// malformed bytes are characters of their own, kept byte for byte.
#include "Pipeline.h"

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

// Characters as UTF-8 bytes, so that the tables show what they hold.
#define E_ACUTE "\xC3\xA9"        // é, 2 bytes
// These are macros rather than constants so that the compiler joins them with neighbouring
// literals. Each one also closes its literal, so a letter such as b or c placed after it is not
// swallowed by the last hex escape.
#define C_CEDILLA "\xC3\xA7"      // ç
#define EURO "\xE2\x82\xAC"       // €, 3 bytes
#define GRIN "\xF0\x9F\x98\x80"   // 😀, 4 bytes
#define ACUTE_MARK "\xCC\x81"     // combining acute accent: e ACUTE_MARK is a decomposed é
#define CAPITAL_I_DOT "\xC4\xB0"  // İ
#define DOTLESS_I "\xC4\xB1"      // ı
#define SHARP_S "\xC3\x9F"        // ß
#define NBSP "\xC2\xA0"           // no-break space
#define IDEO_SPACE "\xE3\x80\x80" // ideographic space U+3000
#define ARROW "\xE2\x86\x92"      // →
#define OMEGA "\xCF\x89"          // ω
#define CAPITAL_OMEGA "\xCE\xA9"  // Ω
// The euro sign without its last byte. A byte that could complete the sequence, such as \xAC, must
// not follow it in a table, or the two characters would become one.
#define TRUNCATED_EURO "\xE2\x82" // two characters
// C0 begins no well-formed sequence, which leaves AF as a stray continuation byte.
#define OVERLONG_SLASH "\xC0\xAF" // two characters

// Switches on one operation and leaves the other options at their defaults; each test then fills
// in the fields its operation reads. A test for single-byte mode has to set textMode again
// afterwards.
TProcessOptions Utf8With(TOperationKind kind) {
    TProcessOptions options;
    options.textMode = TextMode::Utf8;
    options.active[kind] = true;
    return options;
}

// Runs the whole pipeline instead of calling an operation directly, so the tests also cover how
// options and text mode reach it.
TLineList Piped(const TLineList& lines, const TProcessOptions& options) {
    return RunPipeline(lines, options).lines;
}

struct AffixCase {
    const char* name;
    const char* text;
    // True puts the text after the line, false before it.
    bool atEnd;
    std::string line;
    std::string expected;
};

class Utf8AffixTest : public testing::TestWithParam<AffixCase> {};

TEST_P(Utf8AffixTest, AddsTheTextAsItIs) {
    const auto& c = GetParam();
    auto options = Utf8With(okAffix);
    options.affixText = c.text;
    options.affixAtEnd = c.atEnd;
    // The comparison is with a list of one line, so a line that was dropped or split fails as well
    // as one with wrong bytes.
    EXPECT_EQ(Piped({c.line}, options), TLineList{c.expected});
}

// The affix meets malformed bytes at the joint: neither the truncated end before the emoji nor the
// stray \x80 after ">" may be repaired or removed.
INSTANTIATE_TEST_SUITE_P(Cases, Utf8AffixTest,
                         testing::Values(AffixCase{"PrefixEuro", EURO " ", false, "x", EURO " x"},
                                         AffixCase{"SuffixToTruncated", GRIN, true,
                                                   "a" TRUNCATED_EURO, "a" TRUNCATED_EURO GRIN},
                                         AffixCase{"PrefixBeforeStrayByte", ">", false, "\x80",
                                                   ">\x80"}),
                         [](const auto& info) { return info.param.name; });

struct DeleteCase {
    const char* name;
    // Text, because the option itself holds the count as text; this lets a row pass "-1".
    const char* count;
    bool fromEnd;
    std::string line;
    std::string expected;
};

class Utf8DeleteTest : public testing::TestWithParam<DeleteCase> {};

TEST_P(Utf8DeleteTest, CountsCharacters) {
    const auto& c = GetParam();
    auto options = Utf8With(okDeleteChars);
    options.deleteCountText = c.count;
    options.deleteFromEnd = c.fromEnd;
    EXPECT_EQ(Piped({c.line}, options), TLineList{c.expected});
}

// The count is in characters, whatever their size: deleting 3 from the row with two, three and
// four bytes removes 9 bytes, and deleting 12 from the long row removes 10 + 2 + 3 = 15. A
// malformed sequence goes byte by byte, so one deletion at the end of E2 82 leaves E2. A count
// beyond the end gives an empty line, which stays in the list, and a negative count deletes
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8DeleteTest,
    testing::Values(DeleteCase{"TwoByteAtEnd", "1", true, "caf" E_ACUTE, "caf"},
                    DeleteCase{"TwoByteAtStart", "1", false, E_ACUTE "lan", "lan"},
                    DeleteCase{"AcrossTwoThreeFour", "3", false, E_ACUTE EURO GRIN "x", "x"},
                    DeleteCase{"FourByteAtEnd", "2", true, "a" EURO GRIN, "a"},
                    DeleteCase{"MarkIsOwnCharacter", "1", true, "cafe" ACUTE_MARK, "cafe"},
                    DeleteCase{"TruncatedBytesOneEach", "1", true, "ab" TRUNCATED_EURO, "ab\xE2"},
                    DeleteCase{"TruncatedBytesTwo", "2", true, "ab" TRUNCATED_EURO, "ab"},
                    DeleteCase{"TruncatedFourBytePrefix", "1", true, "x\xF0\x9F\xA6", "x\xF0\x9F"},
                    DeleteCase{"OverlongBytesOneEach", "1", false, OVERLONG_SLASH "x", "\xAFx"},
                    DeleteCase{"LoneContinuation", "1", false, "\x80" E_ACUTE, E_ACUTE},
                    DeleteCase{"ByteFF", "1", false, "\xFF\xFF", "\xFF"},
                    DeleteCase{"MoreThanTheLineHas", "5", false, E_ACUTE EURO, ""},
                    DeleteCase{"NegativeKeepsAll", "-1", true, E_ACUTE, E_ACUTE},
                    DeleteCase{"LongAsciiRunThenMultiByte", "12", false,
                               "abcdefghij" E_ACUTE EURO "z", "z"}),
    [](const auto& info) { return info.param.name; });

TEST(Utf8CopyByPosition, CountsCharacters) {
    // Positions start at 1: from the second character, two characters are the euro sign and the
    // emoji.
    EXPECT_EQ(CopyByPosition(E_ACUTE EURO GRIN "x", 2, 2, TextMode::Utf8), EURO GRIN);
    // FF, E2 and 82 are three characters, so position 3 is the byte 82. Five characters are asked
    // for but two are left, and those are returned.
    EXPECT_EQ(CopyByPosition("\xFF" TRUNCATED_EURO "x", 3, 5, TextMode::Utf8), "\x82x");
    // The text has one character, so position 2 lies past its end and the result is empty. In
    // single-byte mode below, the same position is the second byte.
    EXPECT_EQ(CopyByPosition(E_ACUTE, 2, 1, TextMode::Utf8), "");
    EXPECT_EQ(CopyByPosition(E_ACUTE, 2, 1, TextMode::SingleByte), "\xA9");
}

struct ReplaceCase {
    const char* name;
    const char* search;
    const char* replacement;
    std::string line;
    std::string expected;
};

class Utf8ReplaceTest : public testing::TestWithParam<ReplaceCase> {};

// No normalization takes place: a precomposed é does not match e followed by the combining accent,
// although both look alike.
TEST_P(Utf8ReplaceTest, ComparesBytesExactly) {
    const auto& c = GetParam();
    auto options = Utf8With(okReplace);
    options.searchText = c.search;
    options.replaceText = c.replacement;
    EXPECT_EQ(Piped({c.line}, options), TLineList{c.expected});
}

// Replacement repeats until the search text is gone. In the last row the line "aaé" becomes "aé"
// after one pass, which contains the search text again, and then "é"; a single pass would stop too
// early. An empty replacement deletes the match, and malformed bytes next to a match stay as they
// are.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ReplaceTest,
    testing::Values(
        ReplaceCase{"MultiByteSearch", "\xC3\xBC" EURO, "x", "a\xC3\xBC" EURO "b", "axb"},
        ReplaceCase{"MultiByteReplacement", "e", GRIN, "see", "s" GRIN GRIN},
        ReplaceCase{"DecomposedIsNotPrecomposed", E_ACUTE, "E", "e" ACUTE_MARK, "e" ACUTE_MARK},
        ReplaceCase{"MarkAlone", ACUTE_MARK, "", "e" ACUTE_MARK, "e"},
        ReplaceCase{"MalformedNeighboursKept", E_ACUTE, "E", "\xFF" E_ACUTE "\x80",
                    "\xFF"
                    "E\x80"},
        ReplaceCase{"UntilAbsent", "a" E_ACUTE, E_ACUTE, "aa" E_ACUTE, E_ACUTE}),
    [](const auto& info) { return info.param.name; });

struct CutCase {
    const char* name;
    std::string separatorText;
    bool keepBefore; // the field before the first separator; else the one after it
    std::string line;
    std::string expected;
};

class Utf8CutTest : public testing::TestWithParam<CutCase> {};

TEST_P(Utf8CutTest, SeparatorIsTheFirstCharacter) {
    const auto& c = GetParam();
    auto options = Utf8With(okCutAtChar);
    // The full text is handed over, although just its first character separates: with an arrow and
    // "/" given, "a/b→c" is cut at the arrow alone.
    options.cutSeparatorText = c.separatorText;
    // Removing the right part keeps the field before the separator; otherwise the field after it
    // is kept.
    options.cutRemoveRight = c.keepBefore;
    EXPECT_EQ(Piped({c.line}, options), TLineList{c.expected});
}

// A run of separators counts as one, so "a→→b" yields b and not an empty field. A line without the
// separator stays whole. White space, no-break spaces included, is trimmed from the line before
// the cut. A malformed byte can be the separator but matches just where it stands alone: E2 is
// also the first byte of the euro sign, and a plain byte search would cut "a€b\xE2c" after the a
// instead of after the b.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8CutTest,
    testing::Values(
        CutCase{"ArrowBefore", ARROW, true, "a" ARROW "b" ARROW "c", "a"},
        CutCase{"ArrowAfter", ARROW, false, "a" ARROW "b" ARROW "c", "b"},
        CutCase{"ArrowRunCountsAsOne", ARROW, false, "a" ARROW ARROW "b", "b"},
        CutCase{"OnlyTheFirstCharacterCounts", ARROW "/", false, "a/b" ARROW "c", "c"},
        CutCase{"EAcuteAfter", E_ACUTE, false, "x" E_ACUTE "y" E_ACUTE "z", "y"},
        CutCase{"EAcuteNotInDecomposed", E_ACUTE, true, "cafe" ACUTE_MARK, "cafe" ACUTE_MARK},
        CutCase{"NoBreakSpacesTrimmedFirst", "/", true, NBSP "a/b" NBSP, "a"},
        CutCase{"NoBreakSpacesTrimmedFirstAfter", "/", false, NBSP "a/b" NBSP, "b"},
        CutCase{"LoneLeadByteIsNotEurosLead", "\xE2", true,
                "a" EURO "b\xE2"
                "c",
                "a" EURO "b"},
        CutCase{"LoneLeadByteAfter", "\xE2", false,
                "a" EURO "b\xE2"
                "c",
                "c"},
        CutCase{"ContinuationByteOnlyWhereItStandsAlone", "\x82", false,
                "a" EURO "b\x82\x82"
                "c",
                "c"},
        CutCase{"ByteFF", "\xFF", true,
                "a\xFF"
                "b",
                "a"},
        CutCase{"MalformedKeptInField", ARROW, false, "x" ARROW OVERLONG_SLASH TRUNCATED_EURO,
                OVERLONG_SLASH TRUNCATED_EURO}),
    [](const auto& info) { return info.param.name; });

struct LinesCase {
    const char* name;
    // Letters may be combined in any order, since the test looks for each one separately.
    std::string flags; // k keep letters and digits, w strip, m remove empty, u remove duplicates
    TLineList lines;
    TLineList expected;
};

class Utf8FiltersTest : public testing::TestWithParam<LinesCase> {};

TEST_P(Utf8FiltersTest, UseUnicodeLettersAndWhiteSpace) {
    const auto& c = GetParam();
    auto options = Utf8With(okLineFilters);
    // Each of the four filters is set from the flags, so their default values have no influence on
    // a row.
    options.keepAlphaNumeric = c.flags.find('k') != std::string::npos;
    options.stripWhitespace = c.flags.find('w') != std::string::npos;
    options.removeEmpty = c.flags.find('m') != std::string::npos;
    options.removeDuplicates = c.flags.find('u') != std::string::npos;
    EXPECT_EQ(Piped(c.lines, options), c.expected);
}

// Keeping letters and digits also keeps combining marks, other scripts' digits and fractions, but
// drops symbols and malformed bytes. Stripping stops at a malformed byte, which is not white.
// Removing empty lines drops lines of white space alone and does not trim the others. In the last
// row the filters build on each other: "--" and the euro line become empty and are removed, "ça
// va" becomes "çava" and makes the next line a duplicate, so one line is left.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8FiltersTest,
    testing::Values(
        LinesCase{
            "KeepAlnumAccented", "k", {"R2-D2, " C_CEDILLA "a va!"}, {"R2D2" C_CEDILLA "ava"}},
        LinesCase{"KeepAlnumMarksAndNumbers",
                  "k",
                  {"e" ACUTE_MARK "! \xD9\xA3 \xC2\xBD " CAPITAL_I_DOT DOTLESS_I SHARP_S},
                  {"e" ACUTE_MARK "\xD9\xA3\xC2\xBD" CAPITAL_I_DOT DOTLESS_I SHARP_S}},
        LinesCase{"KeepAlnumDropsSymbolsAndMalformed",
                  "k",
                  {"a" EURO GRIN "\xFF"
                   "b\x80"
                   "c" OVERLONG_SLASH TRUNCATED_EURO},
                  {"abc"}},
        LinesCase{"StripNoBreakSpaces", "w", {NBSP " x " NBSP}, {"x"}},
        LinesCase{"StripUnicodeSpaces", "w", {IDEO_SPACE "\xC2\x85x\xE2\x80\x8A"}, {"x"}},
        LinesCase{"StripStopsAtMalformed", "w", {" \xFF x \x80 "}, {"\xFF x \x80"}},
        LinesCase{"StripKeepsTruncatedEnd", "w", {" x" TRUNCATED_EURO}, {"x" TRUNCATED_EURO}},
        LinesCase{"RemoveEmptyUnicodeSpacesOnly",
                  "m",
                  {NBSP IDEO_SPACE, "\xFF", NBSP "a" NBSP},
                  {"\xFF", NBSP "a" NBSP}},
        LinesCase{"DuplicatesCompareBytes",
                  "u",
                  {E_ACUTE, "e" ACUTE_MARK, E_ACUTE, "\xFF", "\xFF"},
                  {E_ACUTE, "e" ACUTE_MARK, "\xFF"}},
        LinesCase{"AllFourTogether",
                  "kwmu",
                  {NBSP "--" NBSP,
                   "\xC3\xA7"
                   "a va",
                   "\xC3\xA7"
                   "ava",
                   EURO},
                  {"\xC3\xA7"
                   "ava"}}),
    [](const auto& info) { return info.param.name; });

TEST(Utf8Filters, KeepAlnumDependsOnTheMode) {
    // The same words in UTF-8 and in Windows-1252.
    EXPECT_EQ(KeepAlphaNumeric("R2-D2, " C_CEDILLA "a va!", TextMode::Utf8),
              "R2D2" C_CEDILLA "ava");
    // E7 is ç in Windows-1252, yet it is dropped: single-byte mode keeps ASCII letters and digits
    // and does not consult a code page.
    EXPECT_EQ(KeepAlphaNumeric("R2-D2, \xE7"
                               "a va!",
                               TextMode::SingleByte),
              "R2D2ava");
    auto options = Utf8With(okLineFilters);
    options.keepAlphaNumeric = true;
    // Overrides the mode that Utf8With has set; the pipeline must then give the same result as the
    // direct call above.
    options.textMode = TextMode::SingleByte;
    EXPECT_EQ(Piped({"R2-D2, \xE7"
                     "a va!"},
                    options),
              TLineList{"R2D2ava"});
}

TEST(Utf8Drop, ComparesBytesExactly) {
    auto options = Utf8With(okDropIfContains);
    options.dropText = E_ACUTE;
    // The expected list is wrapped in parentheses because the macro would otherwise split its
    // arguments at the comma, which braces do not prevent.
    EXPECT_EQ(Piped({"caf" E_ACUTE, "cafe" ACUTE_MARK, "\xFF"}, options),
              (TLineList{"cafe" ACUTE_MARK, "\xFF"}));
    // A malformed byte works as search text too. The second line holds C3 A9 and no FF, so it
    // stays.
    options.dropText = "\xFF";
    EXPECT_EQ(Piped({"a\xFF", E_ACUTE}, options), TLineList{E_ACUTE});
}

struct CaseCase {
    const char* name;
    // The letter that gets the chosen case; the table shows the rest of the line in lower case for
    // the first and last letter targets.
    TCaseTarget target;
    // False means upper case.
    bool lower;
    std::string line;
    std::string expected;
};

class Utf8CaseTest : public testing::TestWithParam<CaseCase> {};

TEST_P(Utf8CaseTest, SimpleCaseMappingCharacterByCharacter) {
    const auto& c = GetParam();
    auto options = Utf8With(okConvertCase);
    options.caseTarget = c.target;
    options.caseLower = c.lower;
    EXPECT_EQ(Piped({c.line}, options), TLineList{c.expected});
}

// First and last mean the character at that end, even if it has no case: an emoji, a combining
// mark or a malformed byte takes the place, and no other letter is converted in its stead. İ goes
// through lower case first, so İ becomes i and then I. The encoded length may change: C8 BF grows
// from two bytes to three, and the Kelvin sign shrinks from three to one, so a result cannot be
// written over its source byte for byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8CaseTest,
    testing::Values(
        CaseCase{"FirstUpperElan", ctFirstLetter, false, E_ACUTE "LAN", "\xC3\x89lan"},
        CaseCase{"LastUpperCafe", ctLastLetter, false, "CAF" E_ACUTE, "caf\xC3\x89"},
        CaseCase{"AllUpperCafe", ctAllLetters, false, "caf" E_ACUTE, "CAF\xC3\x89"},
        CaseCase{"AllLowerCafe", ctAllLetters, true, "CAF\xC3\x89", "caf" E_ACUTE},
        CaseCase{"FirstLowerElan", ctFirstLetter, true, "\xC3\x89LAN", E_ACUTE "lan"},
        CaseCase{"SharpSStays", ctAllLetters, false, "stra" SHARP_S "e", "STRA" SHARP_S "E"},
        CaseCase{"CapitalIWithDotLowersToI", ctAllLetters, true, CAPITAL_I_DOT "STANBUL",
                 "istanbul"},
        CaseCase{"FirstOfCapitalIWithDot", ctFirstLetter, false, CAPITAL_I_DOT "stanbul",
                 "Istanbul"},
        CaseCase{"CapitalIWithDotUppersThroughLowerCase", ctAllLetters, false,
                 CAPITAL_I_DOT "stanbul", "ISTANBUL"},
        CaseCase{"DotlessIUppersToI", ctAllLetters, false, DOTLESS_I "l" DOTLESS_I "k", "ILIK"},
        CaseCase{"Omega", ctFirstLetter, false, OMEGA "MEGA", CAPITAL_OMEGA "mega"},
        CaseCase{"EmojiFirstStays", ctFirstLetter, false, GRIN "ABC", GRIN "abc"},
        CaseCase{"DecomposedFirst", ctFirstLetter, false, "e" ACUTE_MARK "COLE",
                 "E" ACUTE_MARK "cole"},
        CaseCase{"LastIsTheMark", ctLastLetter, false, "CAFE" ACUTE_MARK, "cafe" ACUTE_MARK},
        CaseCase{"MalformedFirstStays", ctFirstLetter, false,
                 "\xFF"
                 "ABC",
                 "\xFF"
                 "abc"},
        CaseCase{"TruncatedLastStays", ctLastLetter, false, "AB" TRUNCATED_EURO,
                 "ab" TRUNCATED_EURO},
        CaseCase{"OverlongKeptInLower", ctAllLetters, true, "AB" OVERLONG_SLASH "\x80",
                 "ab" OVERLONG_SLASH "\x80"},
        CaseCase{"LengthGrows", ctAllLetters, false, "\xC8\xBF", "\xE2\xB1\xBE"},
        CaseCase{"KelvinSignShrinks", ctAllLetters, true, "\xE2\x84\xAA", "k"}),
    [](const auto& info) { return info.param.name; });

// The bytes C3 and A9 are handled one at a time here and lie above ASCII, so the é stays lower
// case while "caf" turns into "CAF".
TEST(Utf8Case, SingleByteModeChangesAsciiOnly) {
    auto options = Utf8With(okConvertCase);
    options.textMode = TextMode::SingleByte;
    options.caseTarget = ctAllLetters;
    EXPECT_EQ(Piped({"caf" E_ACUTE}, options), TLineList{"CAF" E_ACUTE});
}

} // namespace
} // namespace tarvolin
