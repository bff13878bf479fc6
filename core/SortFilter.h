// The options of the second stage of the engine, which runs after the seven
// operations in a fixed order: substitute, keep/drop matching, duplicates,
// sort, reverse. Every option is off by default; with all of them off the
// stage passes every line through unchanged.
#pragma once

#include "TextMode.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvolin {

// Which occurrences of equal lines the duplicates step keeps.
enum class TUniqueKind {
    None,
    First,    // each line's first occurrence
    Last,     // each line's last occurrence, at that occurrence's place
    Once,     // only lines that occur exactly once
    Repeated, // one copy (the first) of each line that occurs more than once
};

enum class TSortKind {
    None,
    Text,    // code point order (byte order in single-byte mode)
    Locale,  // ICU collation
    Natural, // digit runs by value, other runs as text
    Numeric, // the key's leading number
    Length,  // characters in the key
    Random,  // a shuffle, the same for the same seed and input
};

struct TSortFilterOptions {
    // How lines and patterns are read as characters: the caller's text mode.
    TextMode textMode = TextMode::SingleByte;

    // Perl-compatible regular expressions; a pattern that is set is on, even
    // an empty one.
    std::optional<std::string> substitutePattern;
    // $0 to $9 and ${name} or ${number} insert a group, $$ a dollar sign.
    std::string substituteWith;
    std::optional<std::string> keepMatching;
    std::optional<std::string> dropMatching;

    // Caseless patterns; duplicates and sort keys compared by simple case
    // folding (accents still count in locale order).
    bool ignoreCase = false;
    // Duplicates and sort keys compared without white space at both ends and
    // with every inner run of it as one space.
    bool ignoreSpace = false;

    TUniqueKind unique = TUniqueKind::None;
    // Each distinct line once, as its number of occurrences, a TAB and the
    // line. With a unique kind, that kind picks the occurrence written and
    // which lines are written at all: first (or none) the first occurrence,
    // last the last one at its place, once only lines counted 1, repeated
    // only those counted more than once. A sort that follows sorts these
    // written lines, count and all (numeric sorts by count).
    bool count = false;

    TSortKind sort = TSortKind::None;
    // An ICU locale ID such as "de", "sv" or "zh"; empty: the process locale's
    // (DefaultCollation()).
    std::string collation;
    // The sort key: 0 the whole line; 1 its first field, 2 the second, ...;
    // -1 the last, -2 the one before. A line without that field has an empty key.
    std::int64_t keyField = 0;
    // Empty: fields are separated by runs of white space, leading and trailing
    // white space ignored (as awk splits); otherwise by this exact text.
    std::string keySeparator;
    // For the random sort; without one a seed is drawn.
    std::optional<std::uint64_t> seed;

    // Reverses the sort's order (equal keys still in input order); without a
    // sort, the lines' order.
    bool reverse = false;

    bool AnyActive() const {
        return substitutePattern || keepMatching || dropMatching || unique != TUniqueKind::None ||
               count || sort != TSortKind::None || reverse;
    }
    // Whether the duplicates step runs.
    bool DuplicatesActive() const { return unique != TUniqueKind::None || count; }
    // Whether lines are held until the end for the sort or the reverse.
    bool HoldsLines() const { return sort != TSortKind::None || reverse; }
};

// What the stage did.
struct TSortFilterCounts {
    std::uint64_t linesIn = 0;
    std::uint64_t linesOut = 0;
    std::uint64_t substituteChanged = 0;
    std::uint64_t keepRemoved = 0;
    std::uint64_t dropRemoved = 0;
    // Lines the duplicates step did not write, count's included.
    std::uint64_t uniqueRemoved = 0;
    // Lines written by count, one for each distinct line kept.
    std::uint64_t counted = 0;
    std::uint64_t sorted = 0;
    std::uint64_t reversed = 0;
    // The random sort's seed, given or drawn.
    std::optional<std::uint64_t> seed;
    // Sorted runs handed to the holder of lines beyond the memory budget.
    std::uint64_t spilledRuns = 0;
};

// One line per active step in stage order, such as "substitute changed: 3",
// for --stats and the window's tooltip.
std::vector<std::string> SortFilterStatsLines(const TSortFilterOptions& options,
                                              const TSortFilterCounts& counts);

// The collation for an empty ID: the language and territory of the locale
// that decides collation (LC_ALL, else LC_COLLATE, else LANG), without its
// character set; empty (ICU's root collation) for C, POSIX and C.UTF-8.
std::string DefaultCollation();

} // namespace tarvolin
