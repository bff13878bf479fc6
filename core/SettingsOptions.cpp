/*
 * Turns option words into run settings and run settings back into options, with one table serving
 * both directions. ReadOptionWords splits the words by a list of shapes and hands what it finds to
 * callbacks. SettingsBuilder::Take passes a value to its option's take function, which writes into
 * the settings the builder holds, while Choose keeps the two options of a panel apart. Finish
 * belongs after the last Take: it makes the checks that need several options together, such as the
 * text mode that follows from the encoding. CarriedOptions goes the other way, asking each table
 * entry whether the settings need it.
 */
#include "SettingsOptions.h"

#include "SortFilterStage.h"
#include "SortKeys.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace tarvolin {

// ------------------------------------------------------------ option words

namespace {

std::string Quote(std::string_view word) {
    return "'" + std::string(word) + "'";
}

} // namespace

// Goes through the words once, left to right, and reports each find through a callback with the
// index of the word it began in. With a shape for 'p' that takes a value, the words "-p", "x",
// "file" give onOption with value "x" at 0, then onOperand with "file" at 2. An onOption that
// returns false ends the reading at once, leaving later words unread. Bad words throw OptionError,
// by which time the callbacks for earlier words have already run.
void ReadOptionWords(std::span<const OptionShape> shapes, std::span<const std::string_view> words,
                     const std::function<bool(const OptionWord&)>& onOption,
                     const std::function<void(std::string_view, std::size_t)>& onOperand,
                     const std::function<void(std::size_t)>& onOptionsEnd) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = words[i];
        // Tested before the dash cases below, so a lone "-" is an operand, and so is a word such
        // as "--sort" once "--" has gone by.
        if (optionsEnded || word == "-" || !word.starts_with('-')) {
            onOperand(word, i);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            if (onOptionsEnd)
                onOptionsEnd(i);
            continue;
        }
        // Kept apart from i, which next() moves on when the value is a word of its own; reports
        // and errors should point at the option, not at its value.
        const std::size_t at = i;
        // The value of an option that takes one: behind it, or the next word.
        const auto next = [&](std::string_view attached, bool isAttached) -> std::string_view {
            // Decided by the flag and not by whether the text is empty: "--with=" gives an empty
            // value and must not swallow the following word.
            if (isAttached)
                return attached;
            if (i + 1 == words.size())
                throw OptionError("option " + Quote(word) + " needs a value", at);
            // Taken as it stands, even with a leading dash, so "--key -1" works. Moving i here
            // keeps the outer loop from reading the value again as an option.
            return words[++i];
        };
        if (word.starts_with("--")) {
            const std::string_view body = word.substr(2);
            const std::size_t equals = body.find('=');
            // Without '=' equals is npos, and substr then yields the whole body.
            const std::string_view name = body.substr(0, equals);
            std::size_t found = shapes.size();
            std::string candidates;
            int count = 0;
            // An exact name wins at once, even if it also begins other names: "--key" is not
            // ambiguous beside "key-separator". Otherwise a beginning is enough when just one name
            // has it, so "--rev" finds "reverse" while "--keep" fits both "keep-alnum" and
            // "keep-matching". An empty name, as in "--=x", would begin every name, so it skips
            // the loop and ends up unrecognised.
            for (std::size_t s = 0; s < shapes.size() && !name.empty(); ++s) {
                if (shapes[s].name == name) {
                    found = s;
                    count = 1;
                    break;
                }
                if (shapes[s].name.starts_with(name)) {
                    found = s;
                    candidates += " '--" + std::string(shapes[s].name) + "'";
                    ++count;
                }
            }
            if (count > 1)
                throw OptionError(
                    "option " + Quote(word) + " is ambiguous; possibilities:" + candidates, at);
            // The count is tested first because found is still shapes.size() when nothing matched,
            // which is no valid index. A value attached to an option that takes none, as in
            // "--reverse=1", is refused here too.
            if (count == 0 || (equals != std::string_view::npos && !shapes[found].takesValue))
                throw OptionError("unrecognised option " + Quote(word), at);
            const std::string_view value =
                shapes[found].takesValue
                    ? next(equals == std::string_view::npos ? std::string_view()
                                                            : body.substr(equals + 1),
                           equals != std::string_view::npos)
                    : std::string_view();
            if (!onOption({found, value, at}))
                return;
            continue;
        }
        // Several short options may share one word. The first that takes a value claims the rest
        // of the word, or the next word if nothing is left: "-pabc" gives "abc" to p. An '=' has
        // no special meaning here, so "-p=a" gives "=a".
        for (std::size_t c = 1; c < word.size(); ++c) {
            const auto shape =
                std::find_if(shapes.begin(), shapes.end(), [&](const OptionShape& s) {
                    // Options without a short form have 0 here, which must not match a zero
                    // character in the word.
                    return s.shortName != 0 && s.shortName == word[c];
                });
            if (shape == shapes.end())
                throw OptionError("unrecognised option '-" + std::string(1, word[c]) + "'", at);
            const std::size_t index = static_cast<std::size_t>(shape - shapes.begin());
            if (shape->takesValue) {
                const std::string_view value = next(word.substr(c + 1), c + 1 < word.size());
                if (!onOption({index, value, at}))
                    return;
                // What is left of the word was the value, not further letters.
                break;
            }
            if (!onOption({index, {}, at}))
                return;
        }
    }
}

// ------------------------------------------------------------ the table

namespace {

using Carried = std::optional<std::string>;

// No value means the option is not carried at all; an empty string means it is carried, which for
// a plain flag is all there is to say. The value is copied, so a view of a temporary may be
// passed.
Carried When(bool condition, std::string_view value = {}) {
    return condition ? Carried(std::string(value)) : std::nullopt;
}

// The two options of each panel that only one of may set.
constexpr std::array<std::array<std::string_view, 2>, 4> kPairs{{
    {"prefix", "suffix"},
    {"delete-start", "delete-end"},
    {"field-before", "field-after"},
    {"upper", "lower"},
}};

const std::array<std::string_view, 2>* PairOf(std::string_view option) {
    // By reference, since the address returned must be that of the table's entry and not of a copy
    // local to the loop.
    for (const auto& pair : kPairs)
        if (pair[0] == option || pair[1] == option)
            return &pair;
    return nullptr;
}

// The order of these names is tied to the enums, because positions are cast to and from enum
// values. Case targets match directly, so "last" is 2. For the unique and sort kinds 0 means none,
// so the names start at 1 and "last" among the unique kinds is 2. A name moved or inserted here
// must be moved or inserted in its enum as well.
constexpr std::array<std::string_view, 3> kCaseTargets{"first", "all", "last"};
constexpr std::array<std::string_view, 4> kUniqueKinds{"first", "last", "once", "repeated"};
constexpr std::array<std::string_view, 6> kSortKinds{"text",    "locale", "natural",
                                                     "numeric", "length", "random"};

// "a, b or c".
template <std::size_t N> std::string Alternatives(const std::array<std::string_view, N>& names) {
    std::string text;
    for (std::size_t i = 0; i < N; ++i) {
        // Only the last name gets " or ": three names come out as "first, all or last".
        if (i > 0)
            text += i + 1 == N ? " or " : ", ";
        text += names[i];
    }
    return text;
}

// The index of value among names, for an option that takes one of them.
template <std::size_t N>
std::size_t Choice(std::string_view option, const std::array<std::string_view, N>& names,
                   std::string_view value) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == value)
            return i;
    throw SettingsError("--" + std::string(option) + " takes " + Alternatives(names) + ", not " +
                        Quote(value));
}

// The whole text must be the number: "12x", " 12" and "+12" give nothing, and neither does a
// number too large for the type. A minus sign is read for signed types only, so "-1" can be a key
// but not a seed.
template <class Number> std::optional<Number> ReadNumber(std::string_view text) {
    Number number{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return number;
}

TProcessOptions& Options(SettingsBuilder& b) {
    return b.Settings().options;
}
TSortFilterOptions& Stage(SettingsBuilder& b) {
    return b.Settings().options.sortFilter;
}

// The table's functions, one pair of take and carry per option; the
// options of one panel share theirs.

template <bool atEnd> void TakeAffix(SettingsBuilder& b, std::string_view value) {
    // Comes before any setting is touched, so that a conflict with the other option of the panel
    // throws with the first one's settings intact.
    b.Choose(atEnd ? "suffix" : "prefix");
    TProcessOptions& o = Options(b);
    o.active[okAffix] = true;
    o.affixText = value;
    o.affixAtEnd = atEnd;
}
template <bool atEnd> Carried CarryAffix(const RunSettings& s) {
    const TProcessOptions& o = s.options;
    return When(o.active[okAffix] && o.affixAtEnd == atEnd && !o.affixText.empty(), o.affixText);
}

template <bool fromEnd> void TakeDelete(SettingsBuilder& b, std::string_view value) {
    b.Choose(fromEnd ? "delete-end" : "delete-start");
    TProcessOptions& o = Options(b);
    o.active[okDeleteChars] = true;
    // Stored as text and not yet read as a number; Finish does that, when it can name the option
    // and its origin in the message.
    o.deleteCountText = value;
    o.deleteFromEnd = fromEnd;
}
// As it is, so that a count Process refuses is refused by the program too.
template <bool fromEnd> Carried CarryDelete(const RunSettings& s) {
    const TProcessOptions& o = s.options;
    return When(o.active[okDeleteChars] && o.deleteFromEnd == fromEnd, o.deleteCountText);
}

// An empty search text finds nothing to replace.
bool ReplaceActs(const TProcessOptions& o) {
    return o.active[okReplace] && !o.searchText.empty();
}

template <bool before> void TakeField(SettingsBuilder& b, std::string_view value) {
    b.Choose(before ? "field-before" : "field-after");
    TProcessOptions& o = Options(b);
    o.active[okCutAtChar] = true;
    o.cutSeparatorText = value;
    // Keeping the field before the separator means removing what is to its right, hence the same
    // value for both.
    o.cutRemoveRight = before;
}
// The separator is its first character only, as Process reads it.
template <bool before> Carried CarryField(const RunSettings& s) {
    const TProcessOptions& o = s.options;
    const std::string_view separator = FirstChar(o.cutSeparatorText, o.textMode);
    return When(o.active[okCutAtChar] && o.cutRemoveRight == before && !separator.empty(),
                separator);
}

template <bool TProcessOptions::*filter> void TakeFilter(SettingsBuilder& b, std::string_view) {
    TProcessOptions& o = Options(b);
    // The four filters share this one switch, so giving any of them turns the panel on, and
    // CarryFilter needs both the switch and the filter's own flag.
    o.active[okLineFilters] = true;
    o.*filter = true;
}
template <bool TProcessOptions::*filter> Carried CarryFilter(const RunSettings& s) {
    return When(s.options.active[okLineFilters] && s.options.*filter);
}

template <bool lower> void TakeCase(SettingsBuilder& b, std::string_view value) {
    const std::string_view name = lower ? "lower" : "upper";
    b.Choose(name);
    TProcessOptions& o = Options(b);
    o.active[okConvertCase] = true;
    o.caseTarget = static_cast<TCaseTarget>(Choice(name, kCaseTargets, value));
    o.caseLower = lower;
}
template <bool lower> Carried CarryCase(const RunSettings& s) {
    const TProcessOptions& o = s.options;
    // The name is looked up before When is called, whatever the condition, so caseTarget must be a
    // valid index even while case conversion is off.
    return When(o.active[okConvertCase] && o.caseLower == lower,
                kCaseTargets.at(static_cast<std::size_t>(o.caseTarget)));
}

template <std::optional<std::string> TSortFilterOptions::*pattern>
void TakePattern(SettingsBuilder& b, std::string_view value) {
    // Sets the optional even for an empty value, which keeps "given but empty" apart from "not
    // given".
    Stage(b).*pattern = std::string(value);
}
// A pattern that is set is on, even an empty one.
template <std::optional<std::string> TSortFilterOptions::*pattern>
Carried CarryPattern(const RunSettings& s) {
    return s.options.sortFilter.*pattern;
}

template <bool TSortFilterOptions::*flag> void TakeStageFlag(SettingsBuilder& b, std::string_view) {
    Stage(b).*flag = true;
}
template <bool TSortFilterOptions::*flag> Carried CarryStageFlag(const RunSettings& s) {
    return When(s.options.sortFilter.*flag);
}

template <std::string TSortFilterOptions::*text>
void TakeStageText(SettingsBuilder& b, std::string_view value) {
    Stage(b).*text = value;
}
template <std::string TSortFilterOptions::*text> Carried CarryStageText(const RunSettings& s) {
    const std::string& value = s.options.sortFilter.*text;
    // Unlike a pattern, a plain text has no separate "not given" state: empty counts as unset and
    // is not carried.
    return When(!value.empty(), value);
}

// Shared by --crlf and --lf, which are no pair for Choose: when both are given, the later one
// simply wins.
void TakeLineEnd(SettingsBuilder& b, std::string_view end) {
    b.Settings().lineEnd = end;
}

// Each entry holds the shape (name, short letter or 0, whether it takes a value), the function
// that takes a value into the builder and the one that carries it back out of finished settings.
// CarriedOptions lists options in this order. What carry returns should be something take accepts
// and Finish lets through, so change the two together.
const SettingsOption kSettingsOptions[] = {
    {{"encoding", 0, true},
     [](SettingsBuilder& b, std::string_view value) {
         const auto named = EncodingNamed(value);
         if (!named)
             throw SettingsError(UnknownEncodingMessage(value));
         b.Settings().encoding = *named;
     },
     [](const RunSettings& s) { return s.encoding ? Carried(s.encoding->Name()) : std::nullopt; }},
    {{"prefix", 'p', true}, TakeAffix<false>, CarryAffix<false>},
    {{"suffix", 's', true}, TakeAffix<true>, CarryAffix<true>},
    {{"delete-start", 0, true}, TakeDelete<false>, CarryDelete<false>},
    {{"delete-end", 0, true}, TakeDelete<true>, CarryDelete<true>},
    {{"search", 0, true},
     [](SettingsBuilder& b, std::string_view value) {
         Options(b).active[okReplace] = true;
         Options(b).searchText = value;
     },
     [](const RunSettings& s) { return When(ReplaceActs(s.options), s.options.searchText); }},
    {{"replace-with", 0, true},
     [](SettingsBuilder& b, std::string_view value) { Options(b).replaceText = value; },
     [](const RunSettings& s) {
         // Carried only along with --search, since Finish refuses a --replace-with that stands
         // alone. An empty replacement is left out.
         return When(ReplaceActs(s.options) && !s.options.replaceText.empty(),
                     s.options.replaceText);
     }},
    {{"field-before", 0, true}, TakeField<true>, CarryField<true>},
    {{"field-after", 0, true}, TakeField<false>, CarryField<false>},
    {{"drop-containing", 0, true},
     [](SettingsBuilder& b, std::string_view value) {
         Options(b).active[okDropIfContains] = true;
         Options(b).dropText = value;
     },
     [](const RunSettings& s) {
         const TProcessOptions& o = s.options;
         return When(o.active[okDropIfContains] && !o.dropText.empty(), o.dropText);
     }},
    // In the order the filters run, though any order may be given.
    {{"keep-alnum", 0, false},
     TakeFilter<&TProcessOptions::keepAlphaNumeric>,
     CarryFilter<&TProcessOptions::keepAlphaNumeric>},
    {{"strip", 0, false},
     TakeFilter<&TProcessOptions::stripWhitespace>,
     CarryFilter<&TProcessOptions::stripWhitespace>},
    {{"remove-empty", 0, false},
     TakeFilter<&TProcessOptions::removeEmpty>,
     CarryFilter<&TProcessOptions::removeEmpty>},
    {{"remove-duplicates", 0, false},
     TakeFilter<&TProcessOptions::removeDuplicates>,
     CarryFilter<&TProcessOptions::removeDuplicates>},
    {{"upper", 0, true}, TakeCase<false>, CarryCase<false>},
    {{"lower", 0, true}, TakeCase<true>, CarryCase<true>},

    {{"substitute", 0, true},
     TakePattern<&TSortFilterOptions::substitutePattern>,
     CarryPattern<&TSortFilterOptions::substitutePattern>},
    {{"with", 0, true},
     TakeStageText<&TSortFilterOptions::substituteWith>,
     [](const RunSettings& s) {
         const TSortFilterOptions& o = s.options.sortFilter;
         // An empty pattern still counts as set here, in step with CarryPattern, whereas an empty
         // search text does not count for --replace-with.
         return When(o.substitutePattern && !o.substituteWith.empty(), o.substituteWith);
     }},
    {{"keep-matching", 0, true},
     TakePattern<&TSortFilterOptions::keepMatching>,
     CarryPattern<&TSortFilterOptions::keepMatching>},
    {{"drop-matching", 0, true},
     TakePattern<&TSortFilterOptions::dropMatching>,
     CarryPattern<&TSortFilterOptions::dropMatching>},
    {{"ignore-case", 0, false},
     TakeStageFlag<&TSortFilterOptions::ignoreCase>,
     CarryStageFlag<&TSortFilterOptions::ignoreCase>},
    {{"ignore-space", 0, false},
     TakeStageFlag<&TSortFilterOptions::ignoreSpace>,
     CarryStageFlag<&TSortFilterOptions::ignoreSpace>},
    {{"unique", 0, true},
     [](SettingsBuilder& b, std::string_view value) {
         Stage(b).unique = static_cast<TUniqueKind>(1 + Choice("unique", kUniqueKinds, value));
     },
     [](const RunSettings& s) {
         const auto kind = static_cast<std::size_t>(s.options.sortFilter.unique);
         // The inner test is needed although When has the same condition: arguments are evaluated
         // first, and for kind 0 the index kind - 1 would wrap round and make at() throw.
         return When(kind != 0, kind != 0 ? kUniqueKinds.at(kind - 1) : "");
     }},
    {{"count", 0, false},
     TakeStageFlag<&TSortFilterOptions::count>,
     CarryStageFlag<&TSortFilterOptions::count>},
    {{"sort", 0, true},
     [](SettingsBuilder& b, std::string_view value) {
         Stage(b).sort = static_cast<TSortKind>(1 + Choice("sort", kSortKinds, value));
     },
     [](const RunSettings& s) {
         const auto kind = static_cast<std::size_t>(s.options.sortFilter.sort);
         return When(kind != 0, kind != 0 ? kSortKinds.at(kind - 1) : "");
     }},
    {{"collation", 0, true},
     TakeStageText<&TSortFilterOptions::collation>,
     CarryStageText<&TSortFilterOptions::collation>},
    {{"key", 0, true},
     [](SettingsBuilder& b, std::string_view value) {
         const auto field = ReadNumber<std::int64_t>(value);
         // Zero is refused because keyField uses it for "no key", as the carry function below
         // shows.
         if (!field || *field == 0)
             throw SettingsError("--key takes a field number such as 1, 2 or -1 (the last), "
                                 "not " +
                                 Quote(value));
         Stage(b).keyField = *field;
     },
     [](const RunSettings& s) {
         const std::int64_t field = s.options.sortFilter.keyField;
         return When(field != 0, std::to_string(field));
     }},
    {{"key-separator", 0, true},
     TakeStageText<&TSortFilterOptions::keySeparator>,
     CarryStageText<&TSortFilterOptions::keySeparator>},
    {{"seed", 0, true},
     [](SettingsBuilder& b, std::string_view value) {
         const auto seed = ReadNumber<std::uint64_t>(value);
         if (!seed)
             throw SettingsError("--seed takes a whole number from 0 to " +
                                 std::to_string(UINT64_MAX) + ", not " + Quote(value));
         Stage(b).seed = *seed;
     },
     [](const RunSettings& s) {
         const auto& seed = s.options.sortFilter.seed;
         // Tests whether a seed is set, not its value: 0 is a seed like any other and is carried
         // as "0".
         return seed ? Carried(std::to_string(*seed)) : std::nullopt;
     }},
    {{"reverse", 0, false},
     TakeStageFlag<&TSortFilterOptions::reverse>,
     CarryStageFlag<&TSortFilterOptions::reverse>},

    {{"crlf", 0, false},
     [](SettingsBuilder& b, std::string_view) { TakeLineEnd(b, "\r\n"); },
     [](const RunSettings& s) { return When(s.lineEnd == "\r\n"); }},
    {{"lf", 0, false},
     [](SettingsBuilder& b, std::string_view) { TakeLineEnd(b, "\n"); },
     [](const RunSettings& s) { return When(s.lineEnd == "\n"); }},
};

// Names the option that a faulty pattern came from, so that Finish can find its origin. The names
// must match those in the table.
const char* PatternOption(TPatternPart part) {
    switch (part) {
    case TPatternPart::Substitute:
        return "substitute";
    case TPatternPart::Replacement:
        return "with";
    case TPatternPart::KeepMatching:
        return "keep-matching";
    case TPatternPart::DropMatching:
        break;
    }
    return "drop-matching";
}

} // namespace

std::span<const SettingsOption> SettingsOptions() {
    return kSettingsOptions;
}

// Keeps the table's order, so an index that ReadOptionWords reports for this list is also the
// index into SettingsOptions().
std::vector<OptionShape> SettingsOptionShapes() {
    std::vector<OptionShape> shapes;
    for (const SettingsOption& option : kSettingsOptions)
        shapes.push_back(option.shape);
    return shapes;
}

// ------------------------------------------------------------ the builder

void SettingsBuilder::Take(const SettingsOption& option, std::string_view value,
                           std::string origin) {
    // Runs before the origin is stored, so an option whose value is refused does not count as
    // given. When an option is repeated, the last origin replaces the earlier one.
    option.take(*this, value);
    origins_[option.shape.name] = std::move(origin);
}

void SettingsBuilder::Choose(std::string_view option) {
    const auto* pair = PairOf(option);
    if (!pair)
        return;
    const std::string_view other = (*pair)[0] == option ? (*pair)[1] : (*pair)[0];
    // Only the other option of the pair is a conflict. The same one may come again, and its later
    // value overwrites the earlier: "--prefix a --prefix b" leaves "b".
    if (std::find(chosen_.begin(), chosen_.end(), other) != chosen_.end())
        throw SettingsError("--" + std::string((*pair)[0]) + " and --" + std::string((*pair)[1]) +
                            " cannot be combined");
    chosen_.push_back(option);
    // Filed under the pair's first name whichever of the two was given: after --delete-end, the
    // entry "delete-start" holds "delete-end". Finish relies on this to name the option the user
    // wrote.
    given_[(*pair)[0]] = option;
}

void SettingsBuilder::Fail(std::string_view option, const std::string& message) const {
    const auto origin = origins_.find(option);
    // Always throws. The origin goes in front of the message when there is one, and an option with
    // no origin or an empty one gets the message alone.
    throw SettingsError(origin == origins_.end() || origin->second.empty()
                            ? message
                            : origin->second + ": " + message);
}

RunSettings SettingsBuilder::Finish(const TextEncoding& defaultEncoding) const {
    // A copy, so the builder itself stays as it was.
    RunSettings settings = settings_;
    TProcessOptions& o = settings.options;
    // Settled before the checks below, since counting characters and compiling patterns both
    // depend on it. The stage has its own copy of the mode, which must agree.
    o.textMode = settings.encoding.value_or(defaultEncoding).Mode();
    o.sortFilter.textMode = o.textMode;
    // Asks whether the option was taken, not what it holds, so even an empty --with needs
    // --substitute.
    const auto given = [this](std::string_view option) { return origins_.contains(option); };

    if (given("replace-with") && !o.active[okReplace])
        Fail("replace-with", "--replace-with needs --search");
    if (given("with") && !o.sortFilter.substitutePattern)
        Fail("with", "--with needs --substitute");
    // The window uses the first character of its field; here a longer text is
    // more likely a mistake than a wish. What a character is depends on the
    // encoding, which may come after the option.
    if (o.active[okCutAtChar] && CharCount(o.cutSeparatorText, o.textMode) != 1) {
        // Found under the pair's first name, though it may hold "field-after". An empty separator
        // ends up here too, as it has no character at all.
        const std::string_view option = given_.at("field-before");
        Fail(option,
             "--" + std::string(option) + " takes one character, not '" + o.cutSeparatorText + "'");
    }
    // Checked before any line is read, so that a script learns of a bad count
    // even from empty input, and no output file is touched.
    if (o.active[okDeleteChars]) {
        try {
            // Only the exception matters; the number is dropped and the settings keep the text.
            ReadInteger(o.deleteCountText);
        } catch (const InvalidIntegerError& e) {
            const std::string_view option = given_.at("delete-start");
            Fail(option, "--" + std::string(option) + ": " + e.what());
        }
    }
    // Refused before anything runs, with PCRE2's message and the offset.
    try {
        // Built only to see whether the patterns compile, then discarded.
        StagePatterns patterns(o.sortFilter);
    } catch (const PatternError& e) {
        const char* option = PatternOption(e.Part());
        Fail(option, "--" + std::string(option) + ": " + e.what());
    }
    if (!o.sortFilter.collation.empty()) {
        try {
            // Likewise a trial, made only when a collation is named.
            CollationKeys keys(o.sortFilter.collation, o.sortFilter.ignoreCase);
        } catch (const CollationError& e) {
            Fail("collation", std::string("--collation: ") + e.what());
        }
    }
    return settings;
}

// Gives the options that would bring these settings about, in table order, leaving out those whose
// carry returns nothing. Each result points into the static table, so it stays valid after the
// settings are gone, and its value is a string of its own.
std::vector<CarriedOption> CarriedOptions(const RunSettings& settings) {
    std::vector<CarriedOption> carried;
    for (const SettingsOption& option : kSettingsOptions)
        if (auto value = option.carry(settings))
            carried.push_back({&option, std::move(*value)});
    return carried;
}

} // namespace tarvolin
