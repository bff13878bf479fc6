// Perl-compatible regular expressions over lines, through PCRE2. In UTF-8 mode
// a pattern is UTF-8 and matches characters, Unicode's case and classes; bytes
// that are not well-formed UTF-8 may stand in a line and are never part of a
// match. In single-byte mode a pattern matches bytes, with ASCII case.
#pragma once

#include "TextMode.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;
struct pcre2_real_match_context_8;
struct pcre2_real_jit_stack_8;

namespace tarvolin {

// Which text of the options a PatternError is about.
enum class TPatternPart { Substitute, Replacement, KeepMatching, DropMatching };

// A pattern that does not compile, or a replacement that does not fit its
// pattern; raised before any line is looked at.
class PatternError : public std::runtime_error {
public:
    PatternError(TPatternPart part, std::string message, std::size_t offset);
    TPatternPart Part() const { return part_; }
    // PCRE2's message (or the replacement's fault), and the offset in bytes
    // into the text where it lies.
    const std::string& Message() const { return message_; }
    std::size_t Offset() const { return offset_; }

private:
    TPatternPart part_;
    std::string message_;
    std::size_t offset_;
};

// A pattern that needed more than its bounded work on a line, which ends the
// run: what() names the line's number.
class MatchLimitError : public std::runtime_error {
public:
    MatchLimitError(std::uint64_t lineNumber, std::string_view reason);
    std::uint64_t LineNumber() const { return lineNumber_; }

private:
    std::uint64_t lineNumber_;
};

// A compiled pattern, shared by every thread that matches it.
class CompiledPattern {
public:
    // Throws PatternError (with part) when the pattern does not compile.
    CompiledPattern(std::string_view pattern, TextMode mode, bool ignoreCase, TPatternPart part);
    ~CompiledPattern();
    CompiledPattern(const CompiledPattern&) = delete;
    CompiledPattern& operator=(const CompiledPattern&) = delete;

    pcre2_real_code_8* Code() const { return code_; }
    TextMode Mode() const { return mode_; }
    // Whether the pattern was compiled to machine code.
    bool Jit() const { return jit_; }
    std::uint32_t GroupCount() const;
    // The number of the group of that name; -1 for none, and for a name that
    // several groups share.
    int GroupNumber(std::string_view name) const;

private:
    pcre2_real_code_8* code_ = nullptr;
    TextMode mode_;
    bool jit_ = false;
};

// A replacement text read once against its pattern: literal text and groups.
// $0 to $9 insert a group (one digit: "$10" is group 1 and a "0"), ${number}
// and ${name} any group, $$ a dollar sign; every other $ is a fault. A group
// that took no part in the match inserts nothing.
class Replacement {
public:
    Replacement() = default;
    // Throws PatternError (part Replacement) for a fault or a group the
    // pattern does not have.
    Replacement(std::string_view text, const CompiledPattern& pattern);

    struct Piece {
        std::string literal; // written first
        int group = -1;      // then this group, if any
    };
    const std::vector<Piece>& Pieces() const { return pieces_; }

private:
    std::vector<Piece> pieces_;
};

// Matches one compiled pattern against lines on one thread: its own match
// data and bounded work. Make one for each thread from the shared pattern.
class LineMatcher {
public:
    // Each match's work is bounded by PCRE2's match limit (the backtracking
    // steps), its depth and heap limits and a JIT stack of at most 1 MiB.
    static constexpr std::uint32_t kMatchLimit = 10'000'000;
    static constexpr std::uint32_t kHeapLimitKiB = 64 * 1024;

    explicit LineMatcher(std::shared_ptr<const CompiledPattern> pattern);
    ~LineMatcher();
    LineMatcher(const LineMatcher&) = delete;
    LineMatcher& operator=(const LineMatcher&) = delete;

    // Whether the pattern matches somewhere in line. Throws MatchLimitError
    // naming lineNumber when the work passes its bound.
    bool Matches(std::string_view line, std::uint64_t lineNumber);

    // Writes line to out with every non-overlapping match replaced once,
    // from left to right (an empty match next to the previous match counts
    // too, as in Perl). False, and out untouched, when nothing matched.
    bool Substitute(std::string_view line, const Replacement& replacement, std::string& out,
                    std::uint64_t lineNumber);

private:
    // The match at or after start; false for none.
    bool MatchAt(std::string_view line, std::size_t start, std::uint32_t options,
                 std::uint64_t lineNumber);

    std::shared_ptr<const CompiledPattern> pattern_;
    pcre2_real_match_data_8* matchData_ = nullptr;
    pcre2_real_match_context_8* context_ = nullptr;
    pcre2_real_jit_stack_8* jitStack_ = nullptr;
};

} // namespace tarvolin
