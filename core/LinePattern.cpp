/*
 * Compiles patterns with PCRE2, reads replacement texts into pieces, and runs both over single
 * lines. A compiled pattern is not changed after construction and can be shared, while each
 * matcher owns the match data, limits and JIT stack that a match writes to. All matching passes
 * through MatchAt, which turns PCRE2's result codes into a bool or an exception. It leaves the
 * match's offsets in the match data, where Substitute reads them before its next call overwrites
 * them.
 */
#include "LinePattern.h"

// Must come before pcre2.h: it maps the generic PCRE2 names to the 8-bit library, whose structures
// the header declares by their _8 names.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <new>

namespace tarvolin {

namespace {

std::string ErrorText(int code) {
    PCRE2_UCHAR buffer[256];
    const int length = pcre2_get_error_message(code, buffer, sizeof buffer);
    // A negative length means that PCRE2 has no text for the code or that the text did not fit.
    if (length < 0)
        return "PCRE2 error " + std::to_string(code);
    return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

std::string PatternErrorText(TPatternPart part, const std::string& message, std::size_t offset) {
    return std::string(part == TPatternPart::Replacement ? "invalid replacement"
                                                         : "invalid regular expression") +
           " at offset " + std::to_string(offset) + ": " + message;
}

// The result is not zero-terminated, so its length has to be passed along wherever PCRE2 accepts
// one.
PCRE2_SPTR Subject(std::string_view text) {
    return reinterpret_cast<PCRE2_SPTR>(text.data());
}

} // namespace

// The base class is built first, so message is still whole when PatternErrorText reads it and is
// moved from only afterwards.
PatternError::PatternError(TPatternPart part, std::string message, std::size_t offset)
    : std::runtime_error(PatternErrorText(part, message, offset)), part_(part),
      message_(std::move(message)), offset_(offset) {}

MatchLimitError::MatchLimitError(std::uint64_t lineNumber, std::string_view reason)
    : std::runtime_error("pattern too complex for line " + std::to_string(lineNumber) + ": " +
                         std::string(reason)),
      lineNumber_(lineNumber) {}

CompiledPattern::CompiledPattern(std::string_view pattern, TextMode mode, bool ignoreCase,
                                 TPatternPart part)
    : mode_(mode) {
    std::uint32_t options = 0;
    if (mode == TextMode::Utf8)
        // Malformed bytes may stand in a line; \d, \w and \s follow Unicode
        // as the text mode's classes do.
        options |= PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_UCP;
    if (ignoreCase)
        options |= PCRE2_CASELESS;
    int error = 0;
    PCRE2_SIZE offset = 0;
    // The pattern's length is passed, so a zero byte does not end it. On failure code_ is null, so
    // the throw below leaves nothing to free.
    code_ = pcre2_compile(Subject(pattern), pattern.size(), options, &error, &offset, nullptr);
    if (!code_)
        throw PatternError(part, ErrorText(error), offset);
    // Without JIT (where the platform has none) the interpreter runs, only slower.
    jit_ = pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE) == 0;
}

CompiledPattern::~CompiledPattern() {
    pcre2_code_free(code_);
}

// Group 0, the whole match, is not counted: valid numbers run from 0 up to and including this
// count.
std::uint32_t CompiledPattern::GroupCount() const {
    std::uint32_t count = 0;
    pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &count);
    return count;
}

int CompiledPattern::GroupNumber(std::string_view name) const {
    // PCRE2 takes the name zero-terminated, which a view into the replacement text is not.
    const std::string terminated(name);
    const int number = pcre2_substring_number_from_name(code_, Subject(terminated));
    return number < 0 ? -1 : number;
}

// Literal text gathers in piece until a group closes it: "a$1b" becomes {"a", 1} and {"b", -1}.
// Each fault carries the offset of its $ sign.
Replacement::Replacement(std::string_view text, const CompiledPattern& pattern) {
    const auto fault = [&](std::string message, std::size_t at) {
        return PatternError(TPatternPart::Replacement, std::move(message), at);
    };
    const std::uint32_t groups = pattern.GroupCount();
    Piece piece;
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (c != '$') {
            piece.literal += c;
            ++at;
            continue;
        }
        if (at + 1 == text.size())
            throw fault("a $ at the end (write $$ for a dollar sign)", at);
        const char next = text[at + 1];
        std::size_t group = 0;
        // Right for $$ and for a single digit; the ${ form moves it past the closing brace.
        std::size_t end = at + 2;
        if (next == '$') {
            piece.literal += '$';
            at = end;
            continue;
        }
        if (next >= '0' && next <= '9') {
            group = static_cast<std::size_t>(next - '0');
        } else if (next == '{') {
            const std::size_t close = text.find('}', at + 2);
            if (close == std::string_view::npos)
                throw fault("missing } after ${", at);
            const std::string_view name = text.substr(at + 2, close - at - 2);
            if (name.empty())
                throw fault("an empty group name in ${}", at);
            end = close + 1;
            // A name of digits alone is a number, so "${12}" is group 12. At most five digits
            // reach stoul, which therefore cannot overflow; longer ones get a number that the
            // check after the branches refuses.
            if (name.find_first_not_of("0123456789") == std::string_view::npos) {
                // More digits than any group count has: no such group.
                group = name.size() > 5 ? groups + std::size_t{1}
                                        : static_cast<std::size_t>(std::stoul(std::string(name)));
            } else {
                const int number = pattern.GroupNumber(name);
                if (number < 0)
                    throw fault("the pattern has no group named " + std::string(name) +
                                    " (or several)",
                                at);
                group = static_cast<std::size_t>(number);
            }
        } else {
            throw fault("$ must be followed by a digit, {name} or $", at);
        }
        if (group > groups)
            throw fault("the pattern has no group " + std::to_string(group), at);
        piece.group = static_cast<int>(group);
        pieces_.push_back(std::move(piece));
        piece = Piece{};
        at = end;
    }
    // Text after the last group makes a piece without one. An empty replacement gives no pieces at
    // all, so each match is simply removed.
    if (!piece.literal.empty())
        pieces_.push_back(std::move(piece));
}

LineMatcher::LineMatcher(std::shared_ptr<const CompiledPattern> pattern)
    : pattern_(std::move(pattern)) {
    // Sized from the pattern, so that there is a pair of offsets for every group a replacement may
    // name.
    matchData_ = pcre2_match_data_create_from_pattern(pattern_->Code(), nullptr);
    context_ = pcre2_match_context_create(nullptr);
    jitStack_ = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
    // The PCRE2 free functions accept null, so it does not matter which of the three could not be
    // made.
    if (!matchData_ || !context_ || !jitStack_) {
        // The destructor does not run for a constructor that throws.
        pcre2_jit_stack_free(jitStack_);
        pcre2_match_context_free(context_);
        pcre2_match_data_free(matchData_);
        throw std::bad_alloc();
    }
    // The depth and heap limits act on the interpreter; JIT code is held by the match limit and by
    // the size of its stack.
    pcre2_set_match_limit(context_, kMatchLimit);
    pcre2_set_depth_limit(context_, kMatchLimit);
    pcre2_set_heap_limit(context_, kHeapLimitKiB);
    // With a null callback the last argument is the stack itself. Two matches must not use one
    // stack at the same time, which is why every matcher has its own.
    pcre2_jit_stack_assign(context_, nullptr, jitStack_);
}

LineMatcher::~LineMatcher() {
    pcre2_jit_stack_free(jitStack_);
    pcre2_match_context_free(context_);
    pcre2_match_data_free(matchData_);
}

bool LineMatcher::MatchAt(std::string_view line, std::size_t start, std::uint32_t options,
                          std::uint64_t lineNumber) {
    // The JIT's own entry skips the checks pcre2_match makes on every call,
    // a good part of the time on short lines.
    const int rc = pattern_->Jit() ? pcre2_jit_match(pattern_->Code(), Subject(line), line.size(),
                                                     start, options, matchData_, context_)
                                   : pcre2_match(pattern_->Code(), Subject(line), line.size(),
                                                 start, options, matchData_, context_);
    if (rc >= 0)
        return true;
    // Reaching a limit is not the same as finding no match: it throws, so that a line is not
    // silently taken as unmatched.
    switch (rc) {
    case PCRE2_ERROR_NOMATCH:
        return false;
    case PCRE2_ERROR_MATCHLIMIT:
    case PCRE2_ERROR_DEPTHLIMIT:
    case PCRE2_ERROR_HEAPLIMIT:
    case PCRE2_ERROR_JIT_STACKLIMIT:
    case PCRE2_ERROR_NOMEMORY:
        throw MatchLimitError(lineNumber, ErrorText(rc));
    default:
        throw std::runtime_error("line " + std::to_string(lineNumber) + ": " + ErrorText(rc));
    }
}

bool LineMatcher::Matches(std::string_view line, std::uint64_t lineNumber) {
    return MatchAt(line, 0, 0, lineNumber);
}

// With the pattern x* and the replacement "-", "abc" becomes "-a-b-c-": there is an empty match
// before each character and one at the end, and the characters between are copied when the next
// match is found. The line must not point into out, which is cleared at the first match.
bool LineMatcher::Substitute(std::string_view line, const Replacement& replacement,
                             std::string& out, std::uint64_t lineNumber) {
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(matchData_);
    bool matched = false;
    std::size_t copied = 0; // line[0, copied) is in out
    std::size_t start = 0;
    std::uint32_t options = 0;
    // The end of the line is itself a place to try, for an empty match there or in an empty line.
    while (start <= line.size()) {
        if (!MatchAt(line, start, options, lineNumber)) {
            // With no options set, the search covered the rest of the line, so nothing more can
            // match. At the end of the line there is no character left to step over.
            if (options == 0 || start == line.size())
                break;
            // No other match where the last empty one was: one character on.
            options = 0;
            // A whole character, so that in UTF-8 mode the next search does not start in the
            // middle of one. The skipped text is not lost: copied stays behind, and a later append
            // picks it up.
            start += CharAt(pattern_->Mode(), line, start).length;
            continue;
        }
        const std::size_t begin = ovector[0];
        const std::size_t end = ovector[1];
        if (!matched) {
            out.clear();
            matched = true;
        }
        // \K may put a match's start after its end (only in lookarounds, which
        // PCRE2 refuses by default); such a match replaces nothing.
        if (begin >= copied && begin <= end) {
            out.append(line.substr(copied, begin - copied));
            for (const Replacement::Piece& piece : replacement.Pieces()) {
                out += piece.literal;
                if (piece.group < 0)
                    continue;
                // Offsets come in pairs, start and end, with pair 0 for the whole match: group 2
                // lies at indexes 4 and 5.
                const PCRE2_SIZE from = ovector[2 * piece.group];
                const PCRE2_SIZE to = ovector[2 * piece.group + 1];
                if (from != PCRE2_UNSET && to >= from)
                    out.append(line.substr(from, to - from));
            }
            copied = end;
        }
        // An empty match is followed by a try for a non-empty one at the same place.
        options = end == begin ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
        // Keeps the search from moving backwards should a match end before the place where it
        // began.
        start = std::max(end, start);
    }
    if (!matched)
        return false;
    // The text after the last match, or nothing if that match reached the end.
    out.append(line.substr(copied));
    return true;
}

} // namespace tarvolin
