/*
 * Splits text into lines, joins lines and brings line breaks to CR LF, with CR, LF and CR LF each
 * counting as one break. CrLfLines first checks with AllBreaksCrLf, which only reads, and has
 * NormalizeLineBreaks build a new text just when some break differs.
 */
#include "LineText.h"

namespace tarvolin {

// A break ends a line and does not open another: "a\r\n\nb" gives "a", "" and "b", "a\n" gives
// just "a", and empty text gives no lines.
TLineList SplitLines(std::string_view text) {
    TLineList lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t brk = text.find_first_of("\r\n", start);
        if (brk == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, brk - start));
        start = brk + 1;
        if (text[brk] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
    }
    return lines;
}

std::string JoinLines(const TLineList& lines, std::string_view lineEnd) {
    std::size_t total = 0;
    for (const auto& line : lines)
        total += line.size() + lineEnd.size();
    std::string text;
    text.reserve(total);
    for (const auto& line : lines) {
        text.append(line);
        text.append(lineEnd);
    }
    return text;
}

std::string NormalizeLineBreaks(std::string_view text) {
    std::string out;
    // The extra sixteenth covers LF text whose lines average 16 bytes with their break; for
    // shorter lines the string grows.
    out.reserve(text.size() + text.size() / 16);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t brk = text.find_first_of("\r\n", start);
        if (brk == std::string_view::npos) {
            out.append(text.substr(start));
            break;
        }
        out.append(text.substr(start, brk - start));
        out.append(kCrLf);
        start = brk + 1;
        if (text[brk] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
    }
    return out;
}

bool AllBreaksCrLf(std::string_view text) {
    // Only CR LF breaks means every LF stands where a CR stood one byte
    // before, and nowhere else: blocks of bytes are compared as masks, with no
    // branch for each line (the window checks texts of hundreds of MB so).
    const char* p = text.data();
    const char* const end = p + text.size();
    bool afterCr = false;
#if defined(__SSE2__)
    constexpr std::ptrdiff_t kBlock = 16, kBlocks = 4;
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    unsigned carry = 0; // a CR in the last byte before
    while (end - p >= kBlock * kBlocks) {
        unsigned wrong = 0;
        for (std::ptrdiff_t block = 0; block < kBlocks; ++block, p += kBlock) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const auto crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, cr)));
            const auto lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)));
            // Each CR, moved up one bit, must meet an LF: "a\r\nb" has crs 0010, shifted 0100,
            // equal to lfs, so nothing is left. A CR in the last byte falls to the mask and
            // reaches the next block as carry.
            wrong |= (((crs << 1) | carry) ^ lfs) & 0xFFFF;
            carry = crs >> 15;
        }
        if (wrong)
            return false;
    }
    afterCr = carry != 0;
#endif
    for (; p < end; ++p) {
        if ((*p == '\n') != afterCr)
            return false;
        afterCr = *p == '\r';
    }
    // A CR at the very end has no LF after it.
    return !afterCr;
}

std::string CrLfLines(std::string text) {
    if (!AllBreaksCrLf(text))
        text = NormalizeLineBreaks(text);
    // Empty text stays empty instead of becoming one empty line.
    if (!text.empty() && !text.ends_with(kCrLf))
        text.append(kCrLf);
    return text;
}

} // namespace tarvolin
