// Settings saved as a script and read back: the reader must take from a
// script exactly the words /bin/sh gives tarvolin-cli, and refuse what it
// cannot read so, naming the line.
#include "SettingsScript.h"
#include "CommandText.h"
#include "SettingsRows.h"
#include "tarvolin/Version.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tarvolin {
namespace {

namespace fs = std::filesystem;
using testing_rows::LocaleNameOf;
using testing_rows::SettingsRow;

// The options that carry settings, as "--name value" (or "--name").
std::vector<std::string> Carried(const RunSettings& settings) {
    std::vector<std::string> words;
    // Switches come without a value. The lists are compared in the order CarriedOptions gives, not
    // the order in which the options were taken.
    for (const CarriedOption& carried : CarriedOptions(settings))
        words.push_back("--" + std::string(carried.option->shape.name) +
                        (carried.option->shape.takesValue ? " " + carried.value : ""));
    return words;
}

// Runs scripts under /bin/sh with a tarvolin-cli that prints its arguments,
// each ended by a NUL byte.
class ShellTest {
public:
    // The folder is named after the process, so test programs running side by side do not share
    // it. Within one process two objects at a time would: the first destroyed removes the folder
    // of the other.
    ShellTest() {
        dir_ = fs::temp_directory_path() / ("tarvolin-settings-script-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        const fs::path stub = dir_ / "tarvolin-cli";
        // The stub loops over its arguments and prints each unchanged before a NUL. An argument
        // may hold spaces and line breaks but never a NUL, so the words can be told apart again.
        // The temporary stream is closed at the end of the statement, before the file is run.
        std::ofstream(stub) << "#!/bin/sh\nfor a; do printf '%s\\0' \"$a\"; done\n";
        // The shell runs the stub as a program, which needs the execute bit that a newly written
        // file lacks.
        fs::permissions(stub, fs::perms::owner_all);
    }
    ~ShellTest() { fs::remove_all(dir_); }

    // The words the script gives tarvolin-cli, run in the stub's folder with
    // two arguments of its own (left out where "$@" passes them on) in the
    // locale of encoding.
    std::vector<std::string> Words(const std::string& script, const TextEncoding& locale) {
        std::ofstream(dir_ / "script.sh", std::ios::binary) << script;
        // The folder leads PATH, so that plain tarvolin-cli finds the stub, and is also the
        // current one, for scripts that say ./tarvolin-cli. It stands in single quotes and so must
        // not contain one itself. The space in 'two 2' shows whether the script passes its
        // arguments on unsplit.
        const std::string command = "cd '" + dir_.string() + "' && PATH='" + dir_.string() +
                                    "':\"$PATH\" LC_ALL=" + LocaleNameOf(locale) + " /bin/sh '" +
                                    (dir_ / "script.sh").string() + "' one 'two 2'";
        std::vector<std::string> words;
        // popen captures standard output alone; what the shell complains about goes to the test's
        // own error stream. If the pipe cannot be opened the result is empty.
        FILE* shell = popen(command.c_str(), "r");
        if (!shell)
            return words;
        std::string out;
        char buffer[4096];
        while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, shell))
            out.append(buffer, got);
        // Closing waits for the shell and gives its status; a script that fails is reported, but
        // its words are still returned.
        EXPECT_EQ(pclose(shell), 0) << script;
        // Each NUL ends one word: "--strip", NUL, "one", NUL gives the first word from 0 to 7 and
        // the second from 8 to 11. Two NULs in a row give an empty word, so arguments such as ''
        // are kept.
        for (std::size_t start = 0, end; (end = out.find('\0', start)) != std::string::npos;
             start = end + 1)
            words.push_back(out.substr(start, end - start));
        if (script.find("\"$@\"") == std::string::npos)
            return words;
        // The size is tested first because size() - 2 would wrap round on a shorter list.
        EXPECT_TRUE(words.size() >= 2 && words[words.size() - 2] == "one" &&
                    words.back() == "two 2")
            << "the script's own arguments go last";
        // The expectation above does not stop the function, so the size is tested again before the
        // two extra words are removed.
        if (words.size() >= 2)
            words.resize(words.size() - 2);
        return words;
    }

    // The settings those words give, read as the command line reads them.
    static RunSettings FromWords(const std::vector<std::string>& words,
                                 const TextEncoding& locale) {
        const std::vector<std::string_view> views(words.begin(), words.end());
        SettingsBuilder builder;
        // word.shape counts in the list from SettingsOptionShapes(), so that list must have the
        // order of this table.
        const auto options = SettingsOptions();
        // Every word must belong to an option; an operand is reported as a failure, since the
        // script's own arguments were removed by Words.
        ReadOptionWords(
            SettingsOptionShapes(), views,
            [&](const OptionWord& word) {
                builder.Take(options[word.shape], word.value);
                return true;
            },
            [](std::string_view operand, std::size_t) { ADD_FAILURE() << "operand " << operand; });
        // The locale stands in where the words name no --encoding, as it does for
        // ReadSettingsScript.
        return builder.Finish(locale);
    }

private:
    fs::path dir_;
};

class ScriptRoundTripTest : public testing::TestWithParam<SettingsRow> {};

// Save then load gives the settings; load then save gives the script.
TEST_P(ScriptRoundTripTest, ReadsBackToTheSameSettingsAndScript) {
    const SettingsRow& row = GetParam();
    const TProcessOptions options = row.Options();
    const std::string script = SettingsScript(options, row.editor, row.locale);
    const RunSettings read = ReadSettingsScript(script, row.locale);

    EXPECT_EQ(Carried(read), Carried(WindowSettings(options, row.editor, row.locale))) << script;
    // The script names the editor's encoding only where it differs from the locale's, so equal
    // ones come back as no encoding at all. The text mode below must still be the editor's in both
    // cases.
    EXPECT_EQ(read.encoding,
              row.editor == row.locale ? std::nullopt : std::optional<TextEncoding>(row.editor));
    EXPECT_EQ(read.options.textMode, row.editor.Mode());
    EXPECT_EQ(read.lineEnd, "\r\n");
    // Carried passes both sides through the same conversion to option words; comparing the fields
    // with the row's own values finds an error that conversion would hide.
    const TSortFilterOptions& stage = read.options.sortFilter;
    const TSortFilterOptions& given = options.sortFilter;
    EXPECT_EQ(stage.substitutePattern, given.substitutePattern);
    EXPECT_EQ(stage.substituteWith, given.substituteWith);
    EXPECT_EQ(stage.keepMatching, given.keepMatching);
    EXPECT_EQ(stage.dropMatching, given.dropMatching);
    EXPECT_EQ(stage.ignoreCase, given.ignoreCase);
    EXPECT_EQ(stage.ignoreSpace, given.ignoreSpace);
    EXPECT_EQ(stage.unique, given.unique);
    EXPECT_EQ(stage.count, given.count);
    EXPECT_EQ(stage.sort, given.sort);
    EXPECT_EQ(stage.collation, given.collation);
    EXPECT_EQ(stage.keyField, given.keyField);
    EXPECT_EQ(stage.keySeparator, given.keySeparator);
    EXPECT_EQ(stage.seed, given.seed);
    EXPECT_EQ(stage.reverse, given.reverse);

    // Saving what was read must reproduce the script byte for byte, so loading loses nothing that
    // saving writes.
    EXPECT_EQ(SettingsScript(read.options, row.editor, row.locale), script);
}

TEST_P(ScriptRoundTripTest, ShellGivesTheWordsTheReaderReads) {
    const SettingsRow& row = GetParam();
    const std::string script = SettingsScript(row.Options(), row.editor, row.locale);
    ShellTest shell;
    // The shell and the reader take the same script by separate ways, and both results are
    // compared as options. A word that the reader splits or unquotes otherwise than /bin/sh shows
    // here.
    const RunSettings fromShell = ShellTest::FromWords(shell.Words(script, row.locale), row.locale);
    EXPECT_EQ(Carried(fromShell), Carried(ReadSettingsScript(script, row.locale))) << script;
}

INSTANTIATE_TEST_SUITE_P(Settings, ScriptRoundTripTest,
                         testing::ValuesIn(testing_rows::SettingsRows()),
                         [](const auto& info) { return info.param.name; });

TEST(SettingsScript, IsSpelledSo) {
    TProcessOptions options;
    // The combined changes are applied to options by the call at the end; settings left at their
    // defaults must add no line to the script.
    testing_rows::All({testing_rows::Affix("it's", false), testing_rows::Filters(0, 1, 0, 0),
                       testing_rows::Stage([](TSortFilterOptions& s) {
                           s.sort = TSortKind::Natural;
                           s.reverse = true;
                       })})(options);
    // The quote in it's cannot stand within single quotes, so the script closes them, writes \'
    // and opens them again: 'it'\''s'. 1252 differs from the UTF-8 locale and is therefore named.
    // The version comes from kVersion, so a new one leaves the expected text right.
    EXPECT_EQ(SettingsScript(options, {1252}, kUtf8Encoding),
              "#!/bin/sh\n"
              "# Tarvolin settings for tarvolin-cli " +
                  std::string(kVersion) +
                  ": does to the lines of the files\n"
                  "# named after the script (or of standard input) what Process and Apply\n"
                  "# do in the window. Run it as \"./SCRIPT list.txt > out.txt\", or with -i\n"
                  "# to replace each file by its result. The window reads the settings back\n"
                  "# with \"Load settings from script...\".\n"
                  "exec tarvolin-cli \\\n"
                  "  --encoding windows-1252 \\\n"
                  "  --prefix 'it'\\''s' \\\n"
                  "  --strip \\\n"
                  "  --sort natural \\\n"
                  "  --reverse \\\n"
                  "  --crlf \\\n"
                  "  \"$@\"\n");
}

// ------------------------------------------------------------ hand edits

struct HandEdit {
    const char* name;
    std::string script;
    // In the table's order with names in full, however the script orders or shortens them.
    std::vector<std::string> carried;
};

std::ostream& operator<<(std::ostream& out, const HandEdit& c) {
    return out << c.name;
}

class ScriptHandEditTest : public testing::TestWithParam<HandEdit> {};

TEST_P(ScriptHandEditTest, ReadsWhatTheShellGives) {
    const HandEdit& edit = GetParam();
    const RunSettings read = ReadSettingsScript(edit.script, kUtf8Encoding);
    EXPECT_EQ(Carried(read), edit.carried);
    // The same expected list is checked against the real shell, so a row cannot demand something
    // that /bin/sh does not do.
    ShellTest shell;
    EXPECT_EQ(Carried(ShellTest::FromWords(shell.Words(edit.script, kUtf8Encoding), kUtf8Encoding)),
              edit.carried);
}

// A backslash before a line break vanishes with it, even within a word, so "--str" and "ip" on two
// lines make --strip. Neighbouring quoted and plain parts form one word: the 'c' right after the
// printf joins its output. Command substitution strips line feeds at its end, which leaves "xy" of
// x, two \012 and y. A # opens a comment only at the start of a word. Empty values for
// --key-separator and --with are taken but not carried.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptHandEditTest,
    testing::Values(
        HandEdit{"ReorderedAbbreviatedAndEquals",
                 "#!/bin/sh\n\n# my weekly clean-up\nexec tarvolin-cli --uniq first \\\n"
                 "     --pre='> ' --str \\\n  \"$@\"\n",
                 {"--prefix > ", "--strip", "--unique first"}},
        HandEdit{"WithoutExecOrArguments", "tarvolin-cli --sort text\n", {"--sort text"}},
        HandEdit{"ProgramByPath",
                 "exec ./tarvolin-cli --lower all \"$@\" # done\n# the end\n",
                 {"--lower all"}},
        HandEdit{
            "DoubleQuotes", "exec tarvolin-cli --suffix \"it's a b\"\n", {"--suffix it's a b"}},
        HandEdit{"BackslashesOutsideQuotes",
                 "exec tarvolin-cli --prefix a\\ b\\'c\\\"\n",
                 {"--prefix a b'c\""}},
        HandEdit{"ContinuationInsideAWord",
                 "exec tarvolin-cli --str\\\nip --key\\\n=2\n",
                 {"--strip", "--key 2"}},
        HandEdit{"LineBreakInsideQuotes",
                 "exec tarvolin-cli --suffix 'a\nb' \\\n  --lf\n",
                 {"--suffix a\nb", "--lf"}},
        HandEdit{"PrintfWithPlainCharacters",
                 "exec tarvolin-cli --search \"$(printf 'a\\011b')\"'c'\n",
                 {"--search a\tbc"}},
        HandEdit{"PrintfDropsTrailingLineFeeds",
                 "exec tarvolin-cli --suffix x\"$(printf '\\012\\012')\"y\n",
                 {"--suffix xy"}},
        HandEdit{"HashInsideAWord", "exec tarvolin-cli --prefix a#b # c\n", {"--prefix a#b"}},
        HandEdit{"EmptyWord",
                 "exec tarvolin-cli --delete-start 0 --key-separator '' \\\n"
                 "  --with '' --substitute x\n",
                 {"--delete-start 0", "--substitute x"}},
        HandEdit{
            "LaterValueWins", "exec tarvolin-cli --sort text --sort=length\n", {"--sort length"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ refusals

struct Refusal {
    const char* name;
    std::string script;
    // The whole message, with the line counted from 1 at the top of the script; the Nothing row
    // has no line to name.
    std::string message;
};

std::ostream& operator<<(std::ostream& out, const Refusal& c) {
    return out << c.name;
}

class ScriptRefusalTest : public testing::TestWithParam<Refusal> {};

TEST_P(ScriptRefusalTest, NamesTheLine) {
    const Refusal& refusal = GetParam();
    try {
        ReadSettingsScript(refusal.script, kUtf8Encoding);
        FAIL() << "no error";
    } catch (const SettingsError& e) {
        // Errors thrown while values are taken and those found in Finish, such as a bad delete
        // count or pattern, must both name a line.
        EXPECT_EQ(e.what(), refusal.message);
    }
}

// A command of several lines, as the window writes them.
std::string Script(const std::string& options) {
    return "#!/bin/sh\n# settings\nexec tarvolin-cli \\\n" + options + "  \"$@\"\n";
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptRefusalTest,
    testing::Values(
        Refusal{"SecondCommand", Script("  --strip \\\n") + "rm -f list.txt\n",
                "line 6: a second command; a settings script holds one command, exec "
                "tarvolin-cli and its options (an empty line or a comment among them ends it)"},
        Refusal{"CommentAmongTheOptions", Script("  --strip \\\n# more\n  --lf \\\n"),
                "line 6: a second command; a settings script holds one command, exec "
                "tarvolin-cli and its options (an empty line or a comment among them ends it)"},
        Refusal{"Semicolon", Script("  --strip; rm x \\\n"),
                "line 4: ';' begins another command; a settings script holds one command"},
        Refusal{"Pipe", Script("  --strip | tee x \\\n"),
                "line 4: '|' begins another command; a settings script holds one command"},
        Refusal{"Backquotes", Script("  --strip \\\n  --prefix `id` \\\n"),
                "line 5: backquotes run a command; a settings script runs tarvolin-cli alone"},
        Refusal{"Variable", Script("  --prefix $HOME \\\n"),
                "line 4: '$HOME' is expanded by the shell; a settings script holds no "
                "variables or commands, only its values in single quotes"},
        Refusal{"CommandSubstitution", Script("  --prefix $(id) \\\n"),
                "line 4: '$(id' is expanded by the shell; a settings script holds no variables "
                "or commands, only its values in single quotes"},
        Refusal{"VariableInDoubleQuotes", Script("  --prefix \"a $HOME\" \\\n"),
                "line 4: '$' has a meaning to the shell inside double quotes; a settings "
                "script quotes its values with single quotes"},
        Refusal{"Redirection", Script("  --strip > out.txt \\\n"),
                "line 4: '>' is a redirection; a settings script leaves them to the command "
                "that runs it"},
        Refusal{"Glob", Script("  --prefix * \\\n"),
                "line 4: '*' has a meaning to the shell; quote it with single quotes"},
        Refusal{"UnknownOption", Script("  --strip \\\n  --frobnicate \\\n"),
                "line 5: unrecognised option '--frobnicate'"},
        Refusal{"OptionOfTheRunNotASetting", Script("  --stats \\\n"),
                "line 4: unrecognised option '--stats'"},
        Refusal{"Ambiguous", Script("  --s \\\n"),
                "line 4: option '--s' is ambiguous; possibilities: '--suffix' '--search' "
                "'--strip' '--substitute' '--sort' '--seed'"},
        Refusal{"MissingValue", "exec tarvolin-cli \\\n  --strip \\\n  --prefix\n",
                "line 3: option '--prefix' needs a value"},
        Refusal{"BadKey", Script("  --sort text \\\n  --key first \\\n"),
                "line 5: --key takes a field number such as 1, 2 or -1 (the last), not 'first'"},
        Refusal{"BadSeed", Script("  --seed 1e5 \\\n"),
                "line 4: --seed takes a whole number from 0 to 18446744073709551615, not "
                "'1e5'"},
        Refusal{"BadDeleteCount", Script("  --strip \\\n  --delete-start 1x \\\n"),
                "line 5: --delete-start: '1x' is not a valid integer value"},
        Refusal{"BadChoice", Script("  --unique best \\\n"),
                "line 4: --unique takes first, last, once or repeated, not 'best'"},
        Refusal{"InvalidPattern", Script("  --strip \\\n  --keep-matching '[a' \\\n"),
                "line 5: --keep-matching: invalid regular expression at offset 2: missing "
                "terminating ] for character class"},
        Refusal{"BothSides", Script("  --prefix a \\\n  --suffix b \\\n"),
                "line 5: --prefix and --suffix cannot be combined"},
        Refusal{"FileName", Script("  --strip list.txt \\\n"),
                "line 4: 'list.txt' is no option; the files to run over are named when the "
                "script runs"},
        Refusal{"DoubleDash", Script("  --strip -- \\\n"),
                "line 4: '--' would make the options given after the script file names; a "
                "settings script leaves it out"},
        Refusal{"ArgumentsInTheMiddle", "exec tarvolin-cli \"$@\" \\\n  --strip\n",
                "line 2: \"$@\" must end the command"},
        Refusal{"ArgumentsInsideAWord", "exec tarvolin-cli --prefix=\"$@\"\n",
                "line 1: \"$@\" must be a word of its own"},
        Refusal{"OtherProgram", "#!/bin/sh\nexec rm -rf / \"$@\"\n",
                "line 2: 'rm' is not tarvolin-cli; a settings script runs tarvolin-cli alone"},
        Refusal{"Assignment", "LC_ALL=C exec tarvolin-cli --strip\n",
                "line 1: 'LC_ALL=C' is not tarvolin-cli; a settings script runs tarvolin-cli "
                "alone"},
        Refusal{"Nothing", "#!/bin/sh\n# nothing here\n\n",
                "the script runs no tarvolin-cli command"},
        Refusal{"QuoteNotClosed", Script("  --prefix 'abc \\\n"),
                "line 4: a quote (') that is not closed"},
        Refusal{"CarriageReturns", "exec tarvolin-cli --strip\r\n",
                "line 1: a carriage return: the script's lines must end with LF alone"},
        Refusal{"PrintfNul", Script("  --prefix \"$(printf 'a\\000')\" \\\n"),
                "line 4: a NUL byte cannot be part of a word"},
        Refusal{"PrintfShortEscape", Script("  --prefix \"$(printf '\\11')\" \\\n"),
                "line 4: an escape of printf is \\ and three octal digits (\\011 for a tab)"},
        Refusal{"PrintfFormat", Script("  --prefix \"$(printf '%s' x)\" \\\n"),
                "line 4: '%' cannot stand in \"$(printf '...')\"; write it as an octal escape"},
        Refusal{"NulInQuotes", Script(std::string("  --prefix 'a\0b' \\\n", 19)),
                "line 4: a NUL byte cannot be part of a word"},
        Refusal{"LineBreakAtTheEndOfAValue", Script("  --suffix 'a\n' \\\n"),
                "line 4: a word ends with a line break, which no settings can hold"},
        Refusal{"EndsWithBackslash", "exec tarvolin-cli --strip \\",
                "line 1: the script ends with '\\'"}),
    [](const auto& info) { return std::string(info.param.name); });

// The messages of a script given to tarvolin-cli name the file.
TEST(SettingsScript, MessagesNameTheScript) {
    // One builder serves both scripts, so the second also shows that a builder can be used on
    // after a script was refused.
    SettingsBuilder builder;
    try {
        TakeSettingsScript("exec tarvolin-cli \\\n  --sort up\n", builder, "clean.sh");
        FAIL() << "no error";
    } catch (const ScriptError& e) {
        EXPECT_STREQ(e.what(), "clean.sh: line 2: --sort takes text, locale, natural, numeric, "
                               "length or random, not 'up'");
        EXPECT_EQ(e.Line(), 2u);
    }
    // Outside the try block, because taking the unclosed '(' must succeed: patterns are checked in
    // Finish.
    TakeSettingsScript("exec tarvolin-cli \\\n  --search x \\\n  --keep-matching '(' \"$@\"\n",
                       builder, "clean.sh");
    try {
        builder.Finish(kUtf8Encoding);
        FAIL() << "no error";
    } catch (const SettingsError& e) {
        EXPECT_STREQ(e.what(), "clean.sh: line 3: --keep-matching: invalid regular expression "
                               "at offset 1: missing closing parenthesis");
    }
}

} // namespace
} // namespace tarvolin
