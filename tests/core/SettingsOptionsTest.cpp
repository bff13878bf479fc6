// The table of the options that set a run's settings, and the reader of
// option words that the command line and settings scripts share.
#include "SettingsOptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarvolin {
namespace {

// ------------------------------------------------------------ option words

const OptionShape kShapes[] = {
    {"prefix", 'p', true},    {"search", 0, true},  {"strip", 0, false},
    {"stats", 0, false},      {"key", 0, true},     {"key-separator", 0, true},
    {"in-place", 'i', false}, {"help", 'h', false},
};

// One command line and what reading it must give. The row's name becomes part of the test's name,
// so it must be unique in the suite and hold only letters, digits or underscores.
struct WordsCase {
    const char* name;
    std::vector<std::string> words;
    // Each option as "name=value" (or "name" for a switch), each operand as
    // "[operand]", in the order they were met; or the error and its word.
    std::vector<std::string> read;
    // Empty means that reading must succeed. Otherwise it is the whole message, and read lists
    // what was reported before the error was thrown.
    std::string error;
    // Index into words of the word at fault, counted from 0; rows that fail at their first word
    // leave it out.
    std::size_t errorWord = 0;
};

// GoogleTest finds this by argument-dependent lookup and prints a row by its name, where it would
// otherwise dump the struct's bytes.
std::ostream& operator<<(std::ostream& out, const WordsCase& c) {
    return out << c.name;
}

class OptionWordsTest : public testing::TestWithParam<WordsCase> {};

TEST_P(OptionWordsTest, ReadsAsGetoptLongDoes) {
    const WordsCase& c = GetParam();
    // The views borrow the characters of the parameter's strings, which GoogleTest keeps until the
    // test is over.
    const std::vector<std::string_view> words(c.words.begin(), c.words.end());
    std::vector<std::string> read;
    try {
        ReadOptionWords(
            kShapes, words,
            [&](const OptionWord& word) {
                // word.shape is an index into the table handed to ReadOptionWords, so both must be
                // the same table.
                const OptionShape& shape = kShapes[word.shape];
                // The value is written after '=' even when empty, so '--search=' reads as
                // "search=" and stays distinct from a switch.
                read.push_back(std::string(shape.name) +
                               (shape.takesValue ? "=" + std::string(word.value) : ""));
                // False stops the reading: in StopWhenAsked the unknown '--frobnicate' after
                // '--help' raises no error.
                return shape.name != "help";
            },
            [&](std::string_view operand, std::size_t) {
                read.push_back("[" + std::string(operand) + "]");
            });
        EXPECT_EQ(c.error, "") << "no error";
    } catch (const OptionError& e) {
        EXPECT_EQ(e.what(), c.error);
        EXPECT_EQ(e.Word(), c.errorWord);
    }
    // Outside the try block, so that the options and operands reported before an error are checked
    // too: MissingShortValue must still report in-place from '-ip'.
    EXPECT_EQ(read, c.read);
}

// A short switch leaves the rest of its word to be read on: '-ipx' is in-place, then prefix with
// the value 'x'. A long name may be cut short while just one option fits: '--st' fits both strip
// and stats and is refused, but '--key' is an exact name and is taken although key-separator
// starts with it. Messages quote the whole word, as in '--k=1' and '-ip', but an unknown short
// option by its letter alone, '-x' for '-ix'.
INSTANTIATE_TEST_SUITE_P(
    Words, OptionWordsTest,
    testing::Values(
        WordsCase{"LongWithValueAfter", {"--prefix", "> "}, {"prefix=> "}, ""},
        WordsCase{"LongWithEquals", {"--prefix=a=b"}, {"prefix=a=b"}, ""},
        WordsCase{"EmptyValueWithEquals", {"--search="}, {"search="}, ""},
        WordsCase{"ValueMayLookLikeAnOption", {"--search", "--strip"}, {"search=--strip"}, ""},
        WordsCase{"Abbreviated", {"--pre", "x", "--str"}, {"prefix=x", "strip"}, ""},
        WordsCase{"ExactNameBeforeLongerOnes", {"--key", "2"}, {"key=2"}, ""},
        WordsCase{"ShortWithValueAttached", {"-p-x"}, {"prefix=-x"}, ""},
        WordsCase{"ShortWithValueAfter", {"-p", "-"}, {"prefix=-"}, ""},
        WordsCase{"ShortSwitchesTogether", {"-ipx"}, {"in-place", "prefix=x"}, ""},
        WordsCase{"OperandsAnywhere",
                  {"a.txt", "--strip", "-", "b.txt"},
                  {"[a.txt]", "strip", "[-]", "[b.txt]"},
                  ""},
        WordsCase{"DoubleDashEndsOptions", {"--", "--strip", "-p"}, {"[--strip]", "[-p]"}, ""},
        WordsCase{"StopWhenAsked", {"--help", "--frobnicate"}, {"help"}, ""},
        WordsCase{"Ambiguous",
                  {"--strip", "--st"},
                  {"strip"},
                  "option '--st' is ambiguous; possibilities: '--strip' '--stats'",
                  1},
        WordsCase{"AmbiguousWithValue",
                  {"--k=1"},
                  {},
                  "option '--k=1' is ambiguous; possibilities: '--key' '--key-separator'"},
        WordsCase{"Unknown", {"--frobnicate"}, {}, "unrecognised option '--frobnicate'"},
        WordsCase{"EmptyName", {"--=x"}, {}, "unrecognised option '--=x'"},
        WordsCase{"SwitchWithValue", {"--strip=yes"}, {}, "unrecognised option '--strip=yes'"},
        WordsCase{
            "UnknownShort", {"-i", "-ix"}, {"in-place", "in-place"}, "unrecognised option '-x'", 1},
        WordsCase{
            "MissingValue", {"--strip", "--pre"}, {"strip"}, "option '--pre' needs a value", 1},
        WordsCase{"MissingShortValue", {"-ip"}, {"in-place"}, "option '-ip' needs a value"}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ the table

const SettingsOption& Option(std::string_view name) {
    // The result refers to the table's own entry, so it is valid only as long as the table lives.
    // Names must match in full; abbreviations are the business of ReadOptionWords.
    for (const SettingsOption& option : SettingsOptions())
        if (option.shape.name == name)
            return option;
    // A misspelt name in a row fails loudly; CarryCases() calls this too, while the rows are being
    // built.
    throw std::logic_error("no option " + std::string(name));
}

// The options carried, as "--name value" (or "--name").
std::vector<std::string> Carried(const RunSettings& settings) {
    std::vector<std::string> words;
    for (const CarriedOption& carried : CarriedOptions(settings))
        words.push_back("--" + std::string(carried.option->shape.name) +
                        (carried.option->shape.takesValue ? " " + carried.value : ""));
    return words;
}

// Each option with a value it takes: taken and finished, the settings are
// carried by that option with that value, and by nothing else.
struct CarryCase {
    std::vector<std::pair<std::string, std::string>> given;
    std::vector<std::string> carried;
};

class SettingsCarryTest : public testing::TestWithParam<CarryCase> {};

TEST_P(SettingsCarryTest, TakenOptionsCarryTheSettingsBack) {
    SettingsBuilder builder;
    for (const auto& [name, value] : GetParam().given)
        builder.Take(Option(name), value);
    // The argument is the encoding for settings that name none. UTF-8 makes the two bytes of the
    // field-after row one character, which that option requires.
    const RunSettings settings = builder.Finish(kUtf8Encoding);
    EXPECT_EQ(Carried(settings), GetParam().carried);
}

std::vector<CarryCase> CarryCases() {
    std::vector<CarryCase> cases;
    // Every option alone where it acts alone.
    const std::vector<std::pair<std::string, std::string>> alone{
        {"encoding", "windows-1251"},
        {"prefix", "> "},
        {"suffix", ";"},
        {"delete-start", " $A"},
        {"delete-end", "-2"},
        {"search", "a"},
        {"field-before", "/"},
        {"field-after", "\xc3\xa9"},
        {"drop-containing", "x y"},
        {"keep-alnum", ""},
        {"strip", ""},
        {"remove-empty", ""},
        {"remove-duplicates", ""},
        {"upper", "first"},
        {"lower", "last"},
        {"substitute", "(\\w+)"},
        {"keep-matching", ""},
        {"drop-matching", "^#"},
        {"ignore-case", ""},
        {"ignore-space", ""},
        {"unique", "repeated"},
        {"count", ""},
        {"sort", "natural"},
        {"collation", "sv"},
        {"key", "-1"},
        {"key-separator", "\t"},
        {"seed", "18446744073709551615"},
        {"reverse", ""},
        {"crlf", ""},
        {"lf", ""},
    };
    // Values are compared verbatim, so each row gives its value in the spelling that is carried
    // back. Whether it is expected at all comes from the table: key with '-1' gives "--key -1",
    // strip gives "--strip".
    for (const auto& [name, value] : alone) {
        const bool takesValue = Option(name).shape.takesValue;
        cases.push_back({{{name, value}}, {"--" + name + (takesValue ? " " + value : "")}});
    }
    // Those that need another, and the table's order whatever the given one.
    cases.push_back({{{"replace-with", "b"}, {"search", "a"}}, {"--search a", "--replace-with b"}});
    // The dependent option comes first here, which works because Take does not ask for its
    // partner; Finish does, as the WithAlone row shows.
    cases.push_back({{{"with", "$1"}, {"substitute", "(x)"}}, {"--substitute (x)", "--with $1"}});
    cases.push_back({{{"reverse", ""}, {"sort", "length"}, {"unique", "once"}, {"prefix", "p"}},
                     {"--prefix p", "--unique once", "--sort length", "--reverse"}});
    // Values that act on nothing are not carried; an option given again takes
    // its last value.
    cases.push_back({{{"prefix", ""}, {"search", ""}, {"drop-containing", ""}}, {}});
    // The second sort replaces the first, and the seed is kept beside it.
    cases.push_back(
        {{{"sort", "text"}, {"sort", "random"}, {"seed", "1"}}, {"--sort random", "--seed 1"}});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Options, SettingsCarryTest, testing::ValuesIn(CarryCases()));

TEST(SettingsTable, NamesEachOptionOnce) {
    std::vector<std::string_view> names;
    for (const SettingsOption& option : SettingsOptions())
        names.push_back(option.shape.name);
    // adjacent_find compares neighbours alone, so equal names must first be sorted together.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

TEST(SettingsTable, TextModeFollowsTheEncodingNamedElseTheDefault) {
    SettingsBuilder named;
    // The encoding named wins over the code page handed to Finish, and the mode must reach both
    // the options and their sortFilter.
    named.Take(Option("encoding"), "utf8");
    EXPECT_EQ(named.Finish({1252}).options.textMode, TextMode::Utf8);
    EXPECT_EQ(named.Finish({1252}).options.sortFilter.textMode, TextMode::Utf8);
    EXPECT_EQ(SettingsBuilder().Finish({1252}).options.textMode, TextMode::SingleByte);
    EXPECT_EQ(SettingsBuilder().Finish(kUtf8Encoding).options.textMode, TextMode::Utf8);
}

// A later source overrides an earlier one, where one source may not give
// both options of a panel.
TEST(SettingsTable, LaterSourceOverrides) {
    SettingsBuilder builder;
    builder.Take(Option("prefix"), "a");
    builder.Take(Option("upper"), "all");
    // Without this call the suffix would be refused beside the prefix, as in the Pair row below;
    // after it, the later option replaces the other one of its panel.
    builder.StartSource();
    builder.Take(Option("suffix"), "b");
    builder.Take(Option("lower"), "first");
    const RunSettings settings = builder.Finish(kUtf8Encoding);
    EXPECT_EQ(Carried(settings), (std::vector<std::string>{"--suffix b", "--lower first"}));
    // Finish does not end the source: lower was given in the second one, so upper still clashes
    // with it.
    EXPECT_THROW(builder.Take(Option("upper"), "all"), SettingsError);
}

struct ErrorCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> given;
    std::string error;
    // Decides what counts as one character: the two bytes of SeparatorOfTwoBytesInSingleByteMode
    // are two characters under 1252.
    TextEncoding encoding = kUtf8Encoding;
};

std::ostream& operator<<(std::ostream& out, const ErrorCase& c) {
    return out << c.name;
}

class SettingsErrorTest : public testing::TestWithParam<ErrorCase> {};

// Errors name the option; those found in Finish begin with where it was
// given.
TEST_P(SettingsErrorTest, NamesTheOption) {
    const ErrorCase& c = GetParam();
    try {
        // Take and Finish are both inside the try block because each can refuse: a bad choice, key
        // or seed is thrown by Take, while missing partners, patterns and separators are found by
        // Finish.
        SettingsBuilder builder;
        // search alone gets an empty place, so the "here: " of the Pattern row must come from
        // drop-matching, the option at fault.
        for (const auto& [name, value] : c.given)
            builder.Take(Option(name), value, name == "search" ? "" : "here");
        builder.Finish(c.encoding);
        FAIL() << "no error";
    } catch (const SettingsError& e) {
        EXPECT_EQ(e.what(), c.error);
    }
}

// The limits are tried from just outside: 18446744073709551616 is one more than the largest 64-bit
// unsigned number, and 0 lies between the valid keys 1 and -1. Offsets count from 0, so 'a(b'
// fails at 3, its end, where the parenthesis is still open.
INSTANTIATE_TEST_SUITE_P(
    Values, SettingsErrorTest,
    testing::Values(
        ErrorCase{
            "Pair", {{"prefix", "a"}, {"suffix", "b"}}, "--prefix and --suffix cannot be combined"},
        ErrorCase{
            "CaseTarget", {{"upper", "middle"}}, "--upper takes first, all or last, not 'middle'"},
        ErrorCase{"Unique",
                  {{"unique", "all"}},
                  "--unique takes first, last, once or repeated, not 'all'"},
        ErrorCase{"Sort",
                  {{"sort", "Text"}},
                  "--sort takes text, locale, natural, numeric, length or random, not 'Text'"},
        ErrorCase{"KeyZero",
                  {{"key", "0"}},
                  "--key takes a field number such as 1, 2 or -1 (the last), not '0'"},
        ErrorCase{"KeyNotANumber",
                  {{"key", "+1"}},
                  "--key takes a field number such as 1, 2 or -1 (the last), not '+1'"},
        ErrorCase{"SeedNegative",
                  {{"seed", "-1"}},
                  "--seed takes a whole number from 0 to 18446744073709551615, not '-1'"},
        ErrorCase{"SeedTooLarge",
                  {{"seed", "18446744073709551616"}},
                  "--seed takes a whole number from 0 to 18446744073709551615, not "
                  "'18446744073709551616'"},
        ErrorCase{"Encoding",
                  {{"encoding", "latin1"}},
                  "unknown encoding 'latin1': use utf-8 or a Windows single-byte code page "
                  "(windows-1250 ... windows-1258, windows-874)"},
        ErrorCase{
            "ReplaceWithAlone", {{"replace-with", "x"}}, "here: --replace-with needs --search"},
        ErrorCase{"WithAlone", {{"with", "x"}}, "here: --with needs --substitute"},
        ErrorCase{"SeparatorOfTwo",
                  {{"field-after", "ab"}},
                  "here: --field-after takes one character, not 'ab'"},
        ErrorCase{"SeparatorOfTwoBytesInSingleByteMode",
                  {{"field-before", "\xc3\xa9"}},
                  "here: --field-before takes one character, not '\xc3\xa9'",
                  TextEncoding{1252}},
        ErrorCase{"DeleteCount",
                  {{"delete-end", "1.5"}},
                  "here: --delete-end: '1.5' is not a valid integer value"},
        ErrorCase{"Pattern",
                  {{"search", "x"}, {"drop-matching", "a(b"}},
                  "here: --drop-matching: invalid regular expression at offset 3: missing "
                  "closing parenthesis"},
        ErrorCase{"Replacement",
                  {{"substitute", "a"}, {"with", "$2"}},
                  "here: --with: invalid replacement at offset 0: the pattern has no group 2"},
        ErrorCase{"Collation", {{"collation", "qq"}}, "here: --collation: unknown collation 'qq'"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tarvolin
