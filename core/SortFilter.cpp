/*
 * Words the second stage's counts as report lines for the steps that are on, and derives a default
 * collation name from the environment.
 */
#include "SortFilter.h"

#include <cstdlib>
#include <string_view>

namespace tarvolin {

std::vector<std::string> SortFilterStatsLines(const TSortFilterOptions& options,
                                              const TSortFilterCounts& counts) {
    std::vector<std::string> lines;
    const auto add = [&](std::string_view text, std::uint64_t n) {
        lines.push_back(std::string(text) + ": " + std::to_string(n));
    };
    // The test is whether a pattern is set, so an empty one still gets its line, even with a count
    // of 0.
    if (options.substitutePattern)
        add("substitute changed", counts.substituteChanged);
    if (options.keepMatching)
        add("keep-matching removed", counts.keepRemoved);
    if (options.dropMatching)
        add("drop-matching removed", counts.dropRemoved);
    if (options.DuplicatesActive())
        add("unique removed", counts.uniqueRemoved);
    if (options.count)
        add("count wrote", counts.counted);
    if (options.sort != TSortKind::None)
        add("sort sorted", counts.sorted);
    // Tested on the counts, not the options, so a drawn seed is shown too and the shuffle can be
    // repeated.
    if (counts.seed)
        add("sort seed", *counts.seed);
    if (options.reverse)
        add("reverse reversed", counts.reversed);
    return lines;
}

std::string DefaultCollation() {
    std::string_view name = "C";
    for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"})
        if (const char* value = std::getenv(variable); value && *value) {
            // An empty variable counts as unset: with LC_ALL="" and LC_COLLATE=sv_SE.UTF-8, the
            // latter decides.
            name = value;
            break;
        }
    // language[_territory][.codeset][@modifier]
    name = name.substr(0, name.find_first_of(".@"));
    // The cut comes first, so C.UTF-8 is already "C" here, while de_DE.UTF-8 goes on as "de_DE".
    if (name == "C" || name == "POSIX")
        return {};
    return std::string(name);
}

} // namespace tarvolin
