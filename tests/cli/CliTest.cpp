// tarvolin-cli as a script sees it: arguments, bytes in, bytes and status out.
#include "LineText.h"
#include "Pipeline.h"
#include "tarvolin/Version.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace tarvolin {
namespace {

namespace fs = std::filesystem;

// What one run left behind. A status of -1 means that the program could not be started; out stays
// empty when standard output went to a path the test named, and the test then has to read that
// file itself.
struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Reads to the end instead of asking for a size first, which also serves for files in /proc. A
// file that cannot be opened gives an empty string, so a missing file and an empty one look the
// same here: a test that must tell them apart asks fs::exists or Listing as well.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before the next line starts a program that reads it. An existing file is emptied first. A failed
// write is not reported here; it shows up only in what the test then finds.
void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The second line of the messages about a wrong command line. UsageMessage appends it, so the
// expected texts in the tables hold just the part that differs.
constexpr const char* kHint = "Try 'tarvolin-cli --help' for more information.\n";

// Each test gets a folder of its own, which is the program's working folder.
class CliTest : public testing::Test {
protected:
    // The process number keeps test programs running side by side apart, and the suite and test
    // name does the same for tests within one process. Removing the folder first clears what a
    // process with the same number may have left behind.
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // A test with parameters has slashes in its names: "Options/CliOutputTest" and
        // "WritesTheLines/Prefix" become the one folder
        // "Options_CliOutputTest.WritesTheLines_Prefix". With the slashes left in, the test would
        // get nested folders, and the parent that TearDown removes would no longer be the
        // process's folder.
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name)
            if (c == '/')
                c = '_';
        dir_ = fs::temp_directory_path() / ("tarvolin-cli-test-" + std::to_string(getpid())) / name;
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // Removes the process's folder, one level above the test's own. That is possible because the
    // tests of one process run one after another, so no other test has files there at this point.
    // A test that takes write permission from a folder has to give it back first, or an ordinary
    // user cannot remove it.
    void TearDown() override { fs::remove_all(dir_.parent_path()); }

    // Starts the program in the test's folder; actions set its standard streams.
    pid_t Start(const std::vector<std::string>& args, posix_spawn_file_actions_t& actions) {
        // File arguments in the tests are plain names such as "in.txt", and this makes them mean
        // files in dir_. The change comes before the program is loaded, so a relative program_
        // would be looked up from dir_ as well.
        posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
        std::vector<char*> argv;
        // Root may write into any folder: a test of permissions runs the
        // program as nobody.
        const bool dropRoot = asOrdinaryUser_ && geteuid() == 0;
        // The command then reads "setpriv ... -- program args". setpriv replaces itself by the
        // program, so the process number, the exit status and the signals the tests see are still
        // the program's. The "--" keeps the program's own options from being taken as setpriv's.
        if (dropRoot)
            for (const char* arg :
                 {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"})
                argv.push_back(const_cast<char*>(arg));
        // posix_spawn takes pointers to non-const characters for historical reasons but does not
        // change the strings. They belong to program_ and args, which outlive the call.
        argv.push_back(const_cast<char*>(program_));
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        // The list has no count: a null pointer marks its end, here and in envp below.
        argv.push_back(nullptr);
        // The test's own environment but for the locale, which the test chooses.
        std::vector<std::string> environment(locale_.begin(), locale_.end());
        // TMPDIR is among the names filtered out below because tests set their own through
        // environment_; otherwise the program could get two of them. It also means that a test
        // which sets none runs the program without TMPDIR, whatever the tester's shell has.
        environment.insert(environment.end(), environment_.begin(), environment_.end());
        // The '=' is part of each name compared, so LANGUAGE= is not mistaken for LANG= and passes
        // through.
        for (char** variable = environ; *variable; ++variable) {
            const std::string_view v = *variable;
            if (!v.starts_with("LC_ALL=") && !v.starts_with("LC_CTYPE=") &&
                !v.starts_with("LANG=") && !v.starts_with("TMPDIR="))
                environment.emplace_back(v);
        }
        // The pointers are taken only once environment is complete. A string added later could
        // make the vector move its strings, and short ones keep their text inside the object, so
        // earlier pointers would dangle.
        std::vector<char*> envp;
        for (auto& variable : environment)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        pid_t pid = 0;
        // posix_spawn returns the error number instead of setting errno, and zero for success. The
        // actions are destroyed right after it on either outcome: a caller initialises and fills
        // them, then hands them over and must not use or destroy them again.
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            // The failure is recorded here, so a caller needs only to stop on a negative number.
            // It must not go on to kill or waitpid with it, since -1 means any process or child
            // there.
            ADD_FAILURE() << "cannot start " << program_;
            return -1;
        }
        return pid;
    }

    // Runs the program with the given standard input; stdout goes to outPath
    // unless empty.
    CliRun Run(const std::vector<std::string>& args, const std::string& input = "",
               const fs::path& outPath = "") {
        // Files, not pipes, stand behind the three streams: the program cannot block on a full
        // pipe, and the test need not feed or drain anything while it runs. Their names begin with
        // ".std", by which Listing leaves them out; a test that counts folder entries itself has
        // to count these three too.
        const fs::path in = dir_ / ".stdin", out = outPath.empty() ? dir_ / ".stdout" : outPath,
                       err = dir_ / ".stderr";
        // Written even when input is empty, so the program has an empty standard input and never
        // waits on the tester's terminal.
        WriteFile(in, input);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
        // The paths are absolute, so it makes no difference that Start adds the change of folder
        // after these opens. Truncating matters for tests that call Run several times: the bytes
        // of an earlier, longer output must not remain behind a shorter one.
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        CliRun run;
        const pid_t pid = Start(args, actions);
        // The default status of -1 is no exit status a program can have, so a test that expects
        // any status fails on it.
        if (pid < 0)
            return run;
        int status = 0;
        waitpid(pid, &status, 0);
        // The way a shell reports it: a program ended by SIGTERM, number 15, gives 128 + 15 = 143,
        // while one that exits gives its own status.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // An outPath may be a device such as /dev/full, which gives endless zero bytes when read,
        // so only the test's own file is read back.
        if (outPath.empty())
            run.out = ReadFile(out);
        run.err = ReadFile(err);
        return run;
    }

    // Whether the running program pid has a file in folder open: the
    // temporary files of a run, which may have no name there.
    static bool OpensAFileIn(pid_t pid, const fs::path& folder) {
        // Each entry in /proc/PID/fd is a link whose text is the open file's path, also for a file
        // already unlinked or made without a name. If the process has gone, the error leaves
        // nothing to walk and the answer is false; a descriptor closed in between reads as an
        // empty path, which matches nothing. The added slash keeps a folder "tmp" from matching a
        // neighbour "tmp2".
        std::error_code error;
        for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
            if (fs::read_symlink(fd.path(), error).string().starts_with(folder.string() + "/"))
                return true;
        return false;
    }
    static bool WaitUntilItOpensAFileIn(pid_t pid, const fs::path& folder) {
        // Looks 600 times, 50 milliseconds apart, so it gives up after about 30 seconds but
        // returns as soon as the file is seen. A fixed sleep would be either too short on a busy
        // machine or wasted on a fast one.
        for (int wait = 0; wait < 600; ++wait) {
            if (OpensAFileIn(pid, folder))
                return true;
            usleep(50'000);
        }
        return false;
    }

    // The names in the test's folder but the program's standard streams.
    std::set<fs::path> Listing() const {
        // Other names that begin with a dot do count, so a temporary file left under a hidden name
        // fails a test that compares the listing. The set puts the names in a fixed order, which
        // the folder itself does not.
        std::set<fs::path> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            if (!entry.path().filename().string().starts_with(".std"))
                names.insert(entry.path().filename());
        return names;
    }

    // The full path of the test's folder, known only once SetUp has run; a derived SetUp therefore
    // calls CliTest::SetUp before it makes files.
    fs::path dir_;
    const char* program_ = TARVOLIN_CLI_PATH;
    // The program's locale variables: the C locale, single-byte mode, unless a
    // test chooses another.
    std::vector<std::string> locale_{"LC_ALL=C"};
    std::vector<std::string> environment_; // more variables: TMPDIR, say
    // Takes effect only when the tests themselves run as root; otherwise the program already runs
    // as an ordinary user. Files the program must change then have to be given to user 65534 by
    // the test.
    bool asOrdinaryUser_ = false;
};

// ---------------------------------------------------------------- operations

struct OutputCase {
    // The row's name becomes part of the test's name, where the test library takes letters, digits
    // and underscores only, without spaces or dashes.
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string expected;
};

// WithParamInterface alone adds the parameter. TestWithParam would bring in testing::Test a second
// time, beside the one from CliTest.
class CliOutputTest : public CliTest, public testing::WithParamInterface<OutputCase> {};

// The operations' rows end every line with CR LF; how lines end by default
// has a table of its own.
TEST_P(CliOutputTest, WritesTheLines) {
    const auto& c = GetParam();
    // Placed before the row's own options so that a row can still choose: the rows with --lf
    // expect LF, as the later of the two options wins.
    std::vector<std::string> args{"--crlf"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = Run(args, c.input);
    EXPECT_EQ(run.out, c.expected);
    // Compared exactly, so a warning on standard error fails a row even when its lines are right.
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
}

// The row about order shows the fixed pipeline: "abc,def" becomes "xXabc,def" by the prefix,
// "Xabc,def" by the deletion, "yabc,def" by the replacement, "yabc" by the field and "Yabc" by the
// case; "q" is dropped and ",z" ends as "Y". In ReplaceUntilAbsent, "aaab" goes to "aab", "ab" and
// "b". A count of "$2" is hexadecimal, and " 2" may have a leading space. "a//b/c" counts the
// doubled separator once, so the field after the first is "b".
INSTANTIATE_TEST_SUITE_P(
    Options, CliOutputTest,
    testing::Values(
        OutputCase{"Prefix", {"--prefix", "> "}, "a\r\nb", "> a\r\n> b\r\n"},
        OutputCase{"PrefixShortAndDashText", {"-p", "-"}, "a", "-a\r\n"},
        OutputCase{"Suffix", {"--suffix=;"}, "a\r\n\r\n", "a;\r\n;\r\n"},
        OutputCase{"SuffixShort", {"-s", "!"}, "a", "a!\r\n"},
        OutputCase{"DeleteStart", {"--delete-start", " 2"}, "hello\r\na", "llo\r\n\r\n"},
        OutputCase{"DeleteEndHex", {"--delete-end", "$2"}, "hello\r\na", "hel\r\n\r\n"},
        OutputCase{"DeleteNegativeKeepsTheLine", {"--delete-start", "-3"}, "hello", "hello\r\n"},
        OutputCase{"ReplaceUntilAbsent",
                   {"--search", "ab", "--replace-with", "b"},
                   "aaab\r\nxy",
                   "b\r\nxy\r\n"},
        OutputCase{"SearchAloneDeletes", {"--search", "-"}, "a-b--c", "abc\r\n"},
        OutputCase{"FieldBefore",
                   {"--field-before", "/"},
                   "a/b/c\r\nkey / value\r\n abc ",
                   "a\r\nkey \r\nabc\r\n"},
        OutputCase{"FieldAfter",
                   {"--field-after", "/"},
                   "a//b/c\r\nkey / value\r\n abc ",
                   "b\r\n value\r\n\r\n"},
        OutputCase{"DropContaining", {"--drop-containing", "Abc"}, "abc\r\nxAbcx", "abc\r\n"},
        OutputCase{"KeepAlnum",
                   {"--keep-alnum"},
                   "R2-D2, \xe7"
                   "a va!",
                   "R2D2ava\r\n"},
        OutputCase{"Strip", {"--strip"}, "\t a b \x01", "a b\r\n"},
        OutputCase{"RemoveEmptyCountsWhiteSpaceAsEmpty",
                   {"--remove-empty"},
                   "a \r\n\r\n \t\r\nb",
                   "a \r\nb\r\n"},
        OutputCase{"RemoveDuplicatesKeepsTheFirst",
                   {"--remove-duplicates"},
                   "b\na\nb\na \na",
                   "b\r\na\r\na \r\n"},
        OutputCase{"FiltersTogether",
                   {"--remove-duplicates", "--remove-empty"},
                   "b\na\nb\n\n ",
                   "b\r\na\r\n"},
        OutputCase{"UpperFirst", {"--upper", "first"}, "hELLO wORLD", "Hello world\r\n"},
        OutputCase{"UpperAll", {"--upper=all"}, "hELLO \xe9", "HELLO \xe9\r\n"},
        OutputCase{"UpperLast",
                   {"--upper", "last"},
                   "hELLO wORLD\r\nx-ray 2",
                   "hello worlD\r\nx-ray 2\r\n"},
        OutputCase{"LowerFirst", {"--lower", "first"}, "HeLLO", "hello\r\n"},
        OutputCase{"OptionGivenTwiceTakesTheLast", {"-p", "a", "-p", "b"}, "x", "bx\r\n"},
        OutputCase{"OrderOnTheCommandLineDoesNotMatter",
                   {"--upper", "first", "--remove-empty", "--drop-containing", "q",
                    "--field-before", ",", "--search", "X", "--replace-with", "y", "--delete-start",
                    "1", "--prefix", "xX"},
                   "abc,def\r\nq\r\n,z",
                   "Yabc\r\nY\r\n"},
        OutputCase{
            "CrLfMakesEveryBreakCrLf", {}, "a\r\nb\rc\nd\n\re", "a\r\nb\r\nc\r\nd\r\n\r\ne\r\n"},
        OutputCase{"FinalBreakStartsNoLine", {}, "a\r\n\r\n", "a\r\n\r\n"},
        OutputCase{"Lf", {"--lf", "-p", ">"}, "a\r\nb\rc", ">a\n>b\n>c\n"},
        OutputCase{"OutputDashIsStandardOutput", {"-o", "-", "--lf"}, "a", "a\n"},
        OutputCase{"EmptyInput", {"-p", "x"}, "", ""},
        OutputCase{"NoLineRemainsIsSuccess", {"--drop-containing", "a"}, "a\r\nba", ""},
        OutputCase{
            "BytesPassUnchanged", {}, std::string("a\0b\xff", 4), std::string("a\0b\xff\r\n", 6)}),
    [](const auto& info) { return info.param.name; });

// ------------------------------------------------------------- text modes

// One input through both modes: what UTF-8 gives, and what a single-byte code
// page gives (today's results), for the same bytes.
struct ModeCase {
    // Both expected texts are for output with --lf. Where the two are equal, the row states that
    // the operation does not depend on the mode.
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string utf8;
    std::string singleByte;
};

class CliModeTest : public CliTest, public testing::WithParamInterface<ModeCase> {
protected:
    // The row's arguments come first and the encoding after them, so these rows also show that
    // --encoding applies to options that stand before it.
    void Check(const std::vector<std::string>& extra, const std::string& expected) {
        auto args = GetParam().args;
        args.insert(args.end(), extra.begin(), extra.end());
        const auto run = Run(args, GetParam().input);
        EXPECT_EQ(run.out, expected);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
    }
};

// The locale is still C here, so UTF-8 can come only from the option.
TEST_P(CliModeTest, Utf8CountsCharacters) {
    Check({"--encoding", "utf-8", "--lf"}, GetParam().utf8);
}

// The same rows again with the value joined by '=', the other way to write it. In this mode only
// ASCII letters change case or count as letters, and a character is one byte.
TEST_P(CliModeTest, Windows1252GivesSingleByteResults) {
    Check({"--encoding=windows-1252", "--lf"}, GetParam().singleByte);
}

// 254 bytes in rising order. CR and LF are left out because they would split the line. Those from
// 0x80 up form no valid UTF-8 sequence in this order, so the row shows that malformed bytes pass
// through both modes unchanged. The counter is an int: a byte would wrap to 0 after 255 and never
// end the loop.
std::string EveryByteButBreaks() {
    std::string all;
    for (int b = 0; b < 256; ++b)
        if (b != '\r' && b != '\n')
            all.push_back(static_cast<char>(b));
    return all;
}

// Macros and not constants, because only string literals written side by side are joined by the
// compiler. The tables split literals for a related reason: a hex escape takes in all hex digits
// that follow, so "\xC3\xA7" directly before "a va!" would swallow the 'a'.
#define E_ACUTE "\xC3\xA9"
// Three bytes in UTF-8, where the e with acute above has two and GRIN four. The differing lengths
// make a deletion that counts bytes end in a different place from one that counts characters.
#define EURO "\xE2\x82\xAC"
#define GRIN "\xF0\x9F\x98\x80"
#define ARROW "\xE2\x86\x92"
// White space to Unicode but two bytes above 127 to the single-byte mode, so --strip and
// --remove-empty treat it differently in the two.
#define NBSP "\xC2\xA0"

INSTANTIATE_TEST_SUITE_P(
    Operations, CliModeTest,
    testing::Values(
        ModeCase{"DeleteEnd", {"--delete-end", "1"}, "caf" E_ACUTE, "caf\n", "caf\xC3\n"},
        ModeCase{"DeleteStartAcross",
                 {"--delete-start", "3"},
                 E_ACUTE EURO GRIN "x",
                 "x\n",
                 "\x82\xAC" GRIN "x\n"},
        ModeCase{"MalformedBytesCountOneEach",
                 {"--delete-end", "1"},
                 "ab\xE2\x82\nx\xFF\xC0\xAF",
                 "ab\xE2\nx\xFF\xC0\n",
                 "ab\xE2\nx\xFF\xC0\n"},
        ModeCase{"KeepAlnum",
                 {"--keep-alnum"},
                 "R2-D2, \xC3\xA7"
                 "a va!",
                 "R2D2\xC3\xA7"
                 "ava\n",
                 "R2D2ava\n"},
        ModeCase{"UpperAll",
                 {"--upper", "all"},
                 "caf" E_ACUTE " stra\xC3\x9F"
                 "e \xC4\xB1",
                 "CAF\xC3\x89 STRA\xC3\x9F"
                 "E I\n",
                 "CAF" E_ACUTE " STRA\xC3\x9F"
                 "E \xC4\xB1\n"},
        ModeCase{"UpperFirst",
                 {"--upper", "first"},
                 E_ACUTE "LAN\n\xC4\xB0STANBUL",
                 "\xC3\x89lan\nIstanbul\n",
                 E_ACUTE "lan\n\xC4\xB0stanbul\n"},
        ModeCase{"UpperLast", {"--upper=last"}, "CAF\xC3\x89", "caf\xC3\x89\n", "caf\xC3\x89\n"},
        ModeCase{
            "LowerAll", {"--lower", "all"}, "\xCE\xA9MEGA", "\xCF\x89mega\n", "\xCE\xA9mega\n"},
        ModeCase{"StripNoBreakSpaces", {"--strip"}, NBSP " x " NBSP, "x\n", NBSP " x " NBSP "\n"},
        ModeCase{"RemoveEmptyUnicodeSpaces",
                 {"--remove-empty"},
                 NBSP "\xE3\x80\x80\na",
                 "a\n",
                 NBSP "\xE3\x80\x80\na\n"},
        ModeCase{"SearchComparesBytes",
                 {"--search", "\xC3\xBC" EURO, "--replace-with", "x"},
                 "a\xC3\xBC" EURO "b\xFF",
                 "axb\xFF\n",
                 "axb\xFF\n"},
        ModeCase{"EveryByteKeptWithoutOperations",
                 {},
                 EveryByteButBreaks(),
                 EveryByteButBreaks() + "\n",
                 EveryByteButBreaks() + "\n"}),
    [](const auto& info) { return info.param.name; });

// The mode comes from the locale unless --encoding names one.
struct LocaleCase {
    // The locale list replaces the default one whole, so an empty list means that none of the
    // locale variables is set.
    const char* name;
    std::vector<std::string> locale;
    std::vector<std::string> args;
    bool utf8;
};

class CliLocaleTest : public CliTest, public testing::WithParamInterface<LocaleCase> {};

// One output tells the mode: the input has four characters in five bytes. Deleting one from the
// end gives "caf" where a character is the unit, and "caf\xC3" where a byte is.
TEST_P(CliLocaleTest, PicksTheMode) {
    const auto& c = GetParam();
    // Set before Run, since Start reads locale_ when it builds the environment. LC_ALL=C must go,
    // because it outranks LANG and LC_CTYPE and would decide the mode for the rows that set those.
    locale_ = c.locale;
    auto args = c.args;
    // Added after the row's arguments, so an --encoding in the row stands before the deletion it
    // governs.
    args.insert(args.end(), {"--delete-end", "1", "--lf"});
    const auto run = Run(args, "caf" E_ACUTE);
    EXPECT_EQ(run.out, c.utf8 ? "caf\n" : "caf\xC3\n");
    EXPECT_EQ(run.status, 0);
}

// The rows cover three rules: LC_ALL outranks LANG, a locale without UTF-8 or no locale at all
// gives the single-byte mode, and --encoding outranks the locale in both directions. "CP1252" and
// "UTF8" are further accepted spellings of the names.
INSTANTIATE_TEST_SUITE_P(
    Locales, CliLocaleTest,
    testing::Values(
        LocaleCase{"CUtf8", {"LANG=C.UTF-8"}, {}, true},
        LocaleCase{"GermanUtf8", {"LANG=de_DE.utf8"}, {}, true},
        LocaleCase{"LegacyRussian", {"LANG=ru_RU.KOI8-R"}, {}, false},
        LocaleCase{"LegacyTurkish", {"LC_CTYPE=tr_TR.ISO-8859-9"}, {}, false},
        LocaleCase{"C", {"LC_ALL=C"}, {}, false}, LocaleCase{"NoLocaleAtAll", {}, {}, false},
        LocaleCase{"LcAllOverLang", {"LC_ALL=C.UTF-8", "LANG=el_GR"}, {}, true},
        LocaleCase{"OptionOverUtf8Locale", {"LANG=C.UTF-8"}, {"--encoding", "CP1252"}, false},
        LocaleCase{"OptionOverLegacyLocale", {"LANG=ru_RU.KOI8-R"}, {"--encoding", "UTF8"}, true}),
    [](const auto& info) { return info.param.name; });

// A single-byte code page refuses these separators as several characters.
TEST_F(CliTest, Utf8SeparatorIsOneCharacterOfSeveralBytes) {
    // The arrow has three bytes, yet the field after the first one is "b", so it was matched as a
    // whole.
    EXPECT_EQ(
        Run({"--encoding", "utf-8", "--field-after", ARROW, "--lf"}, "a" ARROW "b" ARROW "c").out,
        "b\n");
    // The separator comes before --encoding here, with the C locale in force. Its length can
    // therefore be judged only when the whole command line has been read; a check made while
    // parsing would refuse its two bytes.
    EXPECT_EQ(Run({"--field-before", E_ACUTE, "--encoding", "utf-8", "--lf"}, "x" E_ACUTE "y").out,
              "x\n");
}

// Looks for two pieces of the text only, so the rest of the help can be reworded freely.
TEST_F(CliTest, HelpExplainsTheModes) {
    const auto run = Run({"--help"});
    EXPECT_NE(run.out.find("--encoding NAME"), std::string::npos);
    EXPECT_NE(run.out.find("In UTF-8, the default where the locale's character set is UTF-8"),
              std::string::npos);
}

// ---------------------------------------------------------------- failures

struct FailureCase {
    // The err text is all of standard error. A status of 2 stands for a wrong command line, where
    // the tables of file failures expect 1.
    const char* name;
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string err;
};

class CliFailureTest : public CliTest, public testing::WithParamInterface<FailureCase> {};

// Nothing on standard output matters to a script that pipes it on: it must not get part of a
// result from a command line that is refused.
TEST_P(CliFailureTest, ExplainsAndWritesNothing) {
    const auto& c = GetParam();
    const auto run = Run(c.args, c.input);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
}

// For "--replace-with needs --search" it gives "tarvolin-cli: --replace-with needs --search" and,
// on a line of its own, the hint about --help.
std::string UsageMessage(const std::string& message) {
    return "tarvolin-cli: " + message + "\n" + kHint;
}

// Messages name options in the program's order and not in that of the command line:
// BothDeleteSides gives --delete-end first and is still told about --delete-start and
// --delete-end. The ambiguous rows list the options that begin with the given text, also where a
// value is joined to it. An arrow as separator fails under windows-1252, where it is three
// characters, and two accented letters fail under UTF-8 as two.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, CliFailureTest,
    testing::Values(
        FailureCase{"BadCount",
                    {"--delete-start", "1.5"},
                    "abc",
                    2,
                    UsageMessage("--delete-start: '1.5' is not a valid integer value")},
        // A script learns of a bad count before any line is there to read it.
        FailureCase{"BadCountWithoutLines",
                    {"--delete-end", ""},
                    "",
                    2,
                    UsageMessage("--delete-end: '' is not a valid integer value")},
        FailureCase{"AmbiguousOption",
                    {"--s", "x"},
                    "a",
                    2,
                    UsageMessage("option '--s' is ambiguous; possibilities: '--suffix' '--search' "
                                 "'--strip' '--stats'")},
        FailureCase{"AmbiguousOptionWithValue",
                    {"--l=x"},
                    "a",
                    2,
                    UsageMessage("option '--l=x' is ambiguous; possibilities: '--lower' '--lf'")},
        FailureCase{"UnambiguousBeginning",
                    {"--rem"},
                    "a",
                    2,
                    UsageMessage("option '--rem' is ambiguous; possibilities: '--remove-empty' "
                                 "'--remove-duplicates'")},
        FailureCase{"UnknownOption",
                    {"--frobnicate"},
                    "a",
                    2,
                    UsageMessage("unrecognised option '--frobnicate'")},
        FailureCase{"UnknownShortOption", {"-x"}, "a", 2, UsageMessage("unrecognised option '-x'")},
        FailureCase{"SwitchWithValue",
                    {"--strip=yes"},
                    "a",
                    2,
                    UsageMessage("unrecognised option '--strip=yes'")},
        FailureCase{
            "MissingValue", {"--prefix"}, "a", 2, UsageMessage("option '--prefix' needs a value")},
        FailureCase{"PrefixAndSuffix",
                    {"-p", "a", "-s", "b"},
                    "a",
                    2,
                    UsageMessage("--prefix and --suffix cannot be combined")},
        FailureCase{"BothDeleteSides",
                    {"--delete-end", "1", "--delete-start", "1"},
                    "a",
                    2,
                    UsageMessage("--delete-start and --delete-end cannot be combined")},
        FailureCase{"BothFields",
                    {"--field-before", "/", "--field-after", "/"},
                    "a",
                    2,
                    UsageMessage("--field-before and --field-after cannot be combined")},
        FailureCase{"UpperAndLower",
                    {"--upper", "all", "--lower", "all"},
                    "a",
                    2,
                    UsageMessage("--upper and --lower cannot be combined")},
        FailureCase{"BadCaseTarget",
                    {"--lower", "middle"},
                    "a",
                    2,
                    UsageMessage("--lower takes first, all or last, not 'middle'")},
        FailureCase{"SeparatorOfTwoCharacters",
                    {"--field-after", ", "},
                    "a",
                    2,
                    UsageMessage("--field-after takes one character, not ', '")},
        FailureCase{"ArrowIsThreeSingleByteCharacters",
                    {"--encoding", "windows-1252", "--field-before", "\xE2\x86\x92"},
                    "a",
                    2,
                    UsageMessage("--field-before takes one character, not '\xE2\x86\x92'")},
        FailureCase{"TwoUtf8Characters",
                    {"--field-before", "\xC3\xA9\xC3\xA9", "--encoding", "utf-8"},
                    "a",
                    2,
                    UsageMessage("--field-before takes one character, not '\xC3\xA9\xC3\xA9'")},
        FailureCase{"UnknownEncoding",
                    {"--encoding", "latin1"},
                    "a",
                    2,
                    UsageMessage("unknown encoding 'latin1': use utf-8 or a Windows single-byte "
                                 "code page (windows-1250 ... windows-1258, windows-874)")},
        FailureCase{"ReplaceWithoutSearch",
                    {"--replace-with", "x"},
                    "a",
                    2,
                    UsageMessage("--replace-with needs --search")},
        FailureCase{"InPlaceWithoutFile",
                    {"-i", "-p", "x"},
                    "a",
                    2,
                    UsageMessage("--in-place needs a file")},
        FailureCase{"InPlaceOnStandardInput",
                    {"--in-place", "a.txt", "-"},
                    "a",
                    2,
                    UsageMessage("--in-place cannot replace standard input")},
        FailureCase{"InPlaceWithOutput",
                    {"-i", "a.txt", "-o", "b.txt"},
                    "a",
                    2,
                    UsageMessage("--in-place and --output cannot be combined")},
        FailureCase{"MemoryWithoutNumber",
                    {"--memory", "M"},
                    "a",
                    2,
                    UsageMessage("--memory takes a size such as 512M or 4G, not 'M'")},
        FailureCase{"MemoryWithUnknownSuffix",
                    {"--memory", "5T"},
                    "a",
                    2,
                    UsageMessage("--memory takes a size such as 512M or 4G, not '5T'")},
        FailureCase{"MemoryZero",
                    {"--memory=0"},
                    "a",
                    2,
                    UsageMessage("--memory takes a size such as 512M or 4G, not '0'")}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------- files

TEST_F(CliTest, ReadsAFileOrStandardInputForDash) {
    // The file mixes LF and CR LF, and each line keeps its own break. The text on standard input
    // must be ignored once a file is named.
    WriteFile(dir_ / "in.txt", "b\na\r\n");
    EXPECT_EQ(Run({"in.txt", "--upper", "all"}, "ignored").out, "B\nA\r\n");
    // The "c" has no break, and none is added. The options stand after the file above and before
    // it here: both orders are accepted.
    EXPECT_EQ(Run({"--upper", "all", "-"}, "c").out, "C");
}

// Each message names the file as the user wrote it, with the system's reason.
struct MessageCase {
    // The stdoutPath is a plain C string so that the test can look at its first character; it must
    // not be null.
    const char* name;
    std::vector<std::string> args;
    const char* stdoutPath; // empty: a file of the test's
    std::string err;
};

class CliMessageTest : public CliTest, public testing::WithParamInterface<MessageCase> {
protected:
    // The base comes first because it makes dir_. The folder and the small file exist for every
    // row, whether it names them or not, so that a row fails for the reason it states.
    void SetUp() override {
        CliTest::SetUp();
        fs::create_directory(dir_ / "folder");
        WriteFile(dir_ / "in.txt", "a\n");
    }
};

// These are failures of a run whose command line is right, hence status 1 and no hint about
// --help. The input "a\n" is there for rows that name no file and need a line to write.
TEST_P(CliMessageTest, NamesTheFileAndTheReason) {
    const auto& c = GetParam();
    if (*c.stdoutPath && !fs::exists(c.stdoutPath))
        GTEST_SKIP() << "no " << c.stdoutPath;
    // An empty stdoutPath makes Run use its own file. Run leaves out empty for the other rows, and
    // this test does not look at it.
    const auto run = Run(c.args, "a\n", c.stdoutPath);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, 1);
}

// Every write to /dev/full fails with "No space left on device". Short output may sit in a buffer
// until the end, so the rows for --help and --version show that the last flush is checked as well.
// File names are repeated as given, with "folder/" and "./missing.txt" kept in that form.
INSTANTIATE_TEST_SUITE_P(
    Failures, CliMessageTest,
    testing::Values(MessageCase{"MissingFile",
                                {"-p", "x", "missing.txt"},
                                "",
                                "tarvolin-cli: missing.txt: No such file or directory\n"},
                    MessageCase{
                        "FolderAsInput", {"folder"}, "", "tarvolin-cli: folder: Is a directory\n"},
                    MessageCase{"FolderAsOutput",
                                {"-o", "folder/", "in.txt"},
                                "",
                                "tarvolin-cli: folder/: Is a directory\n"},
                    MessageCase{"OutputInMissingFolder",
                                {"-o", "no/such/folder.txt"},
                                "",
                                "tarvolin-cli: no/such/folder.txt: No such file or directory\n"},
                    MessageCase{"FullDevice",
                                {"-p", "x"},
                                "/dev/full",
                                "tarvolin-cli: standard output: No space left on device\n"},
                    MessageCase{"FullDeviceAsOutput",
                                {"-p", "x", "-o", "/dev/full"},
                                "",
                                "tarvolin-cli: /dev/full: No space left on device\n"},
                    MessageCase{"HelpToFullDevice",
                                {"--help"},
                                "/dev/full",
                                "tarvolin-cli: standard output: No space left on device\n"},
                    MessageCase{"VersionToFullDevice",
                                {"--version"},
                                "/dev/full",
                                "tarvolin-cli: standard output: No space left on device\n"},
                    MessageCase{"InPlaceNamesTheFile",
                                {"-i", "-p", "x", "in.txt", "./missing.txt"},
                                "",
                                "tarvolin-cli: ./missing.txt: No such file or directory\n"}),
    [](const auto& info) { return info.param.name; });

// Standard output opened on a file of the test's folder with flags, as a
// shell's "> file" or ">> file" opens it.
struct RedirectionCase {
    // The flags are those of descriptor 1 and decide the row: where writing starts and whether the
    // file is emptied before the program begins.
    const char* name;
    int flags;
    std::vector<std::string> args;
    int status;
    std::string err;
    std::string after; // the file's bytes after the run
};

class CliInputIsOutputTest : public CliTest, public testing::WithParamInterface<RedirectionCase> {};

// The file f is both standard input and standard output in every row, opened twice, so the two
// descriptors have positions of their own but the same file behind them. Rows that name no file
// read it as standard input, which the message calls "-".
TEST_P(CliInputIsOutputTest, IsRefusedWhereTheRunWouldReadItsOwnLines) {
    const auto& c = GetParam();
    const fs::path file = dir_ / "f";
    WriteFile(file, "a\nb\n");
    const fs::path err = dir_ / ".stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, file.c_str(), O_RDONLY, 0);
    // O_TRUNC empties the file here, before the program runs, just as a shell does for "> f". The
    // program then finds an input of no bytes.
    posix_spawn_file_actions_addopen(&actions, 1, file.c_str(), c.flags, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t pid = Start(c.args, actions);
    ASSERT_GT(pid, 0);
    int status = 0;
    waitpid(pid, &status, 0);
    // A program ended by a signal gives -1, which no row expects. This differs from Run, which
    // would give 128 and the signal's number.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.status);
    EXPECT_EQ(ReadFile(err), c.err);
    // For refused rows the file must still be "a\nb\n": the refusal has to come before the first
    // byte is written.
    EXPECT_EQ(ReadFile(file), c.after);
}

// In OutputOption descriptor 1 is also open on f, but only for reading, and the run writes to its
// -o file instead; so the match with the input is no reason to refuse, and the result is the
// prefixed lines.
INSTANTIATE_TEST_SUITE_P(
    Redirections, CliInputIsOutputTest,
    testing::Values(
        RedirectionCase{"AppendedToByName",
                        O_WRONLY | O_APPEND,
                        {"-p", ">", "f"},
                        1,
                        "tarvolin-cli: f: input file is output file\n",
                        "a\nb\n"},
        RedirectionCase{"AppendedToAsStandardInput",
                        O_WRONLY | O_APPEND,
                        {"-p", ">"},
                        1,
                        "tarvolin-cli: -: input file is output file\n",
                        "a\nb\n"},
        // Written over from its start while it is read.
        RedirectionCase{"WrittenInPlace",
                        O_WRONLY,
                        {"-p", ">", "./f"},
                        1,
                        "tarvolin-cli: ./f: input file is output file\n",
                        "a\nb\n"},
        // "> f" empties it first: nothing is left to read.
        RedirectionCase{"EmptiedFirst", O_WRONLY | O_TRUNC, {"-p", ">", "f"}, 0, "", ""},
        // The output file replaces its input only once the run is done.
        RedirectionCase{"OutputOption", O_RDONLY, {"-p", ">", "f", "-o", "f"}, 0, "", ">a\n>b\n"}),
    [](const auto& info) { return info.param.name; });

// Another program's lock keeps out writers that honour it, not a reader.
TEST_F(CliTest, ReadsAFileAnotherProgramHoldsLocked) {
    // The content is written before the lock is taken, and the expected output shows that it was
    // read in full.
    WriteFile(dir_ / "locked.txt", "a\nb\n");
    // The lock belongs to this open descriptor. O_CLOEXEC keeps the program from inheriting it, so
    // the program meets the lock as a stranger would.
    const int holder = open((dir_ / "locked.txt").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // LOCK_NB makes the test fail at once if the lock cannot be had, instead of waiting for it.
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    const auto run = Run({"-p", ">", "locked.txt"});
    // Closing the descriptor releases the lock, so it must come after the run; closed earlier, the
    // test would show nothing.
    close(holder);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, ">a\n>b\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(CliTest, WritesTheOutputFile) {
    // The last line has no break in the input and gets none in the file, and standard output stays
    // empty when -o names a file.
    const auto run = Run({"-o", "out.txt", "--suffix", "!"}, "a\nb");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadFile(dir_ / "out.txt"), "a!\nb!");
}

TEST_F(CliTest, WritesOverItsInputFile) {
    // Larger than any read, so that the input is still being read while the
    // output is written.
    std::string text;
    // About 2.3 million bytes: six for "line " and the break, and one to six digits in each of
    // 200,000 lines.
    for (int i = 0; i < 200'000; ++i)
        text += "line " + std::to_string(i) + "\n";
    WriteFile(dir_ / "list.txt", text);
    // The same name is input and output. If the program opened the output by emptying that file,
    // the rest of the input would be gone before it was read.
    const auto run = Run({"--prefix", ">", "--lf", "list.txt", "--output", "list.txt"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::string expected;
    for (int i = 0; i < 200'000; ++i)
        expected += ">line " + std::to_string(i) + "\n";
    // Read after the run has ended, when the new content has taken the old file's place.
    EXPECT_EQ(ReadFile(dir_ / "list.txt"), expected);
}

TEST_F(CliTest, FailedRunLeavesTheEarlierOutputFile) {
    WriteFile(dir_ / "out.txt", "earlier\r\n");
    // Two different failures against one earlier file: a missing input, found when the run opens
    // it, and a bad count, found on the command line. Neither may leave an emptied or partly
    // written out.txt.
    EXPECT_EQ(Run({"-o", "out.txt", "missing.txt"}).status, 1);
    EXPECT_EQ(Run({"-o", "out.txt", "--delete-start", "x"}, "a").status, 2);
    EXPECT_EQ(ReadFile(dir_ / "out.txt"), "earlier\r\n");
}

// Stopped while it waits for more input, the program removes its unfinished
// file and ends as the signal ends a program.
TEST_F(CliTest, StoppedRunLeavesTheEarlierFileAndNoTrace) {
    WriteFile(dir_ / "out.txt", "earlier\r\n");
    // The test keeps the writing end open and sends only two lines, so the program sees no end of
    // input and has to wait for more.
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The order counts: the reading end is first copied to descriptor 0, then both originals are
    // closed in the program. A plain pipe is inherited, so without the closes the program would
    // hold a writing end of its own input.
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addclose(&actions, input[0]);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    const pid_t pid = Start({"-p", "x", "-o", "out.txt"}, actions);
    // Closed in the test only after the start, as the program gets its copy when it is started.
    // From here on the program has the only reading end.
    close(input[0]);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(write(input[1], "a\nb\n", 4), 4);

    // The new file, open in the folder, shows that the run is under way.
    EXPECT_TRUE(WaitUntilItOpensAFileIn(pid, dir_));
    // Sent only once the new file has been seen. A signal that came sooner would find nothing to
    // clean up, and the test would pass without testing it.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    // Kept open until the program has ended. Closing it earlier would end the input, and the run
    // could finish normally and replace out.txt.
    close(input[1]);

    // A program that caught the signal and then left with exit status 143 would fail here: the
    // parent must see that a signal ended it.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    // An exact listing, so an unfinished file under any name but the streams' own is noticed.
    EXPECT_EQ(Listing(), std::set<fs::path>{"out.txt"});
    EXPECT_EQ(ReadFile(dir_ / "out.txt"), "earlier\r\n");
}

TEST_F(CliTest, HelpAndVersion) {
    // --help wins over the other options and over a file that does not exist, and -h must give the
    // very same text.
    const auto help = Run({"-p", "x", "--help", "missing.txt"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: tarvolin-cli [OPTION]... [FILE]...\n", 0), 0u);
    EXPECT_EQ(Run({"-h"}).out, help.out);
    // Within a terminal's 80 columns, and as help2man needs it for the manual.
    std::size_t start = 0;
    // Measures from one LF to the next, in bytes. A last piece without an LF is not measured, and
    // a line that is too long is printed with the failure.
    for (std::size_t end; (end = help.out.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 80u) << help.out.substr(start, end - start);
    const auto version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    // Compared with the constant and then with a literal, so a change of kVersion makes the second
    // check fail until it is changed here on purpose.
    EXPECT_EQ(version.out, std::string("tarvolin-cli ") + kVersion + "\n");
    EXPECT_EQ(version.out, "tarvolin-cli 1.1.0.0\n");
}

// ---------------------------------------------------------------- identity

// Varied lines for comparing with the core: separators, white space, case,
// bytes above 127, empty and duplicate lines, long lines.
TLineList MixedLines() {
    // Doubled separators, ", " beside ",", and the empty piece are there for the field rule and
    // for empty lines. No piece holds CR or LF, as the callers add the breaks and count on one
    // entry being one line.
    static const char* const pieces[] = {"alpha", "BRAVO", " ", "\t", "/", "//",   ",", ", ",
                                         "-",     "\xe7",  "X", "ab", "x", "0x1F", "",  "a.b"};
    TLineList lines;
    // A fixed start gives the same 30,000 lines on every run and machine, so a failure can be
    // repeated. Unsigned arithmetic wraps around, which this generator relies on.
    unsigned state = 12345;
    // The comma first steps the state and then gives its upper 16 bits, since the low bits of such
    // a generator repeat after few steps. Results lie between 0 and 65535, enough to reach any
    // index while there are at most 30,000 lines.
    const auto next = [&] { return state = state * 1103515245u + 12345u, state >> 16; };
    for (int i = 0; i < 30'000; ++i) {
        if (i % 7 == 3 && !lines.empty()) {
            // Copies an earlier line, so that removing duplicates has work at all distances.
            // Passing an element of the vector to its own push_back is allowed even when the
            // vector has to grow.
            lines.push_back(lines[next() % lines.size()]);
            continue;
        }
        std::string line;
        const unsigned count = i % 500 == 0 ? 2000 : next() % 12;
        for (unsigned k = 0; k < count; ++k)
            line += pieces[next() % std::size(pieces)];
        lines.push_back(line);
    }
    return lines;
}

// The two halves must say the same thing, once as arguments and once as the core's options.
// Nothing checks that they do: a mistake in either shows as differing output.
struct IdentityCase {
    const char* name;
    std::vector<std::string> args;
    std::function<void(TProcessOptions&)> set;
};

class CliIdentityTest : public CliTest, public testing::WithParamInterface<IdentityCase> {};

// The program and RunPipeline get the same lines by two routes, so this finds errors in parsing
// options, in splitting input and in running it in parts. An error the core itself makes on both
// routes would not show.
TEST_P(CliIdentityTest, GivesTheCoresLines) {
    const auto& c = GetParam();
    TProcessOptions options;
    c.set(options);
    const TLineList lines = MixedLines();
    // Breaks of all three kinds in the input; the output has CR LF.
    std::string input;
    // The order CR LF, LF, CR matters because lines may be empty. A line ended by CR is followed
    // by one ended by CR LF, so an empty line gives CR CR LF, still two breaks. Were LF to follow
    // CR, the empty line between them would vanish into one CR LF.
    for (std::size_t i = 0; i < lines.size(); ++i)
        input += lines[i] + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
    std::vector<std::string> args = c.args;
    args.push_back("--crlf");
    const auto run = Run(args, input);
    ASSERT_EQ(run.status, 0) << run.err;
    // A plain comparison inside EXPECT_TRUE, because EXPECT_EQ would print both texts in full, and
    // these are large.
    EXPECT_TRUE(run.out == JoinLines(RunPipeline(lines, options).lines)) << "output differs";
}

// Options a row does not set stay at the defaults of TProcessOptions, and those have to agree with
// what the program assumes for options that are absent. The second row, for instance, gives
// --search alone and leaves replaceText untouched.
INSTANTIATE_TEST_SUITE_P(
    Options, CliIdentityTest,
    testing::Values(IdentityCase{"AllSevenWithPrefixFieldAfterUpperFirst",
                                 {"--prefix", " x", "--delete-start", "2", "--search", "ab",
                                  "--replace-with", "b", "--field-after", "/", "--drop-containing",
                                  "BRAVO", "--keep-alnum", "--strip", "--remove-empty",
                                  "--remove-duplicates", "--upper", "first"},
                                 [](TProcessOptions& o) {
                                     // Switches on all seven operations; the lines after it fill
                                     // in what each works with.
                                     o.active.fill(true);
                                     o.affixText = " x";
                                     o.deleteCountText = "2";
                                     o.searchText = "ab";
                                     o.replaceText = "b";
                                     o.cutSeparatorText = "/";
                                     o.cutRemoveRight = false;
                                     o.dropText = "BRAVO";
                                     o.keepAlphaNumeric = o.stripWhitespace = o.removeEmpty =
                                         o.removeDuplicates = true;
                                     o.caseTarget = ctFirstLetter;
                                 }},
                    IdentityCase{"AllSevenWithSuffixFieldBeforeLowerLast",
                                 {"--suffix", "Z ", "--delete-end", "$1", "--search", ",",
                                  "--field-before", " ", "--drop-containing", "\xe7", "--strip",
                                  "--remove-duplicates", "--lower", "last"},
                                 [](TProcessOptions& o) {
                                     o.active.fill(true);
                                     o.affixText = "Z ";
                                     o.affixAtEnd = true;
                                     // Kept as the text the user typed, hexadecimal sign included,
                                     // since the options carry the count as text.
                                     o.deleteCountText = "$1";
                                     o.deleteFromEnd = true;
                                     o.searchText = ",";
                                     o.cutSeparatorText = " ";
                                     o.cutRemoveRight = true;
                                     o.dropText = "\xe7";
                                     o.stripWhitespace = o.removeDuplicates = true;
                                     o.caseTarget = ctLastLetter;
                                     o.caseLower = true;
                                 }},
                    // A replacement that holds the search text never ends by itself.
                    IdentityCase{"RunawayReplacement",
                                 {"--search", ",", "--replace-with", ", ", "--upper", "all"},
                                 [](TProcessOptions& o) {
                                     // Only these two run, so a difference can come only from
                                     // them. "a,b" would become "a, b" and then "a,  b" without
                                     // end, which makes the program and the core prove that they
                                     // stop alike.
                                     o.active[okReplace] = o.active[okConvertCase] = true;
                                     o.searchText = ",";
                                     o.replaceText = ", ";
                                     o.caseTarget = ctAllLetters;
                                 }},
                    IdentityCase{"FiltersOnly",
                                 {"--keep-alnum", "--remove-empty", "--remove-duplicates"},
                                 [](TProcessOptions& o) {
                                     // The filters are one operation with a switch for each part,
                                     // so the operation must be active besides the switches.
                                     o.active[okLineFilters] = true;
                                     o.keepAlphaNumeric = o.removeEmpty = o.removeDuplicates = true;
                                 }}),
    [](const auto& info) { return info.param.name; });

// A CR at the end of one read and its LF at the start of the next are one break,
// wherever the reads end: CR LF straddles every multiple of 64 KiB up to 4 MiB.
TEST_F(CliTest, CrLfAcrossReadsIsOneBreak) {
    // The first break has its CR at byte 65535 and its LF at byte 65536. The size is 64 times the
    // step and one more, which leaves room for the last LF at 4,194,304, the final byte.
    constexpr std::size_t kStep = 64 * 1024;
    std::string input(64 * kStep + 1, 'a');
    for (std::size_t at = kStep; at < input.size(); at += kStep) {
        input[at - 1] = '\r';
        input[at] = '\n';
    }
    const auto run = Run({"--lf"}, input);
    ASSERT_EQ(run.status, 0) << run.err;
    // Read as two breaks, a split pair would add an empty line, and the output would then be
    // longer by one LF for each.
    EXPECT_TRUE(run.out == JoinLines(SplitLines(input), "\n")) << "output differs";
}

// ---------------------------------------------------------- hostile files

struct HostileFile {
    // The content is made by a function so that the ten megabytes exist only while their own test
    // runs, not from the moment the table is built.
    const char* name;
    const char* fileName;
    std::function<std::string()> bytes;
};

// The 256 values include LF at 10 and CR at 13, which are not neighbours, so the text falls into
// three lines: bytes 0 to 9, 11 and 12, and 14 to 255.
std::string AllByteValues() {
    std::string bytes;
    for (int byte = 0; byte < 256; ++byte)
        bytes.push_back(static_cast<char>(byte));
    return bytes;
}

class CliHostileFileTest : public CliTest, public testing::WithParamInterface<HostileFile> {};

// Whatever the file holds, the output is the core's lines with the suffix,
// each ended by CR LF, and the file stays as it was.
TEST_P(CliHostileFileTest, GivesTheCoresLines) {
    // The content is made once and kept, as it serves for the file, for the core's result and for
    // the last check that the input is unchanged.
    const auto& c = GetParam();
    const std::string bytes = c.bytes();
    WriteFile(dir_ / c.fileName, bytes);
    // The name is given to the program byte for byte, also where it has spaces or bytes that are
    // not valid text.
    const auto run = Run({"--suffix", "!", "--crlf", "-o", "out.txt", c.fileName});
    ASSERT_EQ(run.status, 0) << run.err;
    TProcessOptions options;
    options.active[okAffix] = true;
    options.affixText = "!";
    options.affixAtEnd = true;
    EXPECT_TRUE(ReadFile(dir_ / "out.txt") ==
                JoinLines(RunPipeline(SplitLines(bytes), options).lines))
        << "output differs";
    EXPECT_TRUE(ReadFile(dir_ / c.fileName) == bytes) << "input changed";
}

// OnlyLineBreaks splits into CR LF, LF, CR, CR LF, LF and LF, which makes six empty lines. The
// text with NUL bytes needs its length of 7 spelled out, since a string made from the literal
// alone would end at the first NUL. A byte order mark is treated as the first bytes of its line
// and kept.
INSTANTIATE_TEST_SUITE_P(
    Files, CliHostileFileTest,
    testing::Values(
        HostileFile{"Empty", "empty.txt", [] { return std::string(); }},
        HostileFile{"OneTenMegabyteLine", "long.txt", [] { return std::string(10 << 20, 'x'); }},
        HostileFile{"OnlyLineBreaks", "breaks.txt", [] { return std::string("\r\n\n\r\r\n\n\n"); }},
        HostileFile{"MixedBreaks", "mixed.txt", [] { return std::string("a\rb\nc\r\nd\n\re"); }},
        HostileFile{"NulBytes", "nul.txt", [] { return std::string("\0a\0\r\n\0\0", 7); }},
        HostileFile{"AllByteValues", "bytes.bin", AllByteValues},
        HostileFile{"ByteOrderMark", "bom.txt", [] { return std::string("\xef\xbb\xbfline\r\n"); }},
        HostileFile{"NameWithSpacesAndNonAscii", "my l\xc3\xafst \xe7.txt",
                    [] { return std::string("a\r\nb"); }}),
    [](const auto& info) { return info.param.name; });

// A read or write that fails midway ends the run with its message and leaves
// the earlier output file as it was, with nothing left beside it.
class CliFileFailureTest : public CliTest {
protected:
    // The earlier file is there before every test of this class, so that a failure has something
    // it could spoil.
    void SetUp() override {
        CliTest::SetUp();
        WriteFile(dir_ / "out.txt", "earlier\r\n");
    }
    // The files argument names what the test itself put in the folder. out.txt is added here, and
    // anything beyond the two is a leftover. The set is taken by value because it is changed.
    void ExpectEarlierOutputKept(const CliRun& run, const std::string& message,
                                 std::set<fs::path> files) {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, message);
        EXPECT_EQ(ReadFile(dir_ / "out.txt"), "earlier\r\n");
        files.insert("out.txt");
        EXPECT_EQ(Listing(), files);
    }
};

TEST_F(CliFileFailureTest, ReadError) {
    // The program's own memory opens, but its first page cannot be read.
    if (!fs::exists("/proc/self/mem"))
        GTEST_SKIP() << "no /proc/self/mem";
    // "self" is resolved by the program that opens it, so this is the memory of tarvolin-cli and
    // not of the test.
    ExpectEarlierOutputKept(Run({"-p", "x", "-o", "out.txt", "/proc/self/mem"}),
                            "tarvolin-cli: /proc/self/mem: Input/output error\n", {});
}

TEST_F(CliFileFailureTest, FullDisk) {
    // A file-size limit stands in for a full disk: writes beyond it fail with
    // EFBIG once the signal that would end the program is ignored, which the
    // program inherits.
    WriteFile(dir_ / "in.txt", std::string(1 << 20, 'a'));
    // The old limit is kept to be put back. Only the soft limit is lowered below; a process may
    // raise that again up to the hard one, whereas an ordinary user could not undo a lowered hard
    // limit.
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limited = before;
    limited.rlim_cur = 64 * 1024;
    // Ignored before the limit is set, so there is no moment at which a write could end the test
    // program. An ignored signal stays ignored in a program that is started, unlike one with a
    // handler.
    const auto previous = signal(SIGXFSZ, SIG_IGN);
    // The limit holds for the test program too, so the 1 MiB input is written before it. What Run
    // writes under it is an empty .stdin, which fits.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const auto run = Run({"-o", "out.txt", "in.txt"});
    // Both settings are restored before the first check, so that later tests in this process can
    // write large files again even when a check here fails.
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, previous);
    ExpectEarlierOutputKept(run, "tarvolin-cli: out.txt: File too large\n", {"in.txt"});
}

TEST_F(CliFileFailureTest, ReadOnlyFolder) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder, whatever its permission bits";
    fs::create_directory(dir_ / "ro");
    WriteFile(dir_ / "ro/out.txt", "earlier\r\n");
    // Reading and entering stay allowed, so the program can look at ro/out.txt but cannot make or
    // rename a file beside it.
    fs::permissions(dir_ / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    const auto run = Run({"-p", "x", "-o", "ro/out.txt"}, "a");
    // Given back before the checks, because TearDown has to delete what is in the folder.
    fs::permissions(dir_ / "ro", fs::perms::owner_all);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tarvolin-cli: ro/out.txt: Permission denied\n");
    EXPECT_EQ(ReadFile(dir_ / "ro/out.txt"), "earlier\r\n");
    // One entry means that the earlier file is alone: no new file was begun beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "ro"), fs::directory_iterator()), 1);
}

// ------------------------------------------------------------ line breaks

struct BreakCase {
    // The same input in three styles: each line's own break, CR LF forced and LF forced.
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string kept; // each line's own break
    std::string crlf;
    std::string lf;
};

class CliBreakTest : public CliTest, public testing::WithParamInterface<BreakCase> {};

TEST_P(CliBreakTest, KeepsOrForcesTheBreaks) {
    const auto& c = GetParam();
    // Three runs in one test. The empty option stands for giving none, and the text added to the
    // last check tells which of the three failed.
    for (const auto& [option, expected] :
         {std::pair<std::string, std::string>{"", c.kept}, {"--crlf", c.crlf}, {"--lf", c.lf}}) {
        std::vector<std::string> args = c.args;
        if (!option.empty())
            args.push_back(option);
        const auto run = Run(args, c.input);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, expected) << (option.empty() ? "kept" : option);
    }
}

// In Mixed, "c\r\rd" is c, an empty line and d, as two CRs are two breaks. A last line without a
// break stays without one by default but gets one when a style is forced. In LastLineRemoved the
// remaining "a" keeps its CR although it is now last.
INSTANTIATE_TEST_SUITE_P(
    Styles, CliBreakTest,
    testing::Values(
        BreakCase{"CrLf", {"-p", ">"}, "a\r\nb\r\n", ">a\r\n>b\r\n", ">a\r\n>b\r\n", ">a\n>b\n"},
        BreakCase{"Lf", {"-p", ">"}, "a\nb\n", ">a\n>b\n", ">a\r\n>b\r\n", ">a\n>b\n"},
        BreakCase{"Cr", {"-p", ">"}, "a\rb\r", ">a\r>b\r", ">a\r\n>b\r\n", ">a\n>b\n"},
        BreakCase{"Mixed",
                  {"-p", ">"},
                  "a\r\nb\nc\r\rd\n",
                  ">a\r\n>b\n>c\r>\r>d\n",
                  ">a\r\n>b\r\n>c\r\n>\r\n>d\r\n",
                  ">a\n>b\n>c\n>\n>d\n"},
        BreakCase{"NoFinalBreak", {"-p", ">"}, "a\nb", ">a\n>b", ">a\r\n>b\r\n", ">a\n>b\n"},
        BreakCase{"NoBreakAtAll", {"-p", ">"}, "a", ">a", ">a\r\n", ">a\n"},
        BreakCase{"Empty", {"-p", ">"}, "", "", "", ""},
        BreakCase{
            "OnlyBreaks", {"-p", ">"}, "\r\n\n\r", ">\r\n>\n>\r", ">\r\n>\r\n>\r\n", ">\n>\n>\n"},
        // A removed line takes its break along; the last line keeps having none.
        BreakCase{"RemovedLinesTakeTheirBreaks",
                  {"--remove-duplicates"},
                  "a\r\nb\na\rc",
                  "a\r\nb\nc",
                  "a\r\nb\r\nc\r\n",
                  "a\nb\nc\n"},
        BreakCase{"LastLineRemoved", {"--drop-containing", "x"}, "a\rx", "a\r", "a\r\n", "a\n"}),
    [](const auto& info) { return info.param.name; });

// Without an operation the output is the input, byte for byte, whatever its
// breaks, also where a CR ends one read and the next starts with LF or not.
TEST_F(CliTest, WithoutOperationsTheOutputIsTheInput) {
    const TLineList lines = MixedLines();
    std::string input;
    // CR is again followed by a line that ends in CR LF, so empty lines cannot turn two breaks
    // into one.
    for (std::size_t i = 0; i < lines.size(); ++i)
        input += lines[i] + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
    input += "last line without a break";
    EXPECT_TRUE(Run({}, input).out == input) << "mixed lines differ";

    constexpr std::size_t kStep = 64 * 1024;
    // Every multiple of 64 KiB has a CR just before it. At odd multiples an LF follows and makes a
    // pair; at even ones a 'b' follows, so the CR stands alone. Thus 65536 holds '\n' and 131072
    // holds 'b'. A reader that decides about a CR before it has seen the next byte gets one of the
    // two wrong.
    std::string boundaries(64 * kStep + 1, 'a');
    for (std::size_t at = kStep; at < boundaries.size(); at += kStep) {
        boundaries[at - 1] = '\r';
        boundaries[at] = at % (2 * kStep) ? '\n' : 'b';
    }
    EXPECT_TRUE(Run({}, boundaries).out == boundaries) << "breaks at read boundaries differ";
}

// ---------------------------------------------------------- several files

TEST_F(CliTest, SeveralFilesAreOneStream) {
    WriteFile(dir_ / "1.txt", "a\r\nb"); // no final break: owes its CR LF
    WriteFile(dir_ / "2.txt", "");       // nothing
    WriteFile(dir_ / "3.txt", "d");      // no break at all: owes LF
    WriteFile(dir_ / "4.txt", "e\r");    // the last one keeps its own
    // The dash puts standard input in the middle of the files. "c" comes from there, its "b" is
    // dropped as seen before, and the output follows the order of the names.
    const auto run = Run({"--remove-duplicates", "1.txt", "2.txt", "-", "3.txt", "4.txt"},
                         "c\nb\n"); // 'b' seen in 1.txt: a duplicate across files
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "a\r\nb\r\nc\nd\ne\r");

    // With a forced style the break that is owed takes that style, and the last line gets one as
    // well.
    EXPECT_EQ(Run({"--crlf", "1.txt", "3.txt"}).out, "a\r\nb\r\nd\r\n");
    EXPECT_EQ(Run({"--lf", "1.txt", "3.txt"}).out, "a\nb\nd\n");
}

TEST_F(CliTest, ALineNeverSpansTwoFiles) {
    WriteFile(dir_ / "1.txt", "ab\r");
    WriteFile(dir_ / "2.txt", "\ncd");
    // The CR ends 1.txt's line; the LF starts 2.txt with an empty line.
    EXPECT_EQ(Run({"-p", ">", "1.txt", "2.txt"}).out, ">ab\r>\n>cd");
    // The "y" has no break and "zz" has none either. They stay two lines, with the LF that 3.txt
    // uses for its first line put between them.
    WriteFile(dir_ / "3.txt", "x\ny");
    WriteFile(dir_ / "4.txt", "zz");
    EXPECT_EQ(Run({"3.txt", "4.txt"}).out, "x\ny\nzz");
}

TEST_F(CliTest, OwedBreakOnlyWhenMoreOutputFollows) {
    // The "b" owes a break that is written only before a further line. Both lines of 2.txt are
    // dropped, so none follows and the output still ends in "b".
    WriteFile(dir_ / "1.txt", "a\nb");
    WriteFile(dir_ / "2.txt", "drop\ndrop");
    EXPECT_EQ(Run({"--drop-containing", "drop", "1.txt", "2.txt"}).out, "a\nb");
}

TEST_F(CliTest, AnUnreadableFileEndsTheRunThatReplacesAFile) {
    WriteFile(dir_ / "1.txt", "a\n");
    WriteFile(dir_ / "out.txt", "earlier");
    // The first file is readable and done by then. A result without the second would look complete
    // in out.txt, so the earlier content must stay.
    const auto run = Run({"-o", "out.txt", "1.txt", "missing.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tarvolin-cli: missing.txt: No such file or directory\n");
    EXPECT_EQ(ReadFile(dir_ / "out.txt"), "earlier");
}

// On standard output, as cat does: what came before the failing file is all
// written (more than any buffer holds), the files after it still run.
TEST_F(CliTest, AnUnreadableFileOnStandardOutputLeavesTheOthersWritten) {
    // About 4.7 million bytes, so some of it is surely still on its way through the program when
    // the next file fails to open.
    std::string first;
    for (int i = 0; i < 400000; ++i)
        first += "line " + std::to_string(i) + "\n";
    first += "last without a break";
    WriteFile(dir_ / "1.txt", first);
    WriteFile(dir_ / "3.txt", "third\r\n");
    fs::create_directory(dir_ / "folder");
    // Two different failures stand between the readable files: one name does not exist, and one
    // opens but is a folder. Each gets its own message, in the order of the arguments.
    const auto run = Run({"--prefix", ">", "1.txt", "missing.txt", "folder", "3.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tarvolin-cli: missing.txt: No such file or directory\n"
                       "tarvolin-cli: folder: Is a directory\n");
    std::string expected;
    for (int i = 0; i < 400000; ++i)
        expected += ">line " + std::to_string(i) + "\n";
    // The last line of 1.txt gets its owed LF because 3.txt brings more output, with two failed
    // names in between. The third file's CR LF stays as it was.
    expected += ">last without a break\n>third\r\n";
    EXPECT_TRUE(run.out == expected) << "output of " << run.out.size() << " bytes differs";
}

// ---------------------------------------------------------------- in place

TEST_F(CliTest, InPlaceReplacesEachFileByItsOwnResult) {
    WriteFile(dir_ / "a.txt", "x\ny\nx");
    WriteFile(dir_ / "b.txt", "x\r\nz\r\n");
    const auto run = Run({"-i", "--remove-duplicates", "--upper", "all", "a.txt", "b.txt"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    // The second 'x' is removed as a duplicate, and with it goes the missing final break: "Y"
    // keeps the LF it had, so the file now ends in a break.
    EXPECT_EQ(ReadFile(dir_ / "a.txt"), "X\nY\n");
    // Duplicates are per file: 'x' stays in b.txt.
    EXPECT_EQ(ReadFile(dir_ / "b.txt"), "X\r\nZ\r\n");
    // The five are a.txt, b.txt and the three files Run keeps for the standard streams.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 5)
        << "a file left beside the two";
}

TEST_F(CliTest, InPlaceKeepsModeAndOwner) {
    const fs::path file = dir_ / "list.txt";
    WriteFile(file, "a\n");
    // A mode that differs from what new files usually get, so that it can only have come from the
    // old file.
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    // Only root may give a file away; others keep their own.
    if (geteuid() == 0) {
        // The numbers need not belong to existing users. A new file would belong to root, so
        // equality afterwards shows that the owner and group were carried over.
        ASSERT_EQ(chown(file.c_str(), 4321, 4322), 0);
    }
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    const auto run = Run({"--in-place", "-p", ">", "list.txt"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(file), ">a\n");
    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    // The old file still exists while its replacement is written, so the two cannot share an inode
    // number. Writing into the old file would keep the number, and a run stopped midway would then
    // leave it half done.
    EXPECT_NE(after.st_ino, before.st_ino) << "not replaced through a new file";
}

// In place takes regular files only (or links to them), refusing anything
// else before touching it; the regular files beside it are still done.
TEST_F(CliTest, InPlaceRefusesWhatIsNoRegularFile) {
    // Opening a named pipe that has no writer blocks a plain reader for good, so a program that
    // opened it in the ordinary way before looking at its kind would hang here.
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir_ / "folder");
    WriteFile(dir_ / "a.txt", "a\n");
    fs::create_symlink("a.txt", dir_ / "link.txt");
    WriteFile(dir_ / "b.txt", "b\n");
    // The link comes after its target, so the second treatment works on the result of the first:
    // "a" becomes ">a" and then ">>a".
    const auto run =
        Run({"-i", "-p", ">", "fifo", "a.txt", "/dev/null", "folder", "link.txt", "b.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tarvolin-cli: fifo: not a regular file\n"
                       "tarvolin-cli: /dev/null: not a regular file\n"
                       "tarvolin-cli: folder: not a regular file\n");
    EXPECT_EQ(ReadFile(dir_ / "a.txt"), ">>a\n") << "once itself, once through the link";
    // The file behind the link was replaced and the link itself left alone. Renaming onto the
    // link's own name would have turned it into a regular file.
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));
    EXPECT_EQ(ReadFile(dir_ / "b.txt"), ">b\n");
    EXPECT_TRUE(fs::is_fifo(dir_ / "fifo"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(Listing(), (std::set<fs::path>{"a.txt", "b.txt", "fifo", "folder", "link.txt"}));
}

// A name of nearly the longest a folder takes is written in place and as the
// output: the new file beside it must not need a longer one.
TEST_F(CliTest, LongFileNamesAreReplacedSafely) {
    // 250 bytes, where common file systems allow 255. A temporary name made by adding more than
    // five characters to this one would be refused.
    const std::string name = std::string(246, 'n') + ".txt";
    ASSERT_EQ(name.size(), 250u);
    WriteFile(dir_ / name, "a\n");
    const auto inPlace = Run({"-i", "-p", ">", name});
    EXPECT_EQ(inPlace.status, 0) << inPlace.err;
    EXPECT_EQ(ReadFile(dir_ / name), ">a\n");
    const std::string output = std::string(250, 'o');
    // Covers an output that does not exist yet, with a name as long, beside the replaced one.
    const auto toOutput = Run({"-p", "+", "-o", output, name});
    EXPECT_EQ(toOutput.status, 0) << toOutput.err;
    EXPECT_EQ(ReadFile(dir_ / output), "+>a\n");
    EXPECT_EQ(Listing(), (std::set<fs::path>{name, output}));
}

TEST_F(CliTest, InPlaceFailuresLeaveTheirFilesAndTheOthersRun) {
    // Set before Run, because permission bits do not hold root back and the locked folder would
    // then be written.
    asOrdinaryUser_ = true;
    WriteFile(dir_ / "one.txt", "1\n");
    fs::create_directory(dir_ / "locked");
    WriteFile(dir_ / "locked" / "ro.txt", "kept\n");
    WriteFile(dir_ / "two.txt", "2");
    if (geteuid() == 0) {
        // The folder itself is given away as well: replacing a file needs the right to make and
        // rename entries in its folder, not only the right to write the file.
        for (const auto& path : {dir_, dir_ / "one.txt", dir_ / "locked",
                                 dir_ / "locked" / "ro.txt", dir_ / "two.txt"}) {
            ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        }
    }
    // No one may write in the folder now, while its file can still be read. The failure therefore
    // comes from making the new file, not from opening the old one.
    fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec |
                                         fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);

    const auto run = Run({"-i", "-p", ">", "one.txt", "locked/ro.txt", "missing.txt", "two.txt"});
    fs::permissions(dir_ / "locked", fs::perms::owner_all);
    EXPECT_EQ(run.status, 1);
    // The message for each failed file comes in argument order, and the files before, between and
    // after them do not change that.
    EXPECT_EQ(run.err, "tarvolin-cli: locked/ro.txt: Permission denied\n"
                       "tarvolin-cli: missing.txt: No such file or directory\n");
    EXPECT_EQ(ReadFile(dir_ / "one.txt"), ">1\n");
    EXPECT_EQ(ReadFile(dir_ / "locked" / "ro.txt"), "kept\n");
    EXPECT_EQ(ReadFile(dir_ / "two.txt"), ">2");
    EXPECT_FALSE(fs::exists(dir_ / "missing.txt"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "locked"), fs::directory_iterator()), 1);
}

// ------------------------------------------------------------------ stats

TEST_F(CliTest, StatsTellWhatEachStepDid) {
    // Suffixed, the six lines are "b!", " a!", "b!", "!", "keep!" and "q!". The replacement turns
    // two into "B", the drop takes "q!", stripping changes " a!", and the second "B" goes as a
    // duplicate. The case step then changes "a!" and "keep!", which leaves four lines.
    const auto run = Run({"--stats", "--suffix", "!", "--search", "b!", "--replace-with", "B",
                          "--drop-containing", "q", "--strip", "--remove-empty",
                          "--remove-duplicates", "--upper", "first"},
                         "b\n a\nb\n\nkeep\nq\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "B\nA!\n!\nKeep!\n");
    // 'B' stays 'B' under the case change; "!" is no empty line.
    const std::string figures = "lines in: 6\n"
                                "suffix changed: 6\n"
                                "replace changed: 2\n"
                                "replace cut short: 0\n"
                                "drop-containing removed: 1\n"
                                "strip changed: 1\n"
                                "remove-empty removed: 0\n"
                                "remove-duplicates removed: 1\n"
                                "case changed: 2\n"
                                "lines out: 4\n";
    // ASSERT and not EXPECT: the lines below cut off as many characters as figures has and mean
    // something only if they matched.
    ASSERT_EQ(run.err.substr(0, figures.size()), figures);
    const std::string seconds = run.err.substr(figures.size());
    // The time varies, so only its form is checked. The number starts at position 9, after
    // "seconds: ", and the first character that is no digit or point must be the final LF. A point
    // five from the end means three decimals, as in "seconds: 0.012" and its LF.
    EXPECT_TRUE(seconds.starts_with("seconds: ") && seconds.ends_with("\n") &&
                seconds.find_first_not_of("0123456789.", 9) == seconds.size() - 1 &&
                seconds[seconds.size() - 5] == '.')
        << seconds;
}

// A repetition that would never end ('ab' -> 'bbaa' on 'aab') passes its
// budget: that line gets one pass, the run says so once and counts them, and
// with -i the warning names the file.
TEST_F(CliTest, ReplacementsCutShortAreCountedAndReported) {
    const std::string input = "x\naab\nab\naab\n";
    const auto run = Run({"--stats", "--search", "ab", "--replace-with", "bbaa"}, input);
    // A line cut short is a warning and no failure, so a script that looks at the status goes on.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "x\nabbaa\nbbaa\nabbaa\n");
    EXPECT_TRUE(run.err.starts_with("tarvolin-cli: warning: line 2: the repeated replacement "
                                    "passed its budget, and the line got one pass instead "
                                    "(2 lines in all)\nlines in: 4\nreplace changed: 3\n"
                                    "replace cut short: 2\n"))
        << run.err;

    WriteFile(dir_ / "a.txt", "ab\naab\n");
    const auto inPlace = Run({"-i", "--search", "ab", "--replace-with", "bbaa", "a.txt"});
    EXPECT_EQ(inPlace.status, 0);
    // With one line affected, the count in brackets is left out. The file's name stands before the
    // word "warning", since line numbers start again in each file.
    EXPECT_EQ(inPlace.err, "tarvolin-cli: a.txt: warning: line 2: the repeated replacement "
                           "passed its budget, and the line got one pass instead\n");
    EXPECT_EQ(ReadFile(dir_ / "a.txt"), "bbaa\nabbaa\n");
}

// Every figure against the program run step by step: each step alone on the
// lines the steps before it left, the changed lines counted by comparing.
struct StatsCase {
    // Each step is the list of arguments for one figure, with its option name first, because the
    // test makes the figure's name from it.
    const char* name;
    std::vector<std::vector<std::string>> steps; // in pipeline order
};

class CliStatsTest : public CliTest, public testing::WithParamInterface<StatsCase> {};

// The expected figures come from the lines themselves and not from any counter of the program. As
// each step gets the output of the one before, an error in one step would also show in the figures
// of later ones.
TEST_P(CliStatsTest, FiguresMatchTheStepsRunOneByOne) {
    TLineList lines = MixedLines();
    std::string input;
    for (const auto& line : lines)
        input += line + "\n";
    std::vector<std::string> all{"--stats"};
    std::string expected = "lines in: " + std::to_string(lines.size()) + "\n";
    for (const auto& step : GetParam().steps) {
        all.insert(all.end(), step.begin(), step.end());
        std::vector<std::string> alone = step;
        alone.push_back("--lf");
        // Run with --lf and without --stats, so that its output splits back into the lines the
        // next step gets.
        const auto run = Run(alone, JoinLines(lines, "\n"));
        ASSERT_EQ(run.status, 0) << run.err;
        const TLineList after = SplitLines(run.out);
        // Cuts off the two dashes: "--prefix" gives "prefix". Steps such as prefix, strip and
        // keep-alnum are named in the figures just as on the command line.
        std::string name = step[0].substr(2);
        std::uint64_t count = 0;
        // A step here either removes lines or changes them, never both. Fewer lines therefore mean
        // removal, and the difference is the figure; with equal numbers the lines can be compared
        // one by one.
        if (after.size() != lines.size()) {
            count = lines.size() - after.size();
            name += " removed: ";
        } else {
            for (std::size_t i = 0; i < lines.size(); ++i)
                count += lines[i] != after[i];
            // A removing step that found nothing to remove leaves the number of lines as it was,
            // but its figure still reads "removed: 0" and not "changed: 0".
            const bool removes =
                name == "drop-containing" || name == "remove-empty" || name == "remove-duplicates";
            name += removes ? " removed: " : " changed: ";
        }
        // Some figures have a name of their own: "upper changed: " becomes "case changed: ", and
        // "delete-start changed: " becomes "delete changed: ". The search for the first space
        // works only because the ending was added before.
        if (name.starts_with("upper") || name.starts_with("lower"))
            name.replace(0, 5, "case");
        else if (name.starts_with("delete-"))
            name.replace(0, name.find(' '), "delete");
        else if (name.starts_with("field-"))
            name.replace(0, name.find(' '), "field");
        else if (name.starts_with("search"))
            name.replace(0, 6, "replace");
        expected += name + std::to_string(count) + "\n";
        // These texts need no repetition that passes its budget.
        if (name.starts_with("replace"))
            expected += "replace cut short: 0\n";
        lines = after;
    }
    expected += "lines out: " + std::to_string(lines.size()) + "\n";
    const auto run = Run(all, input);
    ASSERT_EQ(run.status, 0) << run.err;
    // Compares just the beginning, as the line with the seconds differs from run to run.
    EXPECT_EQ(run.err.substr(0, expected.size()), expected);
}

INSTANTIATE_TEST_SUITE_P(Runs, CliStatsTest,
                         testing::Values(StatsCase{"AllSeven",
                                                   {{"--prefix", " x"},
                                                    {"--delete-start", "2"},
                                                    {"--search", "ab", "--replace-with", "b"},
                                                    {"--field-after", "/"},
                                                    {"--drop-containing", "BRAVO"},
                                                    {"--keep-alnum"},
                                                    {"--strip"},
                                                    {"--remove-empty"},
                                                    {"--remove-duplicates"},
                                                    {"--upper", "first"}}},
                                         StatsCase{"SuffixDeleteEndFieldBeforeLowerAll",
                                                   {{"--suffix", "Z "},
                                                    {"--delete-end", "1"},
                                                    {"--field-before", " "},
                                                    {"--remove-duplicates"},
                                                    {"--lower", "all"}}},
                                         StatsCase{"UpperAllOnly", {{"--upper", "all"}}}),
                         [](const auto& info) { return info.param.name; });

// ------------------------------------------------ duplicates beyond memory

// Distinct lines several times a small --memory, their duplicates near and
// far, with every kind of break.
std::string ManyDistinctLines() {
    std::string text;
    for (std::uint64_t i = 0; i < 300'000; ++i) {
        // The fifth line's capitals make pairs that differ only in case, which a comparison of
        // duplicates must keep apart.
        text += "entry " + std::to_string(i * 7919 % 150'001) + (i % 5 ? " text" : " TEXT");
        text += i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r";
    }
    return text;
}

class CliSpillTest : public CliTest {
protected:
    // The program's temporary files get a folder that holds nothing else, so one look tells
    // whether any were left. The variable is the last in environment_, which a test below relies
    // on.
    void SetUp() override {
        CliTest::SetUp();
        fs::create_directory(dir_ / "tmp");
        environment_.push_back("TMPDIR=" + (dir_ / "tmp").string());
        WriteFile(dir_ / "in.txt", ManyDistinctLines());
    }
    // Says something only after the program has ended: during the run a temporary file may be open
    // without having a name in the folder.
    bool TemporaryFolderEmpty() const { return fs::is_empty(dir_ / "tmp"); }
};

TEST_F(CliSpillTest, GivesWhatMemoryGives) {
    const std::vector<std::string> ops{
        "--stats", "--remove-duplicates", "--upper", "first", "--prefix", "#", "in.txt"};
    // The two commands differ in the memory alone. One gibibyte holds all lines, and one mebibyte
    // is far less than the distinct ones take, so the second has to use files.
    auto inMemory = ops;
    inMemory.push_back("--memory=1G");
    auto spilled = ops;
    spilled.push_back("--memory=1M");
    const auto expected = Run(inMemory);
    const auto run = Run(spilled);
    ASSERT_EQ(expected.status, 0) << expected.err;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out == expected.out) << "output differs";
    // Cuts the text before the time taken, the one figure that may differ between the runs.
    const auto figures = [](const std::string& err) { return err.substr(0, err.find("seconds:")); };
    EXPECT_EQ(figures(run.err), figures(expected.err));
    EXPECT_TRUE(TemporaryFolderEmpty());
}

// A temporary folder that is missing shows that the files are needed, and
// where they would go.
TEST_F(CliSpillTest, NeedsItsTemporaryFolder) {
    // Replaces the variable that SetUp added last. The folder is never made, so the first attempt
    // to put a file there fails.
    environment_.back() = "TMPDIR=" + (dir_ / "none").string();
    const auto spilled = Run({"--remove-duplicates", "--memory", "1M", "in.txt"});
    EXPECT_EQ(spilled.status, 1);
    const std::string reason = (dir_ / "none").string() + ": No such file or directory\n";
    EXPECT_EQ(spilled.err, "tarvolin-cli: " + reason);
    // In place, the message names the file whose run failed as well.
    const auto inPlace = Run({"-i", "--remove-duplicates", "--memory", "1M", "in.txt"});
    EXPECT_EQ(inPlace.status, 1);
    EXPECT_EQ(inPlace.err, "tarvolin-cli: in.txt: " + reason);
    EXPECT_EQ(ReadFile(dir_ / "in.txt"), ManyDistinctLines());
    // The same missing folder with enough memory: success shows that the folder is not touched
    // unless it is needed.
    EXPECT_EQ(Run({"--remove-duplicates", "--memory", "1G", "in.txt"}).status, 0);
}

TEST_F(CliSpillTest, LeavesNothingAfterAnError) {
    // in.txt comes first, so temporary files have been used when the missing file is met.
    const auto run = Run({"--remove-duplicates", "--memory", "1M", "in.txt", "missing.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(TemporaryFolderEmpty());
}

TEST_F(CliSpillTest, LeavesNothingWhenStopped) {
    int pipeEnds[2];
    // O_CLOEXEC closes both ends in the program by itself, while the copy made at descriptor 0
    // stays open. If the program inherited the writing end, its input could never end.
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
    const fs::path err = dir_ / ".stderr";
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t pid = Start({"--remove-duplicates", "--memory", "1M", "-o", "out.txt"}, actions);
    ASSERT_GT(pid, 0);
    close(pipeEnds[0]);
    // Everything but the end of the input: the program spills and waits.
    const std::string input = ManyDistinctLines();
    // write may take only part of the data, so the loop goes on from where it stopped. A pipe
    // holds far less than this text, so when the loop ends the program has read all but the last
    // pipeful.
    for (std::size_t at = 0; at < input.size();) {
        const ssize_t written = write(pipeEnds[1], input.data() + at, input.size() - at);
        ASSERT_GT(written, 0);
        at += static_cast<std::size_t>(written);
    }
    // The temporary files show among its open files until it stops.
    EXPECT_TRUE(WaitUntilItOpensAFileIn(pid, dir_ / "tmp")) << "no temporary file open";
    // The input has not ended, so the program cannot have finished by itself: it is stopped with
    // its temporary files open.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    close(pipeEnds[1]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << ReadFile(err);
    EXPECT_TRUE(TemporaryFolderEmpty());
    // There was no earlier file in this test, so the name must not appear at all.
    EXPECT_FALSE(fs::exists(dir_ / "out.txt"));
}

// ---------------------------------------------------------------- signals

// Where a run is when a stop signal comes.
enum class RunPoint {
    ReadingBlockedPipe,   // /dev/stdin behind a pipe whose writer writes nothing
    ReadingFifoNoWriter,  // a named pipe no program writes
    WritingBlockedOutput, // standard output a pipe no program reads
    OpeningFifoNoReader,  // -o a named pipe no program reads
    MergingSpill,         // the merge of a duplicate filter beyond its memory
};

class CliSignalTest : public CliTest,
                      public testing::WithParamInterface<std::tuple<int, RunPoint>> {
protected:
    // out.txt is made for every point, also those that write elsewhere, so that one check at the
    // end serves for all. The tmp folder is then expected in the listing.
    void SetUp() override {
        CliTest::SetUp();
        WriteFile(dir_ / "out.txt", "earlier\r\n");
        fs::create_directory(dir_ / "tmp");
        environment_.push_back("TMPDIR=" + (dir_ / "tmp").string());
    }

    // The program's state letter in /proc: 'S' once it sleeps, waiting.
    static char StateOf(pid_t pid) {
        // The file reads like "123 (name) S 1 ...". The name may itself hold brackets or spaces,
        // so the last closing bracket is looked for, and the letter stands two characters after
        // it. A process that has gone gives '?'.
        const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t end = stat.rfind(')');
        return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
    }
    static void WaitUntilAsleep(pid_t pid) {
        // Gives up after about 30 seconds without a word, and the signal is then sent all the
        // same.
        for (int wait = 0; wait < 600 && StateOf(pid) != 'S'; ++wait)
            usleep(50'000);
    }
    // The bytes the program has read so far, from files and pipes.
    static std::uint64_t BytesRead(pid_t pid) {
        // The "rchar" figure counts what read calls returned, whether it came from a disk, the
        // cache or a pipe. If it cannot be read the answer is 0, which lets the caller go on
        // waiting.
        const std::string io = ReadFile("/proc/" + std::to_string(pid) + "/io");
        const std::size_t at = io.find("rchar: ");
        return at == std::string::npos ? 0 : std::stoull(io.substr(at + 7));
    }

    // Waits for the program's end, which must come of itself; one that does
    // not is ended, so that a failing test does not hang.
    static int Ended(pid_t pid) {
        int status = 0;
        // With WNOHANG waitpid returns 0 while the program still runs. After 1200 looks, about a
        // minute, it is killed, and the status handed back then names SIGKILL, so the caller's
        // check fails too.
        for (int wait = 0; wait < 1200; ++wait) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                return status;
            usleep(50'000);
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the program went on after the signal";
        return status;
    }
};

TEST_P(CliSignalTest, EndsTheRunAsTheSignalDoesAndLeavesNoTrace) {
    const auto [signal, point] = GetParam();
    const fs::path err = dir_ / ".stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int pipeEnds[2] = {-1, -1};
    // Made for every point although some do not use it, which keeps the closing at the end the
    // same for all. The test holds both ends for the whole wait.
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    std::vector<std::string> args{"-p", "x"};
    switch (point) {
    case RunPoint::ReadingBlockedPipe:
        // The writing end stays open in the test with nothing written, so the read neither gets
        // data nor the end of input. Naming /dev/stdin takes the way of a file that is opened by
        // name.
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
        args.insert(args.end(), {"-o", "out.txt", "/dev/stdin"});
        break;
    case RunPoint::ReadingFifoNoWriter:
        // Without a writer, opening the pipe to read blocks, so here the program may be stopped
        // inside open and not inside read.
        ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
        args.insert(args.end(), {"-o", "out.txt", "fifo"});
        break;
    case RunPoint::WritingBlockedOutput:
        // Far more than the pipe holds.
        WriteFile(dir_ / "in.txt", std::string(4 << 20, 'a') + "\n");
        // Nothing is read from the pipe, but the test keeps the reading end open. Without a reader
        // the program would be ended by SIGPIPE and not by the signal under test.
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
        args.push_back("in.txt");
        break;
    case RunPoint::OpeningFifoNoReader:
        ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
        WriteFile(dir_ / "in.txt", "a\n");
        // Opening a named pipe to write waits for a reader, so the program is held before it can
        // write a byte.
        args.insert(args.end(), {"-o", "fifo", "in.txt"});
        break;
    case RunPoint::MergingSpill:
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
        // Replaces the arguments set above instead of adding to them: this run has no prefix.
        args = {"--remove-duplicates", "--memory", "1M", "-o", "out.txt"};
        break;
    }
    const pid_t pid = Start(args, actions);
    ASSERT_GT(pid, 0);
    if (point == RunPoint::MergingSpill) {
        // All the input, then its end: the merge reads the temporary files
        // back, so the program has read more than the input once it is on.
        const std::string input = ManyDistinctLines();
        for (std::size_t at = 0; at < input.size();) {
            const ssize_t written = write(pipeEnds[1], input.data() + at, input.size() - at);
            ASSERT_GT(written, 0);
            at += static_cast<std::size_t>(written);
        }
        // The end of the input is what lets the merge start. The -1 marks the end as closed, so
        // that it is not closed again below, when the number could belong to another file.
        close(pipeEnds[1]);
        pipeEnds[1] = -1;
        // Up to 6000 looks, 10 milliseconds apart. The extra mebibyte allows for the small files
        // any program reads as it starts, so passing it means that temporary files are being read
        // back. The looks are closer together than elsewhere because the merge does not last.
        for (int wait = 0; wait < 6000 && BytesRead(pid) < input.size() + (1 << 20); ++wait)
            usleep(10'000);
        EXPECT_GE(BytesRead(pid), input.size() + (1 << 20)) << "the merge never began";
        kill(pid, signal);
    } else {
        if (point == RunPoint::WritingBlockedOutput) {
            // Until the pipe is full and the program waits for room.
            int queued = 0;
            // The capacity is asked for because it depends on the system's settings.
            const int size = fcntl(pipeEnds[0], F_GETPIPE_SZ);
            // The comma refreshes queued with the number of unread bytes before each comparison.
            // Once that equals the capacity, the next write has to wait.
            for (int wait = 0; wait < 600 && (ioctl(pipeEnds[0], FIONREAD, &queued), queued < size);
                 ++wait)
                usleep(50'000);
            EXPECT_EQ(queued, size);
        } else if (point != RunPoint::OpeningFifoNoReader) {
            EXPECT_TRUE(WaitUntilItOpensAFileIn(pid, dir_)) << "the output file was never made";
        }
        // An output or input that blocks has to be reached first; the signal is meant to arrive
        // while the program sleeps in that call.
        WaitUntilAsleep(pid);
        kill(pid, signal);
    }
    const int status = Ended(pid);
    // The pipe is closed only after the program has ended. Closed sooner, an end of input or a
    // broken pipe could end the run in place of the signal.
    close(pipeEnds[0]);
    if (pipeEnds[1] >= 0)
        close(pipeEnds[1]);

    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
        << "status " << status << ", " << ReadFile(err);
    // As a shell reports it.
    EXPECT_EQ(WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status),
              signal == SIGINT ? 130 : 143);
    // For the runs that write to out.txt this shows that the earlier content was not replaced; for
    // the others it must hold anyway.
    EXPECT_EQ(ReadFile(dir_ / "out.txt"), "earlier\r\n");
    // Only some points make a fifo or in.txt, so those two are expected where they exist. Any
    // other name is a file the stopped run left.
    std::set<fs::path> expected{"out.txt", "tmp"};
    for (const char* name : {"fifo", "in.txt"})
        if (fs::exists(dir_ / name))
            expected.insert(name);
    EXPECT_EQ(Listing(), expected);
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

// Gives names such as "IntReadingBlockedPipe" and "TermMergingSpill", where the library's own
// would be plain numbers that say nothing in a report.
std::string SignalCaseName(const testing::TestParamInfo<std::tuple<int, RunPoint>>& info) {
    // In the order of RunPoint, as the value is used as the index.
    static const char* const points[] = {"ReadingBlockedPipe", "ReadingFifoNoWriter",
                                         "WritingBlockedOutput", "OpeningFifoNoReader",
                                         "MergingSpill"};
    return std::string(std::get<0>(info.param) == SIGINT ? "Int" : "Term") +
           points[static_cast<int>(std::get<1>(info.param))];
}

// Both signals at all five points, so ten tests.
INSTANTIATE_TEST_SUITE_P(
    Signals, CliSignalTest,
    testing::Combine(testing::Values(SIGINT, SIGTERM),
                     testing::Values(RunPoint::ReadingBlockedPipe, RunPoint::ReadingFifoNoWriter,
                                     RunPoint::WritingBlockedOutput, RunPoint::OpeningFifoNoReader,
                                     RunPoint::MergingSpill)),
    SignalCaseName);

} // namespace
} // namespace tarvolin
