// A table of window settings for the tests of settings carried by commands
// and scripts: every option of the panels and of the sort and filter stage,
// values with spaces, quotes, tabs, a leading dash and bytes from 0x80 up, in
// both text modes, with the locale's encoding equal to the editor's or not.
#pragma once

#include "Pipeline.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace tarvolin::testing_rows {

using Set = std::function<void(TProcessOptions&)>;

// One row of the table: a named change to default options, with the encoding the text is edited in
// and the encoding of the locale it runs under. Streaming a row writes only its name, so a printed
// row does not spill control characters or bytes of another encoding.
struct SettingsRow {
    std::string name;
    // The strings a row sets are written in this encoding, and it alone decides the text mode.
    // Options() does not look at locale, which is there for the test to choose an environment
    // with.
    TextEncoding editor;
    TextEncoding locale;
    // Runs again at each Options() call, on fresh options, so it must not depend on earlier calls.
    Set set;
    // Whether the window's fields can hold every value (no control
    // character but the tab).
    bool inFields = true;

    TProcessOptions Options() const {
        TProcessOptions options;
        // Set first, so that the row's changes start from options already in the right mode.
        options.textMode = editor.Mode();
        set(options);
        // Written after the row's changes, so the stage's mode agrees with the editor's whatever
        // set did to sortFilter.
        options.sortFilter.textMode = editor.Mode();
        return options;
    }
};

inline std::ostream& operator<<(std::ostream& out, const SettingsRow& row) {
    return out << row.name;
}

// A locale of each encoding the rows use.
inline const char* LocaleNameOf(const TextEncoding& encoding) {
    // Covers just the three encodings of the rows: UTF-8, 1251 and, for anything else, "C". A row
    // with a new locale encoding needs its own branch here, or it quietly gets "C".
    if (encoding == kUtf8Encoding)
        return "C.UTF-8";
    if (encoding == TextEncoding{1251})
        return "ru_RU.CP1251";
    return "C"; // windows-1252
}

// Like the other makers below, captures its arguments by copy, since the Set outlives the call
// that made it. It also turns its panel on; the text alone would leave the panel inactive.
inline Set Affix(std::string text, bool atEnd) {
    return [=](TProcessOptions& o) {
        o.active[okAffix] = true;
        o.affixText = text;
        o.affixAtEnd = atEnd;
    };
}
// The count stays text, so that values such as "  $A" and "-2" reach the options exactly as
// written.
inline Set Delete(std::string count, bool fromEnd) {
    return [=](TProcessOptions& o) {
        o.active[okDeleteChars] = true;
        o.deleteCountText = count;
        o.deleteFromEnd = fromEnd;
    };
}
inline Set Replace(std::string search, std::string with) {
    return [=](TProcessOptions& o) {
        o.active[okReplace] = true;
        o.searchText = search;
        o.replaceText = with;
    };
}
// With before true, the text to the right of the separator is the part removed.
inline Set Field(std::string separator, bool before) {
    return [=](TProcessOptions& o) {
        o.active[okCutAtChar] = true;
        o.cutSeparatorText = separator;
        o.cutRemoveRight = before;
    };
}
inline Set Drop(std::string text) {
    return [=](TProcessOptions& o) {
        o.active[okDropIfContains] = true;
        o.dropText = text;
    };
}
// Writes all four switches, so a second Filters in one All replaces the first instead of adding to
// it.
inline Set Filters(bool alnum, bool strip, bool empty, bool dups) {
    return [=](TProcessOptions& o) {
        o.active[okLineFilters] = true;
        o.keepAlphaNumeric = alnum;
        o.stripWhitespace = strip;
        o.removeEmpty = empty;
        o.removeDuplicates = dups;
    };
}
inline Set Case(TCaseTarget target, bool lower) {
    return [=](TProcessOptions& o) {
        o.active[okConvertCase] = true;
        o.caseTarget = target;
        o.caseLower = lower;
    };
}
// Changes the sort and filter options only and sets no active flag. The text mode can be left out,
// as Options() fills it in.
inline Set Stage(std::function<void(TSortFilterOptions&)> set) {
    return [=](TProcessOptions& o) { set(o.sortFilter); };
}
// Applies the sets in order to the same options: different panels add up, and where two write the
// same field the later one wins.
inline Set All(std::vector<Set> sets) {
    return [=](TProcessOptions& o) {
        for (const auto& set : sets)
            set(o);
    };
}

// Something a shell or an option reader would take for its own.
inline const std::string kHostile = "it's \"q\" $HOME `id` a\\b !! *?[a] ~ #c %s\\n\ttab";

// Builds the table anew at each call. High bytes are spelled as escapes, so they do not depend on
// the encoding of this source: "\xe9" is one letter in a windows-1252 row, and the same letter is
// "\xc3\xa9" in a UTF-8 row.
inline std::vector<SettingsRow> SettingsRows() {
    const TextEncoding u = kUtf8Encoding;
    const TextEncoding w{1252};
    const TextEncoding c{1251};
    return {
        {"Nothing", w, w, [](TProcessOptions&) {}},
        {"AllSevenHostile", w, w,
         All({Affix(kHostile, false), Delete("  $A", true), Replace("'", "it's \"x\""),
              Field("\t", false), Drop("$(id)"), Filters(true, true, true, true),
              Case(ctLastLetter, false)})},
        {"LeadingDashes", w, w,
         All({Affix("--help", true), Delete("-2", false), Replace("-", "--x"), Field("-", true),
              Drop("--"), Filters(false, true, false, true), Case(ctFirstLetter, true)})},
        {"SpacesOnly", w, w, All({Affix("  ", false), Replace(" ", "\t\t"), Drop(" ")})},
        {"SingleByteHighBytes", w, w,
         All({Affix("caf\xe9 \x80\xff", false), Replace("\xa0", "\xe4\xf6"), Field("\xa7", true),
              Case(ctAllLetters, true)})},
        {"SingleByteUtf8Locale", w, u,
         All({Affix("\xe9t\xe9 '\xbb'", true), Drop("\x80\x9f\xa0\xff"),
              Stage([](TSortFilterOptions& s) { s.keepMatching = "caf\xe9"; })})},
        {"SingleByteOtherCodePage", c, u,
         All({Replace("\xc0\xc1", "\xff"), Stage([](TSortFilterOptions& s) {
                  s.sort = TSortKind::Locale;
                  s.collation = "ru";
              })})},
        {"Utf8", u, u,
         All({Affix("\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 ", false),
              Replace("caf\xc3\xa9", "'\xc3\xbc'"), Field("\xe2\x86\x92", false),
              Case(ctFirstLetter, false)})},
        {"Utf8SingleByteLocale", u, w,
         All({Drop("\xc3\xbc\xc3\x9f"), Stage([](TSortFilterOptions& s) {
                  s.substitutePattern = "\xc3\xa9(\\w)";
                  // Stored as UTF-8 although the locale is windows-1252. The accented letters and
                  // the euro sign of this row exist in both encodings, so they can be converted
                  // without loss.
                  s.substituteWith = "$1\xe2\x82\xac";
              })})},
        {"StageEveryOption", u, u, Stage([](TSortFilterOptions& s) {
             s.substitutePattern = "(\\w+) '(x)'";
             // Names groups both as $2 and as ${1}, forms that a shell would expand if the text
             // were not quoted.
             s.substituteWith = "$2 ${1} $$ -";
             s.keepMatching = "^\\s*[^#]";
             // The tab here is a real tab byte, while "\\s" in the pattern above stays a backslash
             // and a letter for the pattern to interpret.
             s.dropMatching = "\t| $";
             s.ignoreCase = true;
             s.ignoreSpace = true;
             s.unique = TUniqueKind::Last;
             s.count = true;
             s.sort = TSortKind::Locale;
             s.collation = "sv";
             // A negative number, which begins with a dash as an option does.
             s.keyField = -2;
             // The outer spaces belong to the separator; trimming would turn it into "|".
             s.keySeparator = " | ";
             s.seed = 42;
             s.reverse = true;
         })},
        {"StageNumericByField", w, w, All({Filters(false, true, true, false), Stage([](auto& s) {
                                               s.unique = TUniqueKind::Once;
                                               s.sort = TSortKind::Numeric;
                                               s.keyField = 3;
                                               s.keySeparator = ",";
                                           })})},
        {"StageRandom", w, w, Stage([](TSortFilterOptions& s) {
             s.sort = TSortKind::Random;
             s.seed = 0;
             s.unique = TUniqueKind::Repeated;
         })},
        {"StageNaturalReversed", u, u, All({Affix("-", false), Stage([](TSortFilterOptions& s) {
                                                s.sort = TSortKind::Natural;
                                                s.ignoreCase = true;
                                                s.reverse = true;
                                            })})},
        {"StageLengthAndText", w, w, Stage([](TSortFilterOptions& s) {
             s.sort = TSortKind::Length;
             // A pattern that could be taken for an option of its own.
             s.dropMatching = "-x";
             s.keyField = 1;
         })},
        {"StageTextEmptyPatterns", u, u, Stage([](TSortFilterOptions& s) {
             s.sort = TSortKind::Text;
             s.substitutePattern = "";
             // A lone quote, which has no partner to close it in a script.
             s.substituteWith = "'";
             s.keepMatching = "";
         })},
        {"ControlBytes", w, w, All({Replace("\x1b[1m\r", "\x01\x7f"), Affix("a\n\nb", true)}),
         false},
    };
}

} // namespace tarvolin::testing_rows
