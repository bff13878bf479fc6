// The window's settings as a command: the words a POSIX shell makes of it
// must parse back into options that do what the settings do.
#include "CommandText.h"
#include "CommandLine.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace tarvolin {
namespace {

namespace fs = std::filesystem;

// Checks in three ways how settings become a shell command: by a round trip through a real shell,
// against exact strings, and with values that must be refused. The tables hold setters that fill a
// TProcessOptions, built by shared factories. In the round trip CommandText writes the command, a
// shell splits it with a stub in the program's place, ParseCommandLine reads the words, and
// RunPipeline then compares what both sets of options do to sample lines. PATH and the locale
// variables are changed in this process, so the child shell inherits them.
const TextEncoding kCp1252{1252};
const TextEncoding kCp1251{1251};

// A locale name of each encoding the rows use, for the shell and the parser.
const char* LocaleNameOf(const TextEncoding& encoding) {
    if (encoding == kUtf8Encoding)
        return "C.UTF-8";
    if (encoding == kCp1251)
        return "ru_RU.CP1251";
    // Any encoding not named above ends here too, so a row with a new one needs its own case
    // first.
    return "C"; // windows-1252
}

struct Row {
    std::string name;
    // The encoding in which the row's byte strings are written, while locale is the one the shell
    // runs in. Where they differ, the command must be plain ASCII.
    TextEncoding editor;
    TextEncoding locale;
    std::function<void(TProcessOptions&)> set;
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << row.name;
}

TProcessOptions OptionsOf(const Row& row) {
    TProcessOptions options;
    // The mode follows the editor's encoding, so that the same bytes are cut into characters as
    // the row means them.
    options.textMode = row.editor.Mode();
    row.set(options);
    return options;
}

// Sets the value of one operation and switches it on.
std::function<void(TProcessOptions&)> Affix(std::string text, bool atEnd) {
    // The capture copies the text, because the setter is stored in a table and runs long after the
    // factory's arguments are gone.
    return [=](TProcessOptions& o) {
        o.active[okAffix] = true;
        o.affixText = text;
        o.affixAtEnd = atEnd;
    };
}
std::function<void(TProcessOptions&)> Delete(std::string count, bool fromEnd) {
    return [=](TProcessOptions& o) {
        o.active[okDeleteChars] = true;
        // The count stays text, so that blanks, a sign or a form such as "$A" reach the command
        // exactly as given.
        o.deleteCountText = count;
        o.deleteFromEnd = fromEnd;
    };
}
std::function<void(TProcessOptions&)> Replace(std::string search, std::string with) {
    return [=](TProcessOptions& o) {
        o.active[okReplace] = true;
        o.searchText = search;
        o.replaceText = with;
    };
}
std::function<void(TProcessOptions&)> Field(std::string separator, bool before) {
    return [=](TProcessOptions& o) {
        o.active[okCutAtChar] = true;
        o.cutSeparatorText = separator;
        // Keeping the field before the separator means removing what stands right of it, so the
        // flag passes unchanged.
        o.cutRemoveRight = before;
    };
}
std::function<void(TProcessOptions&)> Drop(std::string text) {
    return [=](TProcessOptions& o) {
        o.active[okDropIfContains] = true;
        o.dropText = text;
    };
}
std::function<void(TProcessOptions&)> Filters(bool alnum, bool strip, bool empty, bool dups) {
    return [=](TProcessOptions& o) {
        o.active[okLineFilters] = true;
        o.keepAlphaNumeric = alnum;
        o.stripWhitespace = strip;
        o.removeEmpty = empty;
        o.removeDuplicates = dups;
    };
}
std::function<void(TProcessOptions&)> Case(TCaseTarget target, bool lower) {
    return [=](TProcessOptions& o) {
        o.active[okConvertCase] = true;
        o.caseTarget = target;
        o.caseLower = lower;
    };
}
// The values set, the operation left off, as when a panel was not touched.
std::function<void(TProcessOptions&)> Off(TOperationKind kind,
                                          std::function<void(TProcessOptions&)> set) {
    // The order matters: set switches its own operation on, so the flag must be cleared
    // afterwards. Off(okAffix, Affix("p", false)) thus leaves the text "p" behind an inactive
    // operation.
    return [=](TProcessOptions& o) {
        set(o);
        o.active[kind] = false;
    };
}
std::function<void(TProcessOptions&)> All(std::vector<std::function<void(TProcessOptions&)>> sets) {
    // The setters run in the given order on one object, so two that write the same fields leave
    // only the later one's values.
    return [=](TProcessOptions& o) {
        for (const auto& set : sets)
            set(o);
    };
}

// Every value holds something a shell or getopt would take for its own.
const std::string kHostile = "it's \"q\" $HOME `id` a\\b\\\\ !! *?[a] ~ #c %s\\n\ttab";

// Each name becomes part of a test name, so it must be unique and made of letters and digits. A
// literal is split where a hex escape would swallow the next letter: "\x85" followed by "b" in one
// literal would read as a longer escape.
std::vector<Row> Rows() {
    const TextEncoding u = kUtf8Encoding;
    const TextEncoding w = kCp1252;
    return {
        {"Nothing", w, w, [](TProcessOptions&) {}},
        {"Prefix", w, w, Affix("> ", false)},
        {"Suffix", w, w, Affix(";", true)},
        {"DeleteStart", w, w, Delete("3", false)},
        {"DeleteEndHexWithSpaces", w, w, Delete("  $A", true)},
        {"DeleteNegative", w, w, Delete("-2", false)},
        {"Replace", w, w, Replace("lorem", "ipsum")},
        {"SearchToDelete", w, w, Replace("x", "")},
        {"FieldAfter", w, w, Field("/", false)},
        {"FieldBeforeFirstCharOnly", w, w, Field("-x", true)},
        {"Drop", w, w, Drop("someword")},
        {"FilterAlnum", w, w, Filters(true, false, false, false)},
        {"FiltersStripEmpty", w, w, Filters(false, true, true, false)},
        {"FiltersAllFour", w, w, Filters(true, true, true, true)},
        {"UpperFirst", w, w, Case(ctFirstLetter, false)},
        {"LowerAll", w, w, Case(ctAllLetters, true)},
        {"UpperLast", w, w, Case(ctLastLetter, false)},
        {"Several", w, w,
         All({Affix("[", false), Replace("a", "b"), Filters(false, false, true, true)})},
        {"AllSeven", w, w,
         All({Affix("x ", true), Delete("1", false), Replace(" - ", "|"), Field("|", true),
              Drop("abc"), Filters(false, true, true, true), Case(ctAllLetters, false)})},
        // Values that change nothing, as Process reads them.
        {"EmptyValuesActNot", w, w,
         All({Affix("", false), Replace("", "with"), Field("", true), Drop(""),
              Filters(false, false, false, false)})},
        {"InactiveValuesStayOut", w, w,
         All({Off(okAffix, Affix("p", false)), Off(okReplace, Replace("a", "b")),
              Off(okLineFilters, Filters(true, true, true, true)), Case(ctFirstLetter, true)})},
        {"HostilePrefix", w, w, Affix(kHostile, false)},
        {"HostileReplace", w, w, Replace("'", kHostile)},
        {"HostileDrop", w, w, Drop("'\\''")},
        {"QuotesOnly", w, w, Replace("''", "'")},
        {"LeadingDashes", w, w, All({Affix("--help", false), Replace("-", "--"), Drop("-x")})},
        {"LeadingDashSeparator", w, w, Field("-", false)},
        {"QuoteSeparator", w, w, Field("'", true)},
        {"TabSeparator", w, w, Field("\t", false)},
        {"ControlBytes", w, w, Replace("\x1b[1m\r", "\x01\x7f")},
        {"LineFeedInside", w, w, Affix("a\n\nb", true)},
        {"SingleByteSameLocale", w, w, Replace("caf\xe9", "\x80\xff'")},
        {"SingleByteUtf8Locale", w, u, Replace("caf\xe9", "\x80\xff'")},
        {"SingleByteOtherCodePage", w, kCp1251, Affix("\xe9t\xe9", false)},
        {"Utf8SameLocale", u, u,
         All({Replace("caf\xc3\xa9", "\xe2\x82\xac 'x'"), Drop("\xc3\xbc")})},
        {"Utf8SingleByteLocale", u, w,
         All({Affix("\xc3\xa9 ", false), Case(ctFirstLetter, false)})},
        {"Utf8SeparatorFirstChar", u, u, Field("\xc3\xa9x", true)},
        {"Utf8SeparatorOtherLocale", u, w, Field("\xe2\x82\xac", false)},
        {"Utf8MalformedAndC1", u, u,
         Replace("\xff", "a\xc2\x85"
                         "b\xe2\x82")},
        {"Utf8DeleteEnd", u, w, Delete("2", true)},
    };
}

// The operations whose values change lines: those the command must carry.
std::array<bool, kOperationCount> Acting(const TProcessOptions& o) {
    // Starts from the switches and only ever turns some off. Deletion and case conversion stay as
    // they are, since neither has an empty value here that means no change.
    auto acting = o.active;
    acting[okAffix] = acting[okAffix] && !o.affixText.empty();
    acting[okReplace] = acting[okReplace] && !o.searchText.empty();
    acting[okCutAtChar] = acting[okCutAtChar] && !o.cutSeparatorText.empty();
    acting[okDropIfContains] = acting[okDropIfContains] && !o.dropText.empty();
    // The filters share one switch, so one of the four flags is enough to keep it on.
    acting[okLineFilters] = acting[okLineFilters] && (o.keepAlphaNumeric || o.stripWhitespace ||
                                                      o.removeEmpty || o.removeDuplicates);
    return acting;
}

// Lines on which each setting of a row shows, its own values among them.
TLineList SampleLines(const TProcessOptions& o) {
    // The empty and blank lines are for the filters, the repeated one for duplicates. Accented
    // words come both as single bytes and as UTF-8, so in UTF-8 mode some lines hold malformed
    // bytes.
    TLineList lines{"",
                    "   ",
                    "abc - xyz",
                    "abc - xyz",
                    "ABC dEf ghI",
                    "a/b/c",
                    " x-y|z ",
                    "lorem a",
                    "caf\xe9",
                    "caf\xc3\xa9 \xc3\xbc",
                    "\xe2\x82\xac 12 \xc3\x89t\xc3\xa9",
                    "someword here",
                    "-x'y'"};
    for (const std::string& value :
         {o.affixText, o.searchText, o.replaceText, o.cutSeparatorText, o.dropText}) {
        lines.push_back(value);
        // With the value in it twice, a line shows whether a replacement reaches every match and
        // which separator a cut uses. For "/" it is "p / q / r".
        lines.push_back("p " + value + " q " + value + " r");
    }
    return lines;
}

// Runs the command under /bin/sh with a tarvolin-cli that prints its
// arguments, each ended by a NUL byte.
class CommandTextTest : public testing::TestWithParam<Row> {
protected:
    static void SetUpTestSuite() {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        stubDir_ =
            fs::temp_directory_path() / ("tarvolin-command-text-" + std::to_string(getpid()));
        fs::create_directories(stubDir_);
        const fs::path stub = stubDir_ / "tarvolin-cli";
        // The shell sees '%s\0', for which printf writes the argument and a NUL. No argument can
        // hold that byte, so blanks and line feeds inside a word stay unambiguous. The temporary
        // stream closes at the end of the statement, which completes the script before it is used.
        std::ofstream(stub) << "#!/bin/sh\nfor a; do printf '%s\\0' \"$a\"; done\n";
        // Without the execute bit the shell could not start the stub.
        fs::permissions(stub, fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        // The stub's folder goes first, so that it is found before an installed program of the
        // same name. The old path stays behind it for the shell's other tools.
        setenv("PATH", (stubDir_.string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    }
    static void TearDownTestSuite() { fs::remove_all(stubDir_); }

    void SetUp() override {
        // With these two gone, LC_ALL, which ShellWords sets, is left to decide the character
        // encoding.
        unsetenv("LC_CTYPE");
        unsetenv("LANG");
    }

    // The words the shell makes of command, with the locale of encoding.
    static std::vector<std::string> ShellWords(const std::string& command,
                                               const TextEncoding& locale) {
        // Must be set before popen, as the child copies the environment at its start. It also
        // stays set after the return, for the Parse call that follows.
        setenv("LC_ALL", LocaleNameOf(locale), 1);
        std::vector<std::string> words;
        FILE* shell = popen(command.c_str(), "r");
        if (!shell)
            return words;
        std::string out;
        char buffer[4096];
        // Appending by length keeps the NUL bytes. Reading to the end before pclose also keeps the
        // stub from blocking on a full pipe.
        while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, shell))
            out.append(buffer, got);
        // A command the shell cannot parse or run ends with a status other than zero and fails
        // here.
        EXPECT_EQ(pclose(shell), 0) << command;
        // Splits at each NUL, so an empty argument is not lost: "--x", NUL, NUL gives the words
        // "--x" and "".
        for (std::size_t start = 0, end; (end = out.find('\0', start)) != std::string::npos;
             start = end + 1)
            words.push_back(out.substr(start, end - start));
        return words;
    }

    // Takes the words by value, as argv needs writable strings. The pointers hold because the
    // vector does not change while they are in use.
    static CommandLine Parse(std::vector<std::string> words) {
        // The stub prints its arguments without its own name, so the program name is put back
        // here.
        std::vector<char*> argv{const_cast<char*>("tarvolin-cli")};
        for (std::string& word : words)
            argv.push_back(word.data());
        // The closing null is part of the array but not of the count: two words make four entries
        // and an argument count of 3.
        argv.push_back(nullptr);
        return ParseCommandLine(static_cast<int>(argv.size() - 1), argv.data());
    }

    static inline fs::path stubDir_;
};

TEST_P(CommandTextTest, IsOneShellLine) {
    const Row& row = GetParam();
    const std::string command = CommandText(OptionsOf(row), row.editor, row.locale);
    // Both checks may share one blank: with nothing set, "tarvolin-cli --crlf" passes each.
    EXPECT_TRUE(command.starts_with("tarvolin-cli ")) << command;
    EXPECT_TRUE(command.ends_with(" --crlf")) << command;
    EXPECT_EQ(command.find_first_of("\r\n"), std::string::npos) << command;
    // The clipboard cannot carry bytes of one encoding into another's terminal.
    if (row.editor != row.locale) {
        // Works whether char is signed or not: a byte from 0x80 up is either negative and fails
        // the first test, or fails the second.
        for (const char c : command)
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << command;
    }
    // Text that the clipboard carries and a terminal shows as it is: no
    // control character, and in UTF-8 no byte outside a character.
    const TextMode mode = row.editor.Mode();
    for (std::size_t i = 0; i < command.size();) {
        const TextChar c = CharAt(mode, command, i);
        if (mode == TextMode::Utf8) {
            EXPECT_NE(c.code, kNoCodePoint) << "at " << i << ": " << command;
        }
        // Covers the C0 controls, DEL and the C1 range. In UTF-8 the bytes C2 85 are one character
        // with code 0x85, so they too must be escaped.
        EXPECT_FALSE(c.code >= 0 && (c.code < 0x20 || (c.code >= 0x7F && c.code < 0xA0)))
            << "at " << i << ": " << command;
        i += c.length;
    }
}

TEST_P(CommandTextTest, ShellWordsParseBackToTheSameSettings) {
    const Row& row = GetParam();
    const TProcessOptions options = OptionsOf(row);
    const std::string command = CommandText(options, row.editor, row.locale);
    const std::vector<std::string> words = ShellWords(command, row.locale);
    // ShellWords returns no words when the shell cannot start, and the comparisons below would
    // then only test defaults.
    ASSERT_FALSE(words.empty()) << command;
    const CommandLine line = Parse(words);
    const TProcessOptions& parsed = line.options;

    EXPECT_EQ(line.lineEnd, "\r\n");
    // The command names the encoding only when it differs from the locale's; otherwise the parser
    // has to get it from the environment.
    EXPECT_EQ(line.encoding, row.editor) << command;
    EXPECT_EQ(parsed.textMode, row.editor.Mode());
    EXPECT_TRUE(line.inputPaths.empty());
    EXPECT_TRUE(line.outputPath.empty());
    // Compared with Acting, not with the switches as set: an operation with an empty value is left
    // out of the command and so comes back off.
    EXPECT_EQ(parsed.active, Acting(options)) << command;

    // The values of an operation that is off do not travel in the command, so they are compared
    // only where it came back on.
    const auto& on = parsed.active;
    if (on[okAffix]) {
        EXPECT_EQ(parsed.affixText, options.affixText);
        EXPECT_EQ(parsed.affixAtEnd, options.affixAtEnd);
    }
    if (on[okDeleteChars]) {
        EXPECT_EQ(parsed.deleteCountText, options.deleteCountText);
        EXPECT_EQ(parsed.deleteFromEnd, options.deleteFromEnd);
    }
    if (on[okReplace]) {
        EXPECT_EQ(parsed.searchText, options.searchText);
        // An empty replacement has no option in the command, so here the parser's default must be
        // empty as well.
        EXPECT_EQ(parsed.replaceText, options.replaceText);
    }
    if (on[okCutAtChar]) {
        // Only the first character of a separator counts: "-x" comes back as "-", and in UTF-8 a
        // two-byte letter comes back whole.
        EXPECT_EQ(parsed.cutSeparatorText, FirstChar(options.cutSeparatorText, row.editor.Mode()));
        EXPECT_EQ(parsed.cutRemoveRight, options.cutRemoveRight);
    }
    if (on[okDropIfContains]) {
        EXPECT_EQ(parsed.dropText, options.dropText);
    }
    if (on[okLineFilters]) {
        EXPECT_EQ(parsed.keepAlphaNumeric, options.keepAlphaNumeric);
        EXPECT_EQ(parsed.stripWhitespace, options.stripWhitespace);
        EXPECT_EQ(parsed.removeEmpty, options.removeEmpty);
        EXPECT_EQ(parsed.removeDuplicates, options.removeDuplicates);
    }
    if (on[okConvertCase]) {
        EXPECT_EQ(parsed.caseTarget, options.caseTarget);
        EXPECT_EQ(parsed.caseLower, options.caseLower);
    }

    // What counts in the end: the same lines come out.
    const TLineList lines = SampleLines(options);
    // The original options still hold what the command dropped, such as the rest of a long
    // separator, and this shows that it had no effect.
    EXPECT_EQ(RunPipeline(lines, parsed).lines, RunPipeline(lines, options).lines) << command;
}

INSTANTIATE_TEST_SUITE_P(Settings, CommandTextTest, testing::ValuesIn(Rows()),
                         [](const testing::TestParamInfo<Row>& info) { return info.param.name; });

// The form of the words, where it is a choice.
struct Spelling {
    const char* name;
    std::function<void(TProcessOptions&)> set;
    TextEncoding editor;
    TextEncoding locale;
    std::string command;
};

class CommandSpellingTest : public testing::TestWithParam<Spelling> {};

TEST_P(CommandSpellingTest, IsSpelledSo) {
    const Spelling& s = GetParam();
    TProcessOptions options;
    options.textMode = s.editor.Mode();
    s.set(options);
    // An exact match, so another quoting that the shell would read the same way still fails and
    // calls for a new expected string.
    EXPECT_EQ(CommandText(options, s.editor, s.locale), s.command);
}

// A quote closes the quoted part, stands escaped and opens it again: 'it'\''s'. Other bytes go
// through printf in octal, where \351 is 0xE9, inside double quotes that keep the output one word.
// Command substitution drops line feeds at its end, so "a\nb" sends \012\142, with the "b"
// shielding the line feed.
INSTANTIATE_TEST_SUITE_P(
    Settings, CommandSpellingTest,
    testing::Values(
        Spelling{"PlainWordsGoBare", All({Delete("-2", true), Case(ctLastLetter, true)}), kCp1252,
                 kCp1252, "tarvolin-cli --delete-end -2 --lower last --crlf"},
        Spelling{"QuoteInSingleQuotes", Affix("it's", false), kCp1252, kCp1252,
                 "tarvolin-cli --prefix 'it'\\''s' --crlf"},
        Spelling{"EmptyReplacementLeftOut", Replace("a b", ""), kCp1252, kCp1252,
                 "tarvolin-cli --search 'a b' --crlf"},
        Spelling{"FiltersInTheirOrder", Filters(true, true, true, true), kCp1252, kCp1252,
                 "tarvolin-cli --keep-alnum --strip --remove-empty --remove-duplicates --crlf"},
        Spelling{"OtherEncodingEscapesHighBytes", Drop("caf\xe9"), kCp1252, kUtf8Encoding,
                 "tarvolin-cli --encoding windows-1252 --drop-containing "
                 "'caf'\"$(printf '\\351')\" --crlf"},
        Spelling{"SameEncodingKeepsThem", Drop("caf\xc3\xa9"), kUtf8Encoding, kUtf8Encoding,
                 "tarvolin-cli --drop-containing 'caf\xc3\xa9' --crlf"},
        Spelling{"LineFeedTakesTheNextByte", Affix("a\nb", true), kCp1252, kCp1252,
                 "tarvolin-cli --suffix 'a'\"$(printf '\\012\\142')\" --crlf"},
        // The applied sort and filter options follow the panels', in stage order.
        Spelling{"StageAfterThePanels",
                 All({Filters(false, true, false, false),
                      [](TProcessOptions& o) {
                          // Set in another order than the expected command shows, so the order is
                          // seen to come from CommandText and not from the setter.
                          o.sortFilter.reverse = true;
                          o.sortFilter.sort = TSortKind::Locale;
                          o.sortFilter.collation = "sv";
                          o.sortFilter.unique = TUniqueKind::First;
                          o.sortFilter.keepMatching = "^a b";
                      }}),
                 kCp1252, kCp1252,
                 "tarvolin-cli --strip --keep-matching '^a b' --unique first --sort locale "
                 "--collation sv --reverse --crlf"}),
    [](const testing::TestParamInfo<Spelling>& info) { return std::string(info.param.name); });

struct Refusal {
    const char* name;
    std::function<void(TProcessOptions&)> set;
    const char* message;
};

class CommandRefusalTest : public testing::TestWithParam<Refusal> {};

TEST_P(CommandRefusalTest, ThrowsNamingTheOption) {
    TProcessOptions options;
    GetParam().set(options);
    try {
        CommandText(options, kCp1252, kCp1252);
        // Reached only if nothing was thrown. An exception of another type passes the handler
        // below and fails the test too.
        FAIL() << "no error";
    } catch (const CommandTextError& error) {
        EXPECT_STREQ(error.what(), GetParam().message);
    }
}

// The length 3 is needed, as a string made from the bare literal would stop at the NUL and hold
// just "a". In "y\n" no byte follows to shield the line feed from command substitution, so it is
// refused, while one inside a text is not.
INSTANTIATE_TEST_SUITE_P(
    Settings, CommandRefusalTest,
    testing::Values(Refusal{"Nul", Drop(std::string("a\0b", 3)),
                            "The value of --drop-containing holds a NUL character, which no "
                            "command line can carry"},
                    Refusal{"TrailingLineFeed", Replace("x", "y\n"),
                            "The value of --replace-with ends with a line feed, which a command "
                            "on one line cannot carry"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// A count Process refuses is refused by the program as well.
TEST(CommandText, BadDeleteCountIsRefusedByTheProgramToo) {
    TProcessOptions options;
    Delete("q1", false)(options);
    const std::string command = CommandText(options, kCp1252, kCp1252);
    // CommandText does not judge the count but passes "q1" on, which leaves the refusal to whoever
    // reads it.
    EXPECT_EQ(command, "tarvolin-cli --delete-start q1 --crlf");
    EXPECT_THROW(RunPipeline(TLineList{"hello"}, options), InvalidIntegerError);
    // Named strings give argv writable storage that outlives the call.
    std::string d = "--delete-start", q = "q1";
    char* argv[] = {const_cast<char*>("tarvolin-cli"), d.data(), q.data(), nullptr};
    // The refusal comes while the arguments are parsed, before there are lines to process.
    EXPECT_THROW(ParseCommandLine(3, argv), UsageError);
}

} // namespace
} // namespace tarvolin
