// How a line's bytes are read as characters. This is the one place that knows
// the text modes: the routines ask it where characters lie and what they are,
// and the window and the command line only choose the mode.
//
// Single-byte mode: a character is one byte of a Windows single-byte code
// page. Bytes 0 to 127 are ASCII; bytes from 128 up are characters the rules
// know nothing of (no white space, no letter, no case), whatever the code page.
//
// UTF-8 mode: a character is one UTF-8-encoded code point. A byte that is not
// part of a well-formed sequence (a stray continuation byte, a truncated or
// overlong sequence, an encoded surrogate, 0xF5 to 0xFF) is a character of its
// own, which the rules keep byte for byte and know nothing of; each byte of a
// truncated sequence counts as one, as the editor counts them.
//
// Given a character's code point, its properties are Unicode's, which for ASCII
// are exactly the single-byte rules: white space is every code up to 32 plus
// the White_Space characters, letters and digits are the general categories
// L, M and N, and case is the simple (one to one) case mapping.
#pragma once

#include <unicode/utf8.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace tarvolin {

enum class TextMode { SingleByte, Utf8 };

// The code point of a character that stands for none the rules know.
inline constexpr std::int32_t kNoCodePoint = -1;

struct TextChar {
    std::int32_t code; // kNoCodePoint for a byte without a known character
    std::size_t length;
};

// The character of UTF-8 text that starts at text[at]; at < text.size().
inline TextChar Utf8CharAt(std::string_view text, std::size_t at) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t next = at;
    std::int32_t code;
    U8_NEXT(bytes, next, text.size(), code);
    // U8_NEXT takes a truncated sequence in one step; each of its bytes counts alone.
    if (code < 0)
        return {kNoCodePoint, 1};
    return {code, next - at};
}

// The character that starts at text[at]; at < text.size().
inline TextChar CharAt(TextMode mode, std::string_view text, std::size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80)
        return {byte, 1};
    if (mode == TextMode::SingleByte)
        return {kNoCodePoint, 1};
    return Utf8CharAt(text, at);
}

// The character that ends at text[end - 1]; 0 < end <= text.size(). text must
// start at a character's start.
TextChar CharBefore(TextMode mode, std::string_view text, std::size_t end);

// The first character of text (empty for an empty text).
std::string_view FirstChar(std::string_view text, TextMode mode);

std::size_t CharCount(std::string_view text, TextMode mode);

// How many bytes at the start of text are ASCII, looked at eight at a time;
// the last eight overlap bytes already seen.
inline std::size_t AsciiPrefixLength(std::string_view text) {
    const std::size_t n = text.size();
    if constexpr (std::endian::native == std::endian::little) {
        if (n >= 8) {
            const auto firstHigh = [&](std::size_t at) -> std::size_t {
                std::uint64_t word;
                std::memcpy(&word, text.data() + at, 8);
                const std::uint64_t high = word & 0x8080'8080'8080'8080ull;
                return high ? at + static_cast<std::size_t>(std::countr_zero(high)) / 8 : n;
            };
            std::size_t at = 0;
            for (; at + 8 <= n; at += 8)
                if (const std::size_t high = firstHigh(at); high != n)
                    return high;
            return at == n ? n : firstHigh(n - 8);
        }
    }
    std::size_t at = 0;
    while (at < n && static_cast<unsigned char>(text[at]) < 0x80)
        ++at;
    return at;
}

inline bool IsAscii(std::string_view text) {
    return AsciiPrefixLength(text) == text.size();
}

// The mode that reads a line as mode does, and single-byte mode where it can:
// UTF-8 text without a character of several bytes has only ASCII and
// malformed bytes, each a character of one byte, as single bytes are. Routines
// take the single-byte loops where it says so.
TextMode ModeOfLine(std::string_view line, TextMode mode);

std::size_t Utf8BytesOfFirstChars(std::string_view text, std::uint64_t n);
std::size_t Utf8BytesOfLastChars(std::string_view text, std::uint64_t n);

// How many bytes the first (last) n characters of text take; all of them when
// it has n or fewer. A text never has more characters than bytes, and n bytes
// of ASCII are n characters.
inline std::size_t BytesOfFirstChars(std::string_view text, std::uint64_t n, TextMode mode) {
    if (n >= text.size())
        return text.size();
    if (mode == TextMode::SingleByte || IsAscii(text.substr(0, n)))
        return n;
    return Utf8BytesOfFirstChars(text, n);
}
inline std::size_t BytesOfLastChars(std::string_view text, std::uint64_t n, TextMode mode) {
    if (n >= text.size())
        return text.size();
    if (mode == TextMode::SingleByte || IsAscii(text.substr(text.size() - n)))
        return n;
    return Utf8BytesOfLastChars(text, n);
}

// Properties of a code point (kNoCodePoint has none). Those of ASCII are
// worked out inline; Unicode's data is asked for the others.
bool IsUnicodeWhite(std::int32_t code);
bool IsUnicodeLetterOrDigit(std::int32_t code);
std::int32_t UnicodeUpper(std::int32_t code);
std::int32_t UnicodeLower(std::int32_t code);

inline bool IsWhiteChar(std::int32_t code) {
    return code >= 0 && (code <= 32 || (code >= 0x80 && IsUnicodeWhite(code)));
}
inline bool IsLetterOrDigitChar(std::int32_t code) {
    if (code < 0)
        return false;
    if (code < 0x80)
        return (code >= '0' && code <= '9') || ((code | 0x20) >= 'a' && (code | 0x20) <= 'z');
    return IsUnicodeLetterOrDigit(code);
}
inline std::int32_t UpperChar(std::int32_t code) {
    if (code < 0x80)
        return code >= 'a' && code <= 'z' ? code - 32 : code;
    return UnicodeUpper(code);
}
inline std::int32_t LowerChar(std::int32_t code) {
    if (code < 0x80)
        return code >= 'A' && code <= 'Z' ? code + 32 : code;
    return UnicodeLower(code);
}

// Writes the UTF-8 encoding of a code point (a valid one) to out, which has room
// for four bytes; returns its length.
inline std::size_t EncodeUtf8(std::int32_t code, char* out) {
    std::size_t length = 0;
    U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(out), length, code);
    return length;
}

// The mode together with, in single-byte mode, the Windows code page whose
// characters the bytes stand for on the screen (the rules ignore which one).
struct TextEncoding {
    int codePage = 1252; // kUtf8CodePage for UTF-8

    TextMode Mode() const;
    // "utf-8" or "windows-NNNN".
    std::string Name() const;
    bool operator==(const TextEncoding&) const = default;
};

// The number the Windows platform gives UTF-8 among its code pages.
inline constexpr int kUtf8CodePage = 65001;
inline constexpr TextEncoding kUtf8Encoding{kUtf8CodePage};

// "utf-8", "windows-1250" ... "windows-1258" and "windows-874", also spelt
// "utf8", "cp1252", "windows1252" and in any case; nothing for another name.
std::optional<TextEncoding> EncodingNamed(std::string_view name);
// The message for a name EncodingNamed does not know.
std::string UnknownEncodingMessage(std::string_view name);

// The ANSI code page Windows would use for a POSIX locale name such as
// "tr_TR.ISO-8859-9" or "sr_RS@latin": 1250, 1251, 1253 to 1258 or 874 for the
// languages written with those scripts, 1252 for all others, C and POSIX included.
int AnsiCodePageForLocale(std::string_view localeName);
// UTF-8 when the locale's character set is UTF-8 ("de_DE.UTF-8", "C.utf8"),
// else its ANSI code page.
TextEncoding EncodingForLocale(std::string_view localeName);

// The locale that decides the character type: LC_ALL, else LC_CTYPE, else LANG.
std::string UserCtypeLocaleName();
// The encoding of that locale, read from the environment now.
TextEncoding UserEncoding();

} // namespace tarvolin
