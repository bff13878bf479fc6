/*
 * Pins down how text is split into characters in UTF-8 and single-byte mode, and how an encoding
 * is picked from a name, a locale or the environment. Two helpers walk a text from its front and
 * from its end and return the byte lengths they meet; tables check both against written lengths,
 * and random texts check them against each other. The forward walk also serves as the yardstick
 * for ModeOfLine. The environment test changes process-wide variables, so it first creates a guard
 * that saves, clears and later restores them.
 */
#include "TextMode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <vector>

namespace tarvolin {
namespace {

// The byte lengths of the characters of a text, walking forward.
std::vector<std::size_t> ForwardLengths(std::string_view text, TextMode mode) {
    // Each step advances by the length just pushed, so back() is read after the body has run and
    // the vector is not empty. A length of zero would make the walk endless.
    std::vector<std::size_t> lengths;
    for (std::size_t at = 0; at < text.size(); at += lengths.back())
        lengths.push_back(CharAt(mode, text, at).length);
    return lengths;
}

std::vector<std::size_t> BackwardLengths(std::string_view text, TextMode mode) {
    // Lengths go in at the front, which leaves them in text order and directly comparable with
    // ForwardLengths. For "a\xC3\xA9" the end moves 3, 1, 0 and the result is {1, 2}.
    std::vector<std::size_t> lengths;
    for (std::size_t end = text.size(); end > 0; end -= lengths.front())
        lengths.insert(lengths.begin(), CharBefore(mode, text, end).length);
    return lengths;
}

struct CharsCase {
    const char* name;
    // Built from a literal, so a zero byte inside it would end the text early.
    std::string text;
    // The lengths must add up to the size of the text, since both walks cover each byte once.
    std::vector<std::size_t> lengths; // in UTF-8 mode
};

class Utf8CharsTest : public testing::TestWithParam<CharsCase> {};

TEST_P(Utf8CharsTest, MalformedBytesAreCharactersOfTheirOwnBothWays) {
    const auto& c = GetParam();
    EXPECT_EQ(ForwardLengths(c.text, TextMode::Utf8), c.lengths);
    EXPECT_EQ(BackwardLengths(c.text, TextMode::Utf8), c.lengths);
    // The count must agree with the same list, so one table row checks CharAt, CharBefore and
    // CharCount together.
    EXPECT_EQ(CharCount(c.text, TextMode::Utf8), c.lengths.size());
    // In single-byte mode every byte is a character.
    EXPECT_EQ(CharCount(c.text, TextMode::SingleByte), c.text.size());
    EXPECT_EQ(BackwardLengths(c.text, TextMode::SingleByte),
              std::vector<std::size_t>(c.text.size(), 1));
}

// A byte that fits no well-formed sequence has length 1, and reading resumes at the very next
// byte: in "\xE2\xC3\xA9" the E2 stands alone and C3 A9 is still one character. The backward walk
// must not join too many continuation bytes to a lead, so C3 A9 80 80 80 is {2, 1, 1, 1}. The
// truncated literal is split before "a" because a hex escape would otherwise take that letter as
// another digit.
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8CharsTest,
    testing::Values(
        CharsCase{"Ascii", "ab", {1, 1}},
        CharsCase{"TwoThreeFourBytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {2, 3, 4}},
        CharsCase{"CombiningMarkIsOwnCharacter", "e\xCC\x81", {1, 2}},
        CharsCase{"TruncatedFourByteBeforeAscii",
                  "\xF0\x9F\xA6"
                  "a",
                  {1, 1, 1, 1}},
        CharsCase{"TruncatedAtEnd", "a\xE2\x82", {1, 1, 1}},
        CharsCase{"StrayContinuation", "\x80\xC3\xA9\x80", {1, 2, 1}},
        CharsCase{"Overlong", "\xC0\xAF\xE0\x80\x80", {1, 1, 1, 1, 1}},
        CharsCase{"Surrogate", "\xED\xA0\x80", {1, 1, 1}},
        CharsCase{"BeyondUnicode", "\xF4\x90\x80\x80\xFF\xF5", {1, 1, 1, 1, 1, 1}},
        CharsCase{"LastScalarAndNoncharacter", "\xF4\x8F\xBF\xBF\xEF\xBF\xBE", {4, 3}},
        CharsCase{"WellFormedAfterBadLead", "\xE2\xC3\xA9", {1, 2}},
        CharsCase{"LongerSequenceSeenFromItsEnd", "\xC3\xA9\x80\x80\x80", {2, 1, 1, 1}}),
    [](const auto& info) { return info.param.name; });

TEST(Utf8Chars, ForwardAndBackwardAgreeOnRandomBytes) {
    // A fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 random(11);
    // Bytes weighted to the ones that make and break sequences.
    const unsigned char bytes[] = {'a',  0x80, 0x8F, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2,
                                   0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // Lengths run from 0 to 8, so empty texts occur too and must give two empty lists.
        for (std::size_t n = random() % 9; n > 0; --n)
            text.push_back(static_cast<char>(bytes[random() % std::size(bytes)]));
        ASSERT_EQ(BackwardLengths(text, TextMode::Utf8), ForwardLengths(text, TextMode::Utf8))
            << testing::PrintToString(text);
    }
}

// Single-byte rules read a UTF-8 line the same where it holds no character of
// several bytes; ModeOfLine must find every one, wherever it lies.
TEST(ModeOfLine, SingleByteExactlyWithoutCharactersOfSeveralBytes) {
    // Malformed bytes have length 1 and do not count here: a line of stray high bytes is still
    // expected to be SingleByte.
    const auto severalBytes = [](std::string_view text) {
        for (const std::size_t length : ForwardLengths(text, TextMode::Utf8))
            if (length > 1)
                return true;
        return false;
    };
    std::mt19937 random(12);
    const unsigned char bytes[] = {'a',  ' ',  0x80, 0xA9, 0xBF, 0xC0, 0xC3,
                                   0xE2, 0xE9, 0xED, 0xF0, 0xF4, 0xF5, 0xFF};
    for (int round = 0; round < 50000; ++round) {
        std::string text;
        // Lengths run from 0 to 39, from no full eight-byte step up to four steps with seven bytes
        // left over.
        for (std::size_t n = random() % 40; n > 0; --n)
            text.push_back(static_cast<char>(bytes[random() % std::size(bytes)]));
        // Checked in both directions: a missed character fails, and so does Utf8 reported for a
        // line without one.
        ASSERT_EQ(ModeOfLine(text, TextMode::Utf8),
                  severalBytes(text) ? TextMode::Utf8 : TextMode::SingleByte)
            << testing::PrintToString(text);
        // A line already in single-byte mode stays there even if its bytes would form UTF-8
        // characters.
        ASSERT_EQ(ModeOfLine(text, TextMode::SingleByte), TextMode::SingleByte);
    }
    // At every place within and across the eight-byte steps.
    for (std::size_t at = 0; at < 30; ++at) {
        // At 29 just one byte is left to replace, so the text grows to 31 bytes and resize cuts
        // off the A9. The lone C3 that remains is no character of several bytes, hence SingleByte
        // for that last place.
        std::string text(30, 'x');
        text.replace(at, 2, "\xC3\xA9");
        text.resize(30);
        EXPECT_EQ(ModeOfLine(text, TextMode::Utf8),
                  at + 1 < 30 ? TextMode::Utf8 : TextMode::SingleByte)
            << at;
    }
}

TEST(Utf8Chars, CodePointsAndFirstCharacters) {
    EXPECT_EQ(CharAt(TextMode::Utf8, "\xE2\x82\xAC", 0).code, 0x20AC);
    EXPECT_EQ(CharAt(TextMode::Utf8, "\xFF", 0).code, kNoCodePoint);
    // Above ASCII a single byte means different characters in different code pages, and the mode
    // does not say which page applies.
    EXPECT_EQ(CharAt(TextMode::SingleByte, "\xE9", 0).code, kNoCodePoint);
    // CharBefore takes the offset just past the character: x is byte 0 and the four-byte character
    // fills bytes 1 to 4, so the end is 5.
    EXPECT_EQ(CharBefore(TextMode::Utf8, "x\xF0\x9F\x98\x80", 5).code, 0x1F600);
    EXPECT_EQ(FirstChar("\xE2\x86\x92x", TextMode::Utf8), "\xE2\x86\x92");
    EXPECT_EQ(FirstChar("\xE2\x86\x92x", TextMode::SingleByte), "\xE2");
    EXPECT_EQ(FirstChar("\xE2\x82", TextMode::Utf8), "\xE2");
    EXPECT_EQ(FirstChar("", TextMode::Utf8), "");
    // Two characters of 2 and 3 bytes make 5; the ASCII tail must not be counted.
    EXPECT_EQ(BytesOfFirstChars("\xC3\xA9\xE2\x82\xAC"
                                "abcdefghij",
                                2, TextMode::Utf8),
              5u);
    // Ten ASCII bytes and one two-byte character: 11 characters, 12 bytes.
    EXPECT_EQ(BytesOfFirstChars("abcdefghij\xC3\xA9", 11, TextMode::Utf8), 12u);
    EXPECT_EQ(BytesOfLastChars("ab\xF0\x9F\x98\x80", 1, TextMode::Utf8), 4u);
    // Asking for more characters than the text has gives its whole size.
    EXPECT_EQ(BytesOfLastChars("ab", 5, TextMode::Utf8), 2u);
}

TEST(CharacterProperties, FollowUnicodeAboveAscii) {
    // Control codes such as 0 and 31 count as white along with the Unicode spaces, but 0x7F and
    // the zero-width 0x200B below do not.
    for (const std::int32_t white : std::initializer_list<std::int32_t>{
             0, 9, 31, 32, 0x85, 0xA0, 0x2000, 0x200A, 0x2028, 0x3000})
        EXPECT_TRUE(IsWhiteChar(white)) << white;
    for (const std::int32_t other :
         std::initializer_list<std::int32_t>{0x7F, 0x200B, 0xFEFF, 'a', kNoCodePoint})
        EXPECT_FALSE(IsWhiteChar(other)) << other;
    // Kept characters go beyond plain letters and digits: the combining mark 0x301, the fraction
    // 0xBD and the Roman numeral 0x2167 belong to them.
    for (const std::int32_t kept : std::initializer_list<std::int32_t>{'a', 'Z', '0', 0xE7, 0x301,
                                                                       0x663, 0xBD, 0x3042, 0x2167})
        EXPECT_TRUE(IsLetterOrDigitChar(kept)) << kept;
    for (const std::int32_t dropped :
         std::initializer_list<std::int32_t>{'-', ' ', 0x20AC, 0x1F600, 0xA0, kNoCodePoint})
        EXPECT_FALSE(IsLetterOrDigitChar(dropped)) << dropped;
    EXPECT_EQ(UpperChar(0xDF), 0xDF); // no one-character upper case
    EXPECT_EQ(LowerChar(0x130), 'i');
    EXPECT_EQ(UpperChar(0x131), 'I');
    EXPECT_EQ(UpperChar(0x3C9), 0x3A9);
    EXPECT_EQ(UpperChar('q'), 'Q');
    EXPECT_EQ(LowerChar('@'), '@');
    // The marker for malformed bytes passes through unchanged, so case conversion can be applied
    // without testing for it first.
    EXPECT_EQ(UpperChar(kNoCodePoint), kNoCodePoint);
}

struct NameCase {
    const char* name;
    // Empty means that the name must be refused.
    std::optional<int> codePage;
};

class EncodingNamedTest : public testing::TestWithParam<NameCase> {};

TEST_P(EncodingNamedTest, KnowsUtf8AndTheWindowsSingleBytePages) {
    const auto& c = GetParam();
    const auto encoding = EncodingNamed(c.name);
    // This must stop the test on a mismatch, because the code page is dereferenced below once an
    // encoding was found.
    ASSERT_EQ(encoding.has_value(), c.codePage.has_value());
    if (encoding) {
        EXPECT_EQ(encoding->codePage, *c.codePage);
        // The name an encoding gives itself must be accepted again and lead back to an equal
        // encoding, whichever spelling was used at first.
        EXPECT_EQ(EncodingNamed(encoding->Name()), encoding);
    }
}

// Letter case does not matter, and both "cp" and "windows" work as prefixes, the latter with or
// without a hyphen. The number must be a known page: cp1258 is accepted, cp1259 is not. A space
// inside the name is refused as well.
INSTANTIATE_TEST_SUITE_P(Names, EncodingNamedTest,
                         testing::Values(NameCase{"utf-8", 65001}, NameCase{"UTF8", 65001},
                                         NameCase{"windows-1252", 1252},
                                         NameCase{"Windows-1250", 1250}, NameCase{"cp1251", 1251},
                                         NameCase{"CP1258", 1258}, NameCase{"windows874", 874},
                                         NameCase{"windows-874", 874}, NameCase{"latin1", {}},
                                         NameCase{"cp1259", {}}, NameCase{"windows-", {}},
                                         NameCase{"utf-16", {}}, NameCase{"", {}},
                                         NameCase{"cp 1252", {}}));

TEST(EncodingNamed, ModeAndNames) {
    EXPECT_EQ(kUtf8Encoding.Mode(), TextMode::Utf8);
    EXPECT_EQ(kUtf8Encoding.Name(), "utf-8");
    EXPECT_EQ(TextEncoding{1254}.Mode(), TextMode::SingleByte);
    EXPECT_EQ(TextEncoding{1254}.Name(), "windows-1254");
    EXPECT_EQ(UnknownEncodingMessage("x"), "unknown encoding 'x': use utf-8 or a Windows "
                                           "single-byte code page (windows-1250 ... "
                                           "windows-1258, windows-874)");
}

struct LocaleCase {
    const char* locale;
    // The page that follows from language and modifier; it stays the same when the character set
    // is UTF-8.
    int ansiCodePage;
    int encoding; // the code page of the locale's encoding
};

class LocaleEncodingTest : public testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleEncodingTest, Utf8CharacterSetsGiveUtf8OthersTheirWindowsPage) {
    const auto& c = GetParam();
    EXPECT_EQ(AnsiCodePageForLocale(c.locale), c.ansiCodePage);
    EXPECT_EQ(EncodingForLocale(c.locale).codePage, c.encoding);
}

// The character set decides just between UTF-8 and the Windows page; ru_RU.KOI8-R gets 1251
// through its language. A modifier can change the script and with it the page: sr_RS is 1251,
// sr_RS@latin 1250. With sr_RS.UTF-8@latin both parts count, giving 1250 as the ANSI page and
// 65001 as the encoding.
INSTANTIATE_TEST_SUITE_P(
    Locales, LocaleEncodingTest,
    testing::Values(
        LocaleCase{"C", 1252, 1252}, LocaleCase{"POSIX", 1252, 1252}, LocaleCase{"", 1252, 1252},
        LocaleCase{"C.UTF-8", 1252, 65001}, LocaleCase{"C.utf8", 1252, 65001},
        LocaleCase{"en_US.UTF-8", 1252, 65001}, LocaleCase{"de_DE@euro", 1252, 1252},
        LocaleCase{"ja_JP.UTF-8", 1252, 65001}, LocaleCase{"ja_JP.eucJP", 1252, 1252},
        LocaleCase{"pl_PL.UTF-8", 1250, 65001}, LocaleCase{"pl_PL.ISO-8859-2", 1250, 1250},
        LocaleCase{"sr_RS@latin", 1250, 1250}, LocaleCase{"sr_RS.UTF-8@latin", 1250, 65001},
        LocaleCase{"sr_RS", 1251, 1251}, LocaleCase{"ru_RU.KOI8-R", 1251, 1251},
        LocaleCase{"el_GR", 1253, 1253}, LocaleCase{"tr_TR.ISO-8859-9", 1254, 1254},
        LocaleCase{"tr_TR.UTF-8", 1254, 65001}, LocaleCase{"uz_UZ@cyrillic", 1251, 1251},
        LocaleCase{"he_IL", 1255, 1255}, LocaleCase{"fa_IR", 1256, 1256},
        LocaleCase{"lt_LT", 1257, 1257}, LocaleCase{"vi_VN", 1258, 1258},
        LocaleCase{"th_TH.TIS-620", 874, 874}, LocaleCase{"tl_PH", 1252, 1252}));

// Sets the locale variables for one test and puts them back afterwards.
class LocaleVariables {
public:
    LocaleVariables() {
        // Values are copied into strings before anything is unset, because the pointer from getenv
        // need not outlive a change of the environment.
        for (const char* name : kNames)
            if (const char* value = std::getenv(name))
                saved_.emplace_back(name, value);
        for (const char* name : kNames)
            unsetenv(name);
    }
    ~LocaleVariables() {
        // Clearing first removes variables that the test set but that did not exist before;
        // setting the saved ones alone would leave those behind.
        for (const char* name : kNames)
            unsetenv(name);
        for (const auto& [name, value] : saved_)
            setenv(name.c_str(), value.c_str(), 1);
    }

private:
    static constexpr const char* kNames[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST(UserEncoding, LcAllBeforeLcCtypeBeforeLang) {
    // Must come before the first check, which relies on none of the variables being set.
    LocaleVariables variables;
    EXPECT_EQ(UserEncoding().codePage, 1252); // none set: C
    setenv("LANG", "ru_RU.KOI8-R", 1);
    EXPECT_EQ(UserEncoding().codePage, 1251);
    // LANG stays set, so 65001 instead of 1251 shows that LC_CTYPE wins.
    setenv("LC_CTYPE", "el_GR.UTF-8", 1);
    EXPECT_EQ(UserEncoding().codePage, 65001);
    setenv("LC_ALL", "tr_TR.ISO-8859-9", 1);
    EXPECT_EQ(UserEncoding().codePage, 1254);
    // The lookup moves on to LC_CTYPE, still el_GR.UTF-8, and not straight to LANG, which would
    // give 1251.
    setenv("LC_ALL", "", 1); // empty counts as unset
    EXPECT_EQ(UserEncoding().codePage, 65001);
}

} // namespace
} // namespace tarvolin
