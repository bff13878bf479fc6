/*
 * Cuts text at its line breaks and rebuilds it with uniform ones. SplitLines and
 * NormalizeLineBreaks walk the text with the same loop, so they agree on where lines end.
 * CrLfLines pays for a rewritten copy only when AllBreaksCrLf meets another kind of break.
 */
#include "LineText.h"

namespace tarvolin {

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
        // Without this step "a\r\nb" would give an empty line between a and b.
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
    // The extra sixteenth is room for breaks growing from one byte to two; beyond it the string
    // reallocates.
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
    const char* p = text.data();
    const char* const end = p + text.size();
    while ((p = FindLineBreak(p, end)) != end) {
        // An LF found here has no CR before it, since pairs are skipped whole. The end test must
        // precede reading p[1].
        if (*p == '\n' || p + 1 == end || p[1] != '\n')
            return false;
        p += 2;
    }
    return true;
}

std::string CrLfLines(std::string text) {
    if (!AllBreaksCrLf(text))
        text = NormalizeLineBreaks(text);
    // Empty text has no lines, so it stays empty.
    if (!text.empty() && !text.ends_with(kCrLf))
        text.append(kCrLf);
    return text;
}

} // namespace tarvolin
