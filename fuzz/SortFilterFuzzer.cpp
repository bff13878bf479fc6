// The sort and filter stage on random lines and options, for the properties
// its output must have: only the documented changes (each line written is
// its input line, substituted, or a count and that line), the sort a stable
// permutation of what reaches it, ordered by its kind's keys, and the same
// output when lines or distinct lines beyond a tiny budget go through sorted
// runs.
//
// Input: a delimiter byte, then fields separated by it: flags, substitute
// pattern, replacement, keep pattern, drop pattern, key separator; the rest
// is the text, split into lines at LF (at most 250 lines count). Lines go in
// one by one and in batches, with the same output. Flags are
// letters: u UTF-8 mode, i ignore case, s ignore space, S K D switch on the
// three patterns, F L O R the unique kinds, c count, t l n m g r the sort
// kinds (text, locale, natural, numeric, length, random), v reverse, and a
// digit the key field (after '-', counted from the end).
#include "FuzzSupport.h"
#include "SortFilterStage.h"
#include "SortKeys.h"

#include "MemorySortRuns.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace tarvolin;

struct Written {
    std::vector<std::string> lines;
    std::vector<std::uint8_t> tags;
    bool operator==(const Written&) const = default;
};

// With a budget, beyond it through runs kept in memory, read up to readers at
// once; with batch, the lines go in batches of that size.
Written Run(const TSortFilterOptions& options, const std::vector<std::string>& lines,
            std::size_t budget = 0, std::size_t batch = 0, std::size_t readers = SIZE_MAX) {
    Written out;
    MemorySortRunsLog log;
    SortFilterStage stage(options, [&](std::string_view line, std::uint8_t tag) {
        out.lines.emplace_back(line);
        out.tags.push_back(tag);
    });
    if (budget > 0)
        stage.SpillTo(MemorySortRuns::Maker(log, readers), budget);
    if (batch == 0) {
        for (std::size_t i = 0; i < lines.size(); ++i)
            stage.Add(lines[i], i + 1, static_cast<std::uint8_t>(i));
    } else {
        std::vector<std::uint8_t> tags(lines.size());
        std::vector<std::uint64_t> numbers(lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            tags[i] = static_cast<std::uint8_t>(i);
            numbers[i] = i + 1;
        }
        const std::vector<std::string_view> views(lines.begin(), lines.end());
        for (std::size_t at = 0; at < lines.size(); at += batch) {
            const std::size_t n = std::min(batch, lines.size() - at);
            stage.AddBatch(std::span(views).subspan(at, n), std::span(numbers).subspan(at, n),
                           std::span(tags).subspan(at, n));
        }
    }
    stage.Finish();
    FUZZ_CHECK(stage.Counts().linesIn == lines.size());
    FUZZ_CHECK(stage.Counts().linesOut == out.lines.size());
    // Runs merged in passes come on top of those spilled.
    FUZZ_CHECK(readers == SIZE_MAX ? stage.Counts().spilledRuns == log.runs
                                   : stage.Counts().spilledRuns <= log.runs);
    FUZZ_CHECK(log.mostRead <= readers && !log.misuse);
    return out;
}

// The key the sort orders a line by, made from the public key routines.
std::string SortKey(const TSortFilterOptions& o, std::string_view line, std::size_t position,
                    CollationKeys* collation) {
    std::string scratch;
    const std::string_view field = KeyField(line, o.keyField, o.keySeparator, o.textMode);
    const bool fold = o.ignoreCase && o.sort != TSortKind::Locale && o.sort != TSortKind::Length;
    const std::string_view text = ComparedText(field, o.textMode, fold, o.ignoreSpace, scratch);
    std::string key;
    switch (o.sort) {
    case TSortKind::Text:
        key = text;
        break;
    case TSortKind::Locale:
        collation->Append(text, o.textMode, key);
        break;
    case TSortKind::Natural:
        AppendNaturalKey(text, o.textMode, key);
        break;
    case TSortKind::Numeric:
        AppendNumericKey(text, o.textMode, key);
        break;
    case TSortKind::Length:
        AppendBigEndian(CharCount(text, o.textMode), key);
        break;
    case TSortKind::Random:
        AppendBigEndian(SplitMix64(*o.seed, position), key);
        break;
    case TSortKind::None:
        break;
    }
    return key;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const char delimiter = static_cast<char>(data[0]);

    TSortFilterOptions o;
    o.seed = 1;
    bool negativeKey = false;
    for (const char c : TakeField(rest, delimiter)) {
        switch (c) {
        case 'u':
            o.textMode = TextMode::Utf8;
            break;
        case 'i':
            o.ignoreCase = true;
            break;
        case 's':
            o.ignoreSpace = true;
            break;
        case 'S':
            o.substitutePattern = "";
            break;
        case 'K':
            o.keepMatching = "";
            break;
        case 'D':
            o.dropMatching = "";
            break;
        case 'F':
            o.unique = TUniqueKind::First;
            break;
        case 'L':
            o.unique = TUniqueKind::Last;
            break;
        case 'O':
            o.unique = TUniqueKind::Once;
            break;
        case 'R':
            o.unique = TUniqueKind::Repeated;
            break;
        case 'c':
            o.count = true;
            break;
        case 't':
            o.sort = TSortKind::Text;
            break;
        case 'l':
            o.sort = TSortKind::Locale;
            break;
        case 'n':
            o.sort = TSortKind::Natural;
            break;
        case 'm':
            o.sort = TSortKind::Numeric;
            break;
        case 'g':
            o.sort = TSortKind::Length;
            break;
        case 'r':
            o.sort = TSortKind::Random;
            break;
        case 'v':
            o.reverse = true;
            break;
        case '-':
            negativeKey = true;
            break;
        default:
            if (c >= '0' && c <= '9')
                o.keyField = negativeKey ? -(c - '0') : c - '0';
        }
    }
    const std::string_view substitute = TakeField(rest, delimiter);
    const std::string_view with = TakeField(rest, delimiter);
    const std::string_view keep = TakeField(rest, delimiter);
    const std::string_view drop = TakeField(rest, delimiter);
    o.keySeparator = TakeField(rest, delimiter);
    if (o.substitutePattern)
        o.substitutePattern = substitute;
    o.substituteWith = with;
    if (o.keepMatching)
        o.keepMatching = keep;
    if (o.dropMatching)
        o.dropMatching = drop;
    o.collation = "en";

    std::vector<std::string> lines;
    while (!rest.empty() && lines.size() < 250)
        lines.emplace_back(TakeField(rest, '\n'));

    Written out;
    try {
        out = Run(o, lines);
    } catch (const PatternError&) {
        return 0;
    } catch (const MatchLimitError&) {
        return 0;
    }

    // Each line written is its own input line, substituted, or counted.
    std::shared_ptr<const CompiledPattern> pattern;
    Replacement replacement;
    std::unique_ptr<LineMatcher> matcher;
    if (o.substitutePattern) {
        pattern = std::make_shared<const CompiledPattern>(*o.substitutePattern, o.textMode,
                                                          o.ignoreCase, TPatternPart::Substitute);
        replacement = Replacement(o.substituteWith, *pattern);
        matcher = std::make_unique<LineMatcher>(pattern);
    }
    for (std::size_t i = 0; i < out.lines.size(); ++i) {
        std::string expected = lines[out.tags[i]];
        std::string substituted;
        if (matcher && matcher->Substitute(expected, replacement, substituted, 1))
            expected = substituted;
        std::string_view line = out.lines[i];
        if (o.count) {
            const std::size_t tab = line.find('\t');
            FUZZ_CHECK(tab != std::string_view::npos && tab > 0);
            FUZZ_CHECK(line.substr(0, tab).find_first_not_of("0123456789") ==
                       std::string_view::npos);
            line.remove_prefix(tab + 1);
        }
        FUZZ_CHECK(line == expected);
    }

    // Lines in batches give the same output as one by one.
    FUZZ_CHECK(Run(o, lines, 0, 7) == out);
    FUZZ_CHECK(Run(o, lines, 0, 100) == out);

    // A tiny budget sends lines through sorted runs, the sort's and the
    // duplicates': the same output, also where few runs are read at once.
    if (o.HoldsLines() || o.DuplicatesActive()) {
        FUZZ_CHECK(Run(o, lines, 1) == out);
        FUZZ_CHECK(Run(o, lines, 200) == out);
        FUZZ_CHECK(Run(o, lines, 1, 7, 2) == out);
        FUZZ_CHECK(Run(o, lines, 300, 0, 3) == out);
    }

    // The sort is a permutation of what reaches it, in the order of its keys,
    // equal keys in input order (reversed alone: the other way round).
    if (!o.HoldsLines())
        return 0;
    TSortFilterOptions unsorted = o;
    unsorted.sort = TSortKind::None;
    unsorted.reverse = false;
    const Written before = Run(unsorted, lines);
    FUZZ_CHECK(before.lines.size() == out.lines.size());
    std::map<std::pair<std::string, std::uint8_t>, std::size_t> place;
    for (std::size_t i = 0; i < before.lines.size(); ++i)
        FUZZ_CHECK(place.emplace(std::pair(before.lines[i], before.tags[i]), i).second);
    std::unique_ptr<CollationKeys> collation =
        o.sort == TSortKind::Locale ? std::make_unique<CollationKeys>("en", o.ignoreCase) : nullptr;
    std::size_t last = 0;
    std::string lastKey;
    for (std::size_t i = 0; i < out.lines.size(); ++i) {
        const auto found = place.find(std::pair(out.lines[i], out.tags[i]));
        FUZZ_CHECK(found != place.end());
        const std::size_t position = found->second;
        std::string key = SortKey(o, out.lines[i], position, collation.get());
        if (i > 0) {
            if (o.sort == TSortKind::None) {
                FUZZ_CHECK(position < last);
            } else {
                FUZZ_CHECK(o.reverse ? key <= lastKey : key >= lastKey);
                if (key == lastKey)
                    FUZZ_CHECK(position > last);
            }
        }
        last = position;
        lastKey = std::move(key);
    }
    return 0;
}
