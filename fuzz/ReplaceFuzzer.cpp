// ReplaceUntilAbsent against the rule as stated, a plain loop that replaces the
// first occurrence and searches again from the start. Where that loop ends
// within the routine's budget, the results must be equal; where it runs beyond
// it, the routine must give one left-to-right pass instead.
// Input: a delimiter byte, then search, replacement and line separated by it
// (the line is the rest, delimiter bytes included).
#include "FuzzSupport.h"
#include "LineRoutines.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

using tarvolin::ReplaceLengthLimit;
using tarvolin::ReplaceStepLimit;
using tarvolin::TakeField;

// The loop costs steps times length, so the inputs stay short enough for many
// runs a second even where it goes all the way to the budget.
constexpr std::size_t kMaxSearch = 16;
constexpr std::size_t kMaxReplacement = 32;
constexpr std::size_t kMaxLine = 128;

std::optional<std::string> ReplaceByRestarting(std::string line, std::string_view search,
                                               std::string_view replacement) {
    if (search.empty())
        return line;
    // A replacement that holds the search text re-forms it forever.
    if (replacement.find(search) != std::string_view::npos)
        return line.find(search) == std::string::npos ? std::optional(line) : std::nullopt;
    const std::size_t lengthLimit = ReplaceLengthLimit(line.size(), replacement.size());
    std::size_t longest = line.size();
    // Nothing before the last replacement starts an occurrence unless it
    // reaches into the replacement: the search from the start can begin there.
    std::size_t from = 0;
    for (std::size_t steps = 1;; ++steps) {
        const std::size_t at = line.find(search, from);
        if (at == std::string::npos)
            return line;
        line.replace(at, search.size(), replacement);
        from = at >= search.size() ? at - search.size() + 1 : 0;
        longest = std::max(longest, line.size());
        if (steps > ReplaceStepLimit(longest) || line.size() > lengthLimit)
            return std::nullopt;
    }
}

std::string ReplaceEachOnce(std::string_view line, std::string_view search,
                            std::string_view replacement) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = line.find(search, from)) != std::string_view::npos;) {
        out.append(line.substr(from, at - from)).append(replacement);
        from = at + search.size();
    }
    return out.append(line.substr(from));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const auto delimiter = static_cast<char>(data[0]);
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string_view search = TakeField(rest, delimiter).substr(0, kMaxSearch);
    const std::string_view replacement = TakeField(rest, delimiter).substr(0, kMaxReplacement);
    const std::string line(rest.substr(0, kMaxLine));

    const std::string result = tarvolin::ReplaceUntilAbsent(line, search, replacement);
    const std::optional<std::string> byRule = ReplaceByRestarting(line, search, replacement);
    if (byRule) {
        FUZZ_CHECK(result == *byRule);
    } else {
        FUZZ_CHECK(result == ReplaceEachOnce(line, search, replacement));
        FUZZ_CHECK(result == tarvolin::ReplaceOnePass(line, search, replacement));
    }
    return 0;
}
