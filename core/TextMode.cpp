/*
 * Steps through text by character in either direction, finds when a line can be read as single
 * bytes, looks up character properties through ICU, and turns encoding and locale names into a
 * TextEncoding. Counting and measuring from the start share one forward walker, while measuring
 * from the end repeats the backward step; both take a malformed byte as one character. The user's
 * encoding comes from the environment's locale name: a UTF-8 codeset decides at once, otherwise
 * the language, and for a few the script, picks a code page. No state is kept between calls.
 */
#include "TextMode.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdlib>

namespace tarvolin {

namespace {

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

std::string Lowered(std::string_view text) {
    std::string out(text);
    // std::tolower is defined only for unsigned char values and EOF, so a negative char has to be
    // converted first.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

struct Walked {
    std::size_t bytes;
    std::uint64_t chars;
};

// At most n characters from the start of UTF-8 text, ASCII eight bytes at a time.
Walked WalkUtf8(std::string_view text, std::uint64_t n) {
    Walked walked{0, 0};
    std::size_t& at = walked.bytes;
    while (walked.chars < n && at < text.size()) {
        // Eight more characters must be wanted and eight bytes left; otherwise the step could
        // overshoot n or load past the end.
        if (n - walked.chars >= 8 && at + 8 <= text.size()) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + at, 8);
            // No top bit set means eight ASCII bytes, hence eight characters. Otherwise a single
            // character is taken and the word test is tried again from there.
            if ((word & 0x8080'8080'8080'8080ull) == 0) {
                at += 8;
                walked.chars += 8;
                continue;
            }
        }
        at += CharAt(TextMode::Utf8, text, at).length;
        ++walked.chars;
    }
    return walked;
}

} // namespace

TextChar CharBefore(TextMode mode, std::string_view text, std::size_t end) {
    const auto last = static_cast<unsigned char>(text[end - 1]);
    if (last < 0x80)
        return {last, 1};
    if (mode == TextMode::SingleByte || !IsContinuation(last))
        return {kNoCodePoint, 1};
    // Every byte that is no continuation byte starts a character; a
    // continuation byte belongs to the nearest such byte before it when that
    // one starts a well-formed sequence reaching this far, and is one of its
    // own otherwise.
    for (std::size_t back = 2; back <= 4 && back <= end; ++back) {
        if (IsContinuation(static_cast<unsigned char>(text[end - back])))
            continue;
        // Cutting the text at end keeps later bytes out of the decoding. For C3 A9 with end 2,
        // back and the decoded length are both 2, so the two bytes are one character; for 41 A9
        // the length is 1, so A9 stands alone.
        const TextChar c = Utf8CharAt(text.substr(0, end), end - back);
        return c.length == back ? c : TextChar{kNoCodePoint, 1};
    }
    // No lead byte among the three bytes before the last, or the text began first: no sequence is
    // longer than four bytes, so this byte stands alone.
    return {kNoCodePoint, 1};
}

TextMode ModeOfLine(std::string_view line, TextMode mode) {
    if (mode == TextMode::SingleByte)
        return mode;
    // A character of several bytes starts with a byte 11xxxxxx followed by
    // one 10xxxxxx. Such pairs are looked for eight at a time, each byte beside
    // the one after it, and only they are decoded.
    const auto startsOne = [&](std::size_t at) { return Utf8CharAt(line, at).length > 1; };
    // None before the first byte from 128 up.
    const std::size_t first = AsciiPrefixLength(line);
    const std::size_t n = line.size();
    if (first == n)
        return TextMode::SingleByte;
    if constexpr (std::endian::native == std::endian::little) {
        // Eight pairs span nine bytes, so a shorter rest is left to the loop at the end.
        if (n - first >= 9) {
            const auto anyStarts = [&](std::size_t at) {
                constexpr std::uint64_t kHighs = 0x8080'8080'8080'8080ull;
                std::uint64_t bytes, next;
                std::memcpy(&bytes, line.data() + at, 8);
                std::memcpy(&next, line.data() + at + 1, 8);
                // The shifts bring bit 6 of each byte up to bit 7, so a top bit survives only
                // where a byte is 11xxxxxx and its successor 10xxxxxx. The lowest set bit divided
                // by 8 is the pair's offset, and pairs &= pairs - 1 drops it for the next round.
                for (std::uint64_t pairs = bytes & (bytes << 1) & next & ~(next << 1) & kHighs;
                     pairs != 0; pairs &= pairs - 1)
                    if (startsOne(at + static_cast<std::size_t>(std::countr_zero(pairs)) / 8))
                        return true;
                return false;
            };
            // With 12 bytes from first on, the first window tests the pairs starting at offsets 0
            // to 7; the closing window starts at offset 3 and tests 3 to 10. With exactly 9 bytes
            // no pair is left over.
            std::size_t at = first;
            for (; at + 9 <= n; at += 8)
                if (anyStarts(at))
                    return TextMode::Utf8;
            // The last nine bytes, overlapping pairs already seen.
            return at + 1 < n && anyStarts(n - 9) ? TextMode::Utf8 : TextMode::SingleByte;
        }
    }
    for (std::size_t at = first; at + 1 < n; ++at)
        if ((static_cast<unsigned char>(line[at]) & 0xC0) == 0xC0 &&
            IsContinuation(static_cast<unsigned char>(line[at + 1])) && startsOne(at))
            return TextMode::Utf8;
    return TextMode::SingleByte;
}

std::string_view FirstChar(std::string_view text, TextMode mode) {
    return text.empty() ? text : text.substr(0, CharAt(mode, text, 0).length);
}

std::size_t CharCount(std::string_view text, TextMode mode) {
    if (mode == TextMode::SingleByte)
        return text.size();
    // Text never has more characters than bytes, so this limit lets the walk reach the end.
    return static_cast<std::size_t>(WalkUtf8(text, text.size()).chars);
}

std::size_t Utf8BytesOfFirstChars(std::string_view text, std::uint64_t n) {
    return WalkUtf8(text, n).bytes;
}

std::size_t Utf8BytesOfLastChars(std::string_view text, std::uint64_t n) {
    std::size_t end = text.size();
    // Stops at the start of the text when it has fewer than n characters, so the result is then
    // its whole size.
    for (; n > 0 && end > 0; --n)
        end -= CharBefore(TextMode::Utf8, text, end).length;
    return text.size() - end;
}

bool IsUnicodeWhite(std::int32_t code) {
    return code >= 0 && u_isUWhiteSpace(code);
}

bool IsUnicodeLetterOrDigit(std::int32_t code) {
    // The macro gives a mask with the one bit of the code's general category, so a single AND
    // tests all the letter, mark and number categories.
    return code >= 0 && (U_GET_GC_MASK(code) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

std::int32_t UnicodeUpper(std::int32_t code) {
    // kNoCodePoint passes through unchanged and is not looked up.
    return code < 0 ? code : u_toupper(code);
}

std::int32_t UnicodeLower(std::int32_t code) {
    return code < 0 ? code : u_tolower(code);
}

TextMode TextEncoding::Mode() const {
    return codePage == kUtf8CodePage ? TextMode::Utf8 : TextMode::SingleByte;
}

std::string TextEncoding::Name() const {
    return Mode() == TextMode::Utf8 ? "utf-8" : "windows-" + std::to_string(codePage);
}

std::optional<TextEncoding> EncodingNamed(std::string_view name) {
    const std::string lowered = Lowered(name);
    std::string_view n = lowered;
    if (n == "utf-8" || n == "utf8")
        return kUtf8Encoding;
    // The longer prefix must come first: "windows" would also match "windows-1252" and leave
    // "-1252", and the search ends at the first prefix that fits.
    for (const std::string_view prefix : {"windows-", "windows", "cp"}) {
        if (!n.starts_with(prefix))
            continue;
        const std::string_view number = n.substr(prefix.size());
        // Comparing as text demands the exact digits, so "cp01252" and "cp1252x" are refused
        // without any number parsing.
        for (const int codePage : {874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258})
            if (number == std::to_string(codePage))
                return TextEncoding{codePage};
        break;
    }
    return std::nullopt;
}

std::string UnknownEncodingMessage(std::string_view name) {
    return "unknown encoding '" + std::string(name) +
           "': use utf-8 or a Windows single-byte code page (windows-1250 ... windows-1258, "
           "windows-874)";
}

namespace {

struct LanguageCodePage {
    std::string_view language;
    int codePage;
};

// Languages whose Windows locales use a code page other than 1252.
constexpr LanguageCodePage kLanguageCodePages[] = {
    {"pl", 1250}, {"cs", 1250}, {"sk", 1250},  {"hu", 1250}, {"sl", 1250},  {"hr", 1250},
    {"ro", 1250}, {"sq", 1250}, {"bs", 1250},  {"tk", 1250}, {"hsb", 1250}, {"dsb", 1250},
    {"ru", 1251}, {"uk", 1251}, {"be", 1251},  {"bg", 1251}, {"mk", 1251},  {"sr", 1251},
    {"kk", 1251}, {"ky", 1251}, {"tt", 1251},  {"mn", 1251}, {"ba", 1251},  {"sah", 1251},
    {"tg", 1251}, {"cv", 1251}, {"el", 1253},  {"tr", 1254}, {"az", 1254},  {"uz", 1254},
    {"he", 1255}, {"iw", 1255}, {"yi", 1255},  {"ar", 1256}, {"fa", 1256},  {"ur", 1256},
    {"ug", 1256}, {"ps", 1256}, {"ckb", 1256}, {"sd", 1256}, {"et", 1257},  {"lv", 1257},
    {"lt", 1257}, {"vi", 1258}, {"th", 874},
};

// Where the script, not the language, decides.
int ScriptOverride(std::string_view language, std::string_view modifier) {
    // The table alone would give 1251 for "sr" and 1254 for "az" and "uz". A result of 0 means
    // that the table decides.
    if (language == "sr" && modifier == "latin")
        return 1250;
    if ((language == "az" || language == "uz") && modifier == "cyrillic")
        return 1251;
    return 0;
}

} // namespace

int AnsiCodePageForLocale(std::string_view name) {
    const std::size_t at = name.find('@');
    const std::string_view modifier = at == std::string_view::npos ? "" : name.substr(at + 1);
    // "sr_RS@latin" gives language "sr" and modifier "latin", hence 1250. A name without any
    // separator is taken whole, and both parts are compared case-sensitively.
    const std::string_view language = name.substr(0, name.find_first_of("_.@"));
    if (int cp = ScriptOverride(language, modifier))
        return cp;
    for (const auto& entry : kLanguageCodePages)
        if (entry.language == language)
            return entry.codePage;
    return 1252;
}

TextEncoding EncodingForLocale(std::string_view name) {
    // language[_territory][.codeset][@modifier]
    const std::string_view beforeModifier = name.substr(0, name.find('@'));
    if (const std::size_t dot = beforeModifier.find('.'); dot != std::string_view::npos) {
        std::string codeset = Lowered(beforeModifier.substr(dot + 1));
        // "UTF-8", "utf_8" and "utf8" all become "utf8". Any other codeset is ignored, so
        // "tr_TR.ISO-8859-9" gets 1254 through its language.
        std::erase_if(codeset, [](char c) { return c == '-' || c == '_'; });
        if (codeset == "utf8")
            return kUtf8Encoding;
    }
    return TextEncoding{AnsiCodePageForLocale(name)};
}

std::string UserCtypeLocaleName() {
    // A variable set to an empty string counts as unset, and the next one is asked.
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char* value = std::getenv(variable); value && *value)
            return value;
    return "C";
}

TextEncoding UserEncoding() {
    return EncodingForLocale(UserCtypeLocaleName());
}

} // namespace tarvolin
