// Character-level rules that the operations apply to one line at a time.
// Searches and comparisons work on bytes: no locale, no case folding. What a
// character is, and what kind, depends on the text mode (TextMode.h); without
// one, a routine works on single-byte characters.
#pragma once

#include "TextMode.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarvolin {

// A line: the bytes of its characters, no line break.
using TLineList = std::vector<std::string>;

// Raised by ReadInteger; what() is the message the user sees.
class InvalidIntegerError : public std::runtime_error {
public:
    explicit InvalidIntegerError(std::string_view text);
};

// Codes 0 to 32 are white space; 127 and everything from 128 up are not.
constexpr bool IsWhite(unsigned char c) {
    return c <= 32;
}
constexpr bool IsAsciiLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
constexpr bool IsAsciiDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
constexpr char AsciiUpperChar(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}
constexpr char AsciiLowerChar(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// What putting a run of bytes in one ASCII case found.
struct AsciiCaseChange {
    bool changed = false;   // a letter was in the other case
    bool highBytes = false; // some byte is from 128 up, which ASCII leaves as it is
};

// Every byte of [p, p + n) in one case, where only A-Z and a-z change: a loop
// the compiler vectorises (bit 5 tells the cases of a letter apart).
template <bool Upper> AsciiCaseChange SetAsciiCase(char* p, std::size_t n) {
    unsigned char changed = 0;
    unsigned char all = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        const auto other =
            static_cast<unsigned char>(static_cast<unsigned char>(c - (Upper ? 'a' : 'A')) < 26);
        changed |= other;
        all |= c;
        p[i] = static_cast<char>(c ^ (other << 5));
    }
    return {changed != 0, all >= 0x80};
}

// Where byte first occurs in text at or after from, as text.find(byte, from)
// says: sixteen bytes at a time, inline, for the same reason as FindText.
inline std::size_t FindByte(std::string_view text, char byte, std::size_t from = 0) {
#if defined(__SSE2__)
    if (from <= text.size() && text.size() - from >= 16 && text.size() - from <= 4096) {
        const __m128i wanted = _mm_set1_epi8(byte);
        const auto firstIn16 = [&](std::size_t at) -> std::size_t {
            const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at)), wanted)));
            return mask ? at + static_cast<std::size_t>(std::countr_zero(mask))
                        : std::string_view::npos;
        };
        std::size_t at = from;
        for (; at + 16 <= text.size(); at += 16)
            if (const std::size_t place = firstIn16(at); place != std::string_view::npos)
                return place;
        // The last sixteen bytes, some seen already, which held none.
        return at < text.size() ? firstIn16(text.size() - 16) : std::string_view::npos;
    }
#endif
    return text.find(byte, from);
}

// Where needle first occurs in text at or after from, as text.find(needle,
// from) says. Lines are short: the places where both the needle's first and
// last bytes stand are found sixteen at a time, inline, where the library's
// search costs a call and its set-up for every line, and again for every
// early match of the first byte.
inline std::size_t FindText(std::string_view text, std::string_view needle, std::size_t from = 0) {
#if defined(__SSE2__)
    const std::size_t n = needle.size();
    if (n >= 2 && from <= text.size() && text.size() - from >= n + 15 &&
        text.size() - from <= 4096) {
        const char* const p = text.data();
        const std::size_t end = text.size() - n + 1; // the places a match may start
        const __m128i first = _mm_set1_epi8(needle[0]);
        const __m128i last = _mm_set1_epi8(needle[n - 1]);
        const auto matchIn16 = [&](std::size_t at) -> std::size_t {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + n - 1));
            for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(
                     _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
                 mask != 0; mask &= mask - 1) {
                const std::size_t place = at + static_cast<std::size_t>(std::countr_zero(mask));
                if (std::memcmp(p + place + 1, needle.data() + 1, n - 2) == 0)
                    return place;
            }
            return std::string_view::npos;
        };
        std::size_t at = from;
        for (; at + 16 <= end; at += 16)
            if (const std::size_t place = matchIn16(at); place != std::string_view::npos)
                return place;
        // The last sixteen places, some seen already, which matched nothing.
        return at < end ? matchIn16(end - 16) : std::string_view::npos;
    }
#endif
    return text.find(needle, from);
}

std::string StripOuterWhite(std::string_view line, TextMode mode = TextMode::SingleByte);

// OuterWhiteStripped for a line that starts and ends in no ASCII white space.
std::string_view UnicodeWhiteStripped(std::string_view line, TextMode mode);

// StripOuterWhite as a part of line. Inline: nearly every line starts and ends
// in ASCII, which is looked at byte by byte.
inline std::string_view OuterWhiteStripped(std::string_view line,
                                           TextMode mode = TextMode::SingleByte) {
    std::size_t first = 0;
    std::size_t last = line.size();
    while (first < last && IsWhite(static_cast<unsigned char>(line[first])))
        ++first;
    while (last > first && IsWhite(static_cast<unsigned char>(line[last - 1])))
        --last;
    const std::string_view rest = line.substr(first, last - first);
    if (mode == TextMode::SingleByte || rest.empty() ||
        (static_cast<unsigned char>(rest.front()) < 0x80 &&
         static_cast<unsigned char>(rest.back()) < 0x80))
        return rest;
    return UnicodeWhiteStripped(rest, mode);
}
// The bytes of white space at the start of line.
std::size_t LeadingWhiteBytes(std::string_view line, TextMode mode);

// True when every character of line is white space (also when it has none).
inline bool IsAllWhite(std::string_view line, TextMode mode = TextMode::SingleByte) {
    // Most lines start with ASCII that is no white space.
    if (!line.empty() && static_cast<unsigned char>(line[0]) - 33u < 0x80u - 33u)
        return false;
    return LeadingWhiteBytes(line, mode) == line.size();
}

// A-Z and a-z only; every other byte stays. The length never changes.
std::string AsciiUpper(std::string line);
std::string AsciiLower(std::string line);
// Every character in upper (lower) case: as AsciiUpper (AsciiLower) in
// single-byte mode, each character by its simple case mapping in UTF-8 mode.
void SetCase(std::string& line, bool upper, TextMode mode);

std::string KeepAlphaNumeric(std::string_view line, TextMode mode = TextMode::SingleByte);
// The same written to kept, which may be where line starts; returns its length.
std::size_t KeepAlphaNumericTo(std::string_view line, char* kept, TextMode mode);

// skip 0: the text before the first separator; skip 1: the text between the
// first and the second. Runs of separators count as one; the line is trimmed
// first. The separator is one character (in UTF-8 mode up to four bytes).
std::string ExtractDelimitedField(std::string_view line, int skip, char separator);
std::string ExtractDelimitedField(std::string_view line, int skip, std::string_view separator,
                                  TextMode mode);
// The same field as a part of line, which a caller may cut down to it in place.
std::string_view DelimitedField(std::string_view line, int skip, std::string_view separator,
                                TextMode mode);

// ReplaceUntilAbsent's budget. The repetition is taken to run away, and the
// result is that of one left-to-right pass instead, only when the line being
// worked on grows beyond ReplaceLengthLimit(n, r) bytes (n the line's length,
// r the replacement's), or when more than ReplaceStepLimit(l) replacements are
// made, l the longest the line has been. Up to kReplaceExactLength the step
// limit grows with the square of the length: a repetition that keeps the
// length may take that many steps and still end ('ba' -> 'ab' sorts the line),
// one that grows or shrinks it takes fewer steps than the bytes it adds or
// removes. So every repetition that ends with no line longer than 64 KiB on
// the way gives the exact result; beyond that the limit grows linearly, so
// that one line costs at most (64 KiB + 64)^2 steps, some seconds.
inline constexpr std::size_t kReplaceExactLength = std::size_t{64} << 10;
std::size_t ReplaceLengthLimit(std::size_t n, std::size_t r);
std::size_t ReplaceStepLimit(std::size_t longest);

// Replaces the first occurrence again and again, each time searching from the
// line's start, until none is left; so occurrences that a replacement forms
// with its neighbours go as well. Ends within the budget above for every input.
std::string ReplaceUntilAbsent(std::string line, std::string_view search,
                               std::string_view replacement);

// ReplaceUntilAbsent for one search text and replacement, with what depends on
// them alone worked out once. It refers to both texts, which must outlive it.
class TextReplacer {
public:
    TextReplacer(std::string_view search, std::string_view replacement);
    std::string operator()(std::string line) const {
        const std::size_t first = Find(line);
        return Replace(std::move(line), first);
    }

    // Where the first occurrence in line starts; npos when there is nothing to replace.
    std::size_t Find(std::string_view line) const {
        return way_ == Way::Unchanged ? std::string_view::npos : FindText(line, search_);
    }
    // The result for a line whose first occurrence starts at first (or none,
    // npos). Where the budget cut the repetition short, and the line got one
    // pass instead, cutShort (if given) is set.
    std::string Replace(std::string line, std::size_t first, bool* cutShort = nullptr) const;
    // Whether every replacement keeps the line's length and none can form an
    // occurrence: then the line may be replaced where it lies.
    bool ReplacesInPlace() const { return way_ == Way::InPlace; }
    void ReplaceInPlace(char* line, std::size_t size, std::size_t first) const;
    // Whether every line with an occurrence comes out different. When not
    // known, only comparing tells.
    bool AlwaysChanges() const {
        return search_ != replacement_ && (search_.size() != replacement_.size() ||
                                           way_ == Way::OnePass || way_ == Way::InPlace);
    }

private:
    enum class Way { Unchanged, OnePass, InPlace, Restarting };
    std::string Restarting(const std::string& line, std::size_t first, bool* cutShort) const;

    std::string_view search_;
    std::string_view replacement_;
    Way way_;
};

// One pass: each occurrence in the line replaced once, the search resuming
// behind the inserted text.
std::string ReplaceOnePass(std::string_view line, std::string_view search,
                           std::string_view replacement);

bool AlreadyInOutput(std::string_view line, const TLineList& list);

// Positions and the count are characters, counted from 1; a start below 1
// counts as 1.
std::string CopyByPosition(std::string_view line, std::int64_t start, std::int64_t count,
                           TextMode mode = TextMode::SingleByte);

// A signed 32-bit integer: leading spaces, an optional sign, then decimal
// digits or hexadecimal ones behind "$", "x", "X", "0x" or "0X".
// Throws InvalidIntegerError for anything else.
std::int32_t ReadInteger(std::string_view text);

} // namespace tarvolin
