#include "LineRoutines.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>

namespace tarvolin {
namespace {

// Only the ends are trimmed, so the space inside "a b" stays. Code 127 is a control character too
// but lies above 32 and is kept.
TEST(StripOuterWhite, RemovesEveryCodeUpTo32OnBothSides) {
    EXPECT_EQ(StripOuterWhite("\t a b \r"), "a b");
    EXPECT_EQ(StripOuterWhite(std::string("\0\x1f x\x7f", 5)), "x\x7f");
    EXPECT_EQ(StripOuterWhite(" \t\n "), "");
    EXPECT_EQ(StripOuterWhite("\xa0x\xa0"), "\xa0x\xa0"); // code-page space is no white space
}

TEST(AsciiCase, ChangesOnlyAsciiLetters) {
    const std::string high = "a\xe7\xc7z\xff";
    EXPECT_EQ(AsciiUpper(high), "A\xe7\xc7Z\xff");
    EXPECT_EQ(AsciiLower("AbC-\xc7"), "abc-\xc7");
    // These four characters stand directly before and after the two letter ranges, where a bound
    // that is off by one would change them.
    EXPECT_EQ(AsciiUpper("@[`{"), "@[`{");
}

TEST(KeepAlphaNumeric, KeepsAsciiLettersAndDigitsOnly) {
    // The literal is split because a hex escape takes every hex digit that follows, and the "a"
    // would become part of it.
    EXPECT_EQ(KeepAlphaNumeric("R2-D2, \xe7"
                               "a va!"),
              "R2D2ava");
    EXPECT_EQ(KeepAlphaNumeric("--"), "");
    EXPECT_EQ(KeepAlphaNumeric("09azAZ/:@[`{"), "09azAZ");
}

// skip0 and skip1 are the results expected when no field and one field is skipped.
struct FieldCase {
    const char* line;
    char separator;
    const char* skip0;
    const char* skip1;
};

class ExtractDelimitedFieldTest : public testing::TestWithParam<FieldCase> {};

TEST_P(ExtractDelimitedFieldTest, GivesTheFieldBeforeAndAfterTheFirstSeparator) {
    const auto& c = GetParam();
    EXPECT_EQ(ExtractDelimitedField(c.line, 0, c.separator), c.skip0);
    EXPECT_EQ(ExtractDelimitedField(c.line, 1, c.separator), c.skip1);
}

// A run of separators counts as one, so "a//b" gives "b" after "a". A leading '/' still ends an
// empty first field, while leading spaces are passed over when the separator is a space: "  one
// two" starts with "one". A field that does not exist is empty, and spaces around other separators
// stay in the field.
INSTANTIATE_TEST_SUITE_P(
    Examples, ExtractDelimitedFieldTest,
    testing::Values(FieldCase{"a/b/c", '/', "a", "b"}, FieldCase{"a//b", '/', "a", "b"},
                    FieldCase{"abc", '/', "abc", ""}, FieldCase{"/abc", '/', "", "abc"},
                    FieldCase{" a / b ", '/', "a ", " b"}, FieldCase{"a/", '/', "a", ""},
                    FieldCase{"/", '/', "", ""}, FieldCase{"//x//y", '/', "", "x"},
                    FieldCase{"key / value", '/', "key ", " value"},
                    FieldCase{"  one   two  three ", ' ', "one", "two"},
                    FieldCase{"", '/', "", ""}));

struct ReplaceCase {
    const char* line;
    const char* search;
    const char* replacement;
    const char* expected;
};

class ReplaceUntilAbsentTest : public testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceUntilAbsentTest, ReplacesUntilNoOccurrenceIsLeft) {
    const auto& c = GetParam();
    EXPECT_EQ(ReplaceUntilAbsent(c.line, c.search, c.replacement), c.expected);
}

// In the growing row "aab" becomes "abba", then "bbaba", then "bbbbaa", where no "ab" is left.
// When the replacement contains the search text, every step would bring it back, so the line gets
// one pass only.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceUntilAbsentTest,
    testing::Values(ReplaceCase{"lorem ipsum lorem", "lorem", "x", "x ipsum x"},
                    ReplaceCase{"aaab", "ab", "b", "b"},         // formed with neighbours
                    ReplaceCase{"aabb", "ab", "", ""},           // deletions form new ones
                    ReplaceCase{"abc", "", "x", "abc"},          // empty search
                    ReplaceCase{"", "a", "b", ""},               // empty line
                    ReplaceCase{"aab", "ab", "ba", "baa"},       // same length, ends
                    ReplaceCase{"aab", "ab", "bba", "bbbbaa"},   // grows, ends by itself
                    ReplaceCase{"xabcx", "abc", "abc", "xabcx"}, // holds itself: one pass
                    ReplaceCase{"a,b,c", ",", ", ", "a, b, c"},  // holds itself: one pass
                    ReplaceCase{"AbAB", "ab", "", "AbAB"}));     // case-sensitive

// A plain restart-from-the-start loop, the rule as stated; nothing when it
// has not ended after a good many steps.
std::optional<std::string> ReplaceByRestarting(std::string line, const std::string& s,
                                               const std::string& r) {
    for (int steps = 0; steps < 200; ++steps) {
        // The search starts again at the front after every step, so it also finds occurrences that
        // the inserted text forms with what stands before it. The search text must not be empty,
        // as that would match forever.
        const std::size_t p = line.find(s);
        if (p == std::string::npos)
            return line;
        line.replace(p, s.size(), r);
    }
    // No value, rather than an empty string, because an empty line is a proper result of
    // deletions.
    return std::nullopt;
}

TEST(ReplaceUntilAbsent, AgreesWithRestartingLoopOnEndingInputs) {
    // Shrinking, equal and growing replacements, some that form new occurrences
    // with their neighbours ('ab' -> 'bb' on 'aab') and some that cannot.
    const char* lines[] = {"abababab", "aaaabbbb", "babaab", "cabcab", "ab", "xyz", "abba", "aab"};
    const char* searches[] = {"ab", "ba", "aa", "b", "abc"};
    const char* replacements[] = {"", "a", "b", "c", "ca", "bb", "cd", "bbb", "cdc", "abab"};
    int compared = 0;
    for (const char* line : lines)
        for (const char* s : searches)
            for (const char* r : replacements) {
                // This drops 48 of the 400 combinations. For example, "b" is contained in "b",
                // "bb", "bbb" and "abab".
                if (std::string(r).find(s) != std::string::npos)
                    continue; // holds the search text: one pass, tested below
                const auto expected = ReplaceByRestarting(line, s, r);
                if (!expected)
                    continue; // runs away: the bound test below
                EXPECT_EQ(ReplaceUntilAbsent(line, s, r), *expected)
                    << line << " " << s << " -> " << r;
                ++compared;
            }
    // Guards against the loop passing because nearly everything was skipped.
    EXPECT_GT(compared, 200);
}

struct LongRepetitionCase {
    const char* name;
    std::string line;
    const char* search;
    const char* replacement;
    std::string expected;
};

class LongRepetitionTest : public testing::TestWithParam<LongRepetitionCase> {};

// Repetitions that end by themselves after many more steps than the line is
// long give the stated result.
TEST_P(LongRepetitionTest, EndsWithTheStatedResult) {
    const auto& c = GetParam();
    EXPECT_EQ(ReplaceUntilAbsent(c.line, c.search, c.replacement), c.expected);
}

// Each swap puts one pair in order, so 52 'b' before 52 'a' take 52 * 52 = 2704 steps on a line of
// 104 bytes, and the rows of 700 take 490000. In the growing row every 'a' that moves to the end
// doubles the 'b's it passes, so 11 of them make 2^11 = 2048.
INSTANTIATE_TEST_SUITE_P(
    Cases, LongRepetitionTest,
    testing::Values(
        // Each 'a' moves before every 'b': quadratically many steps, the same length.
        LongRepetitionCase{"SortBeforeA", std::string(52, 'b') + std::string(52, 'a'), "ba", "ab",
                           std::string(52, 'a') + std::string(52, 'b')},
        LongRepetitionCase{"CommasBeforeSpaces", "a" + std::string(60, ' ') + std::string(60, ','),
                           " ,", ", ", "a" + std::string(60, ',') + std::string(60, ' ')},
        // The line doubles with every 'a' in front.
        LongRepetitionCase{"GrowsExponentially", std::string(11, 'a') + "b", "ab", "bba",
                           std::string(2048, 'b') + std::string(11, 'a')},
        // Longer, still within the quadratic budget.
        LongRepetitionCase{"SortOfHundreds", std::string(700, 'b') + std::string(700, 'a'), "ba",
                           "ab", std::string(700, 'a') + std::string(700, 'b')}),
    [](const auto& info) { return info.param.name; });

TEST(ReplaceUntilAbsent, RunawayRepetitionFallsBackToOnePass) {
    // 'ba' -> 'aab' doubles the text for every 'b' in front: it ends, but far
    // beyond the length limit.
    const std::string line = std::string(40, 'b') + "a";
    const std::string result = ReplaceUntilAbsent(line, "ba", "aab");
    EXPECT_EQ(result, ReplaceOnePass(line, "ba", "aab"));
    // The 3 is the length of the replacement "aab".
    EXPECT_LE(result.size(), ReplaceLengthLimit(line.size(), 3));
    // 'ab' -> 'bbaa' on 'aab' never ends.
    EXPECT_EQ(ReplaceUntilAbsent("aab", "ab", "bbaa"), "abbaa");
    // The replacer tells where its budget cut a line short, and only there.
    const TextReplacer replacer("ab", "bbaa");
    // "aab" runs away, "ab" ends after one step, and "xx" has no occurrence, so Replace receives
    // npos as its starting position and must accept it.
    for (const auto& [input, cut] : {std::pair{"aab", true}, {"ab", false}, {"xx", false}}) {
        // Starts as false for every input, so the flag is true afterwards only if this call set
        // it.
        bool cutShort = false;
        const std::string text = input;
        replacer.Replace(text, text.find("ab"), &cutShort);
        EXPECT_EQ(cutShort, cut) << input;
    }
}

// All 100000 steps must be carried out, without falling back to one pass. Searching from the front
// for each of them would pass over about five billion characters in all.
TEST(ReplaceUntilAbsent, LongChainsStayExact) {
    // Each replacement forms the next occurrence one place to the left.
    const std::string line = std::string(100000, 'a') + "b";
    EXPECT_EQ(ReplaceUntilAbsent(line, "ab", "b"), "b");
}

// Text formed with the inserted part is not looked at again: "aaab" gives "aab" here, where
// repeating until absent would give "b".
TEST(ReplaceOnePass, ResumesBehindTheInsertedText) {
    EXPECT_EQ(ReplaceOnePass("aaab", "ab", "b"), "aab");
    EXPECT_EQ(ReplaceOnePass("aaaa", "aa", "a"), "aa");
    EXPECT_EQ(ReplaceOnePass("abc", "", "x"), "abc");
}

// FindText (and FindByte) find what find() finds: needles of every length around the
// sixteen-byte blocks, at every place of texts up to a few blocks long, with
// near misses (the first and last bytes right, a middle one wrong) before
// the match, and from every starting place.
TEST(FindText, FindsWhatFindFinds) {
    for (const std::string_view needle :
         {"ab", "aba", "lorem", "DELTA", "x\xffy", "0123456789abcdefXYZ"}) {
        for (std::size_t size = 0; size < 70; ++size) {
            for (std::size_t at = 0; at + needle.size() <= size; ++at) {
                std::string text(size, '.');
                // A near miss everywhere before the match where one fits.
                for (std::size_t miss = 0; miss + needle.size() <= at; miss += needle.size()) {
                    text.replace(miss, needle.size(), needle);
                    text[miss + (needle.size() > 2 ? 1 : 0)] = '#';
                }
                text.replace(at, needle.size(), needle);
                for (std::size_t from = 0; from <= size; from += 7)
                    ASSERT_EQ(FindText(text, needle, from), text.find(needle, from))
                        << needle << " in " << text << " from " << from;
            }
        }
    }
    for (std::size_t size = 0; size < 70; ++size)
        for (std::size_t at = 0; at <= size; ++at) {
            std::string text(size, '.');
            if (at < size)
                text[at] = ';';
            for (std::size_t from = 0; from <= size; from += 5)
                ASSERT_EQ(FindByte(text, ';', from), text.find(';', from)) << text << " " << from;
        }
    EXPECT_EQ(FindText(std::string(5000, 'a') + "ab", "ab"), 5000u);
    EXPECT_EQ(FindText("short", "longer than the text"), std::string_view::npos);
}

TEST(AlreadyInOutput, ComparesWholeLinesByteForByte) {
    const TLineList list{"abc", "x"};
    EXPECT_TRUE(AlreadyInOutput("abc", list));
    EXPECT_FALSE(AlreadyInOutput("ABC", list));
    EXPECT_FALSE(AlreadyInOutput("abc ", list));
    EXPECT_FALSE(AlreadyInOutput("", list));
    EXPECT_FALSE(AlreadyInOutput("abc", {}));
}

// Positions count from 1. A start below 1 moves to 1 without shortening the count, so -5 with 2
// still gives "he". A start past the end or a negative count gives nothing, and the largest count
// must not overflow when added to the start.
TEST(CopyByPosition, ClampsStartAndCount) {
    EXPECT_EQ(CopyByPosition("hello", 2, 3), "ell");
    EXPECT_EQ(CopyByPosition("hello", -5, 2), "he");
    EXPECT_EQ(CopyByPosition("hello", 6, 1), "");
    EXPECT_EQ(CopyByPosition("hello", 1, -1), "");
    EXPECT_EQ(CopyByPosition("hello", 3, INT64_MAX), "llo");
    EXPECT_EQ(CopyByPosition("hello", INT64_MAX, 1), "");
}

struct IntegerCase {
    const char* text;
    std::int32_t value;
};

class ReadIntegerAccepts : public testing::TestWithParam<IntegerCase> {};

TEST_P(ReadIntegerAccepts, ReadsTheValue) {
    EXPECT_EQ(ReadInteger(GetParam().text), GetParam().value);
}

// "$", "0x" and "x" in either case introduce hexadecimal digits, which fill 32 bits and are then
// read as signed: $FFFFFFFF is -1, and with a minus sign it becomes 1. Leading zeros do not count
// against the width, so nine digits are fine in "$000000001". Decimal numbers do not wrap and must
// lie within the signed range.
INSTANTIATE_TEST_SUITE_P(
    Forms, ReadIntegerAccepts,
    testing::Values(IntegerCase{"12", 12}, IntegerCase{" 12", 12}, IntegerCase{"+3", 3},
                    IntegerCase{"-2", -2}, IntegerCase{"007", 7}, IntegerCase{"$1F", 31},
                    IntegerCase{"0x1f", 31}, IntegerCase{"0X1F", 31}, IntegerCase{"x1f", 31},
                    IntegerCase{"X1F", 31}, IntegerCase{"$FFFFFFFF", -1},
                    IntegerCase{"-$FFFFFFFF", 1}, IntegerCase{"-$80000000", INT32_MIN},
                    IntegerCase{"$7fffffff", INT32_MAX}, IntegerCase{"2147483647", INT32_MAX},
                    IntegerCase{"-2147483648", INT32_MIN}, IntegerCase{"+0x10", 16},
                    IntegerCase{"$000000001", 1}, IntegerCase{"0", 0}, IntegerCase{"-0", 0}));

class ReadIntegerRefuses : public testing::TestWithParam<const char*> {};

// An exception of another type is not caught here and fails the test as well.
TEST_P(ReadIntegerRefuses, ThrowsWithTheTextInTheMessage) {
    const std::string text = GetParam();
    try {
        ReadInteger(text);
        FAIL() << "accepted '" << text << "'";
    } catch (const InvalidIntegerError& error) {
        EXPECT_EQ(std::string(error.what()), "'" + text + "' is not a valid integer value");
    }
}

// Spaces are accepted in front only, so "12 " and "- 2" are refused, and so is a leading tab. A
// sign or prefix needs a digit after it, and the sign comes before the prefix, never behind it.
// The out-of-range rows are one past each decimal end and the first hexadecimal value that needs
// 33 bits.
INSTANTIATE_TEST_SUITE_P(Forms, ReadIntegerRefuses,
                         testing::Values("", "   ", "12 ", "\t12", "- 2", "+", "-", "$", "0x", "x",
                                         "1.5", "2147483648", "-2147483649", "$100000000", "1e3",
                                         "12a", "0x1g", "--1", "+-1", "$-1", "1 2",
                                         "\xef\xbc\x91"));

} // namespace
} // namespace tarvolin
