// Between text with line breaks and lists of lines. A line break is CR LF, a
// lone CR or a lone LF; a break at the very end starts no further line.
#pragma once

#include "LineRoutines.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarvolin {

inline constexpr std::string_view kCrLf = "\r\n";

TLineList SplitLines(std::string_view text);

// Every line followed by lineEnd.
std::string JoinLines(const TLineList& lines, std::string_view lineEnd = kCrLf);

// Every CR LF, lone CR and lone LF becomes CR LF; all other bytes stay.
std::string NormalizeLineBreaks(std::string_view text);

// Whether every line break in text is a CR LF.
bool AllBreaksCrLf(std::string_view text);

// The lines of text joined again, each followed by CR LF: JoinLines of
// SplitLines, without the list and, where text has only CR LF breaks, in place.
std::string CrLfLines(std::string text);

// The first CR or LF in [p, end), or end. Sixteen bytes (eight where SSE2 is
// missing) are looked at together: lines are short, and a byte at a time was
// the larger part of reading them.
inline const char* FindLineBreak(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int found =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)));
        if (found)
            return p + std::countr_zero(static_cast<unsigned>(found));
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101'0101'0101'0101;
        constexpr std::uint64_t kHighs = 0x8080'8080'8080'8080;
        for (; end - p >= 8; p += 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            // A byte of cr or lf is zero where word holds that break. The lowest
            // byte the test flags is always a zero one (only bytes above a zero
            // byte can be flagged wrongly).
            const std::uint64_t cr = word ^ (kOnes * '\r');
            const std::uint64_t lf = word ^ (kOnes * '\n');
            const std::uint64_t found = (((cr - kOnes) & ~cr) | ((lf - kOnes) & ~lf)) & kHighs;
            if (found)
                return p + std::countr_zero(found) / 8;
        }
    }
    while (p < end && *p != '\r' && *p != '\n')
        ++p;
    return p;
}

// memcpy for the few bytes of a line or a break, inline: a library call for
// each piece of each line cost more than the copying. from and to must not
// overlap.
inline void CopyBytes(char* to, const char* from, std::size_t n) {
    const auto copy = [&](std::size_t k) {
        // Two copies of a fixed size, overlapping, cover every n from k to 2k.
        std::memcpy(to, from, k);
        std::memcpy(to + n - k, from + n - k, k);
    };
    if (n > 32)
        std::memcpy(to, from, n);
    else if (n >= 16)
        copy(16);
    else if (n >= 8)
        copy(8);
    else if (n >= 4)
        copy(4);
    else if (n >= 2)
        copy(2);
    else if (n == 1)
        *to = *from;
}

// How a line ended in its text: no break only for a last line.
enum class LineBreak : std::uint8_t { None, Lf, Cr, CrLf };

inline std::string_view BreakText(LineBreak brk) {
    switch (brk) {
    case LineBreak::Lf:
        return "\n";
    case LineBreak::Cr:
        return "\r";
    case LineBreak::CrLf:
        return kCrLf;
    case LineBreak::None:
        break;
    }
    return {};
}

// Splits text that arrives in pieces, with the same lines as SplitLines on the
// whole: a CR at the end of one piece may be the first half of a CR LF. Each
// line goes to onLine(text) or, where it takes one, onLine(text, LineBreak).
class LineSplitter {
public:
    template <class OnLine> void Feed(std::string_view chunk, OnLine&& onLine) {
        const char* p = chunk.data();
        const char* const end = p + chunk.size();
        if (afterCr_ && p < end) {
            afterCr_ = false;
            const bool crLf = *p == '\n';
            p += crLf;
            DeliverHeld(onLine, crLf ? LineBreak::CrLf : LineBreak::Cr);
        }
        while (p < end) {
            const char* const brk = FindLineBreak(p, end);
            if (brk == end) {
                line_.append(p, end);
                hasLine_ = true;
                return;
            }
            if (*brk == '\r' && brk + 1 == end) {
                // Whether an LF follows shows only with the next piece.
                line_.append(p, brk);
                hasLine_ = afterCr_ = true;
                return;
            }
            const LineBreak kind = *brk == '\n'     ? LineBreak::Lf
                                   : brk[1] == '\n' ? LineBreak::CrLf
                                                    : LineBreak::Cr;
            // A line wholly inside the chunk is handed over without a copy.
            if (hasLine_) {
                line_.append(p, brk);
                DeliverHeld(onLine, kind);
            } else {
                Deliver(onLine, std::string_view(p, static_cast<std::size_t>(brk - p)), kind);
            }
            p = brk + (kind == LineBreak::CrLf ? 2 : 1);
        }
    }

    // Delivers the last line when the text did not end with a break.
    template <class OnLine> void Finish(OnLine&& onLine) {
        if (hasLine_)
            DeliverHeld(onLine, afterCr_ ? LineBreak::Cr : LineBreak::None);
        afterCr_ = false;
    }

private:
    template <class OnLine>
    static void Deliver(OnLine& onLine, std::string_view text, LineBreak brk) {
        if constexpr (std::is_invocable_v<OnLine&, std::string_view, LineBreak>)
            onLine(text, brk);
        else
            onLine(text);
    }
    template <class OnLine> void DeliverHeld(OnLine& onLine, LineBreak brk) {
        Deliver(onLine, std::string_view(line_), brk);
        line_.clear();
        hasLine_ = false;
    }

    std::string line_;
    bool hasLine_ = false;
    bool afterCr_ = false; // line_ ended with a CR that ended its piece
};

} // namespace tarvolin
