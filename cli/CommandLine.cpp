/*
 * Turns the program's arguments into a CommandLine, reads memory sizes with their suffix and holds
 * the help text. The settings options and the command line's own options are read in one pass over
 * a joint table; an option's place in that table decides whether it goes to the settings builder
 * or straight into the result. A settings script feeds the same builder at the point where it is
 * named. Once the words are read, the combinations are checked, and only then does the builder
 * finish the settings with the user's encoding. Faults in options and settings leave as
 * UsageError.
 */
#include "CommandLine.h"

#include "FileIO.h"
#include "SettingsScript.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <string_view>

namespace tarvolin {

namespace {

// The command line's own options, after those that set the run's settings.
enum OwnOption {
    // The values are positions in kOwnOptions, counted from 0, so both lists must keep the same
    // order. A new option needs an enumerator, a row at the same place there, a case in
    // ParseCommandLine and an entry in HelpText.
    kOutput,
    kInPlace,
    kStats,
    kMemory,
    kProgress,
    kNoProgress,
    kSettings,
    kHelp,
    // This is the number of the option --version, not the version string tarvolin::kVersion that
    // app/Project1.cpp prints. A header that declares the string would make the plain name
    // ambiguous in this file.
    kVersion
};

// Each row holds the long name, the one-letter form (0 for none) and whether the option takes a
// value.
constexpr OptionShape kOwnOptions[] = {
    {"output", 'o', true}, {"in-place", 'i', false}, {"stats", 0, false},
    {"memory", 0, true},   {"progress", 0, false},   {"no-progress", 0, false},
    {"settings", 0, true}, {"help", 'h', false},     {"version", 0, false},
};

// The script of --settings, as the user named it.
std::string ReadScript(const std::string& path, const FileWaiter& waiter) {
    // Asking for one byte more than the limit lets the check below tell a script of exactly the
    // limit, which passes, from a longer one. With a limit of 100, 101 bytes are asked for: a size
    // of 100 is accepted and 101 is refused.
    FileReader reader(path, waiter);
    std::string script = reader.ReadAll(kMaxSettingsScriptBytes + 1);
    if (script.size() > kMaxSettingsScriptBytes)
        throw UsageError(path + ": too large for a settings script");
    return script;
}

} // namespace

// Needs argc to be at least 1, since the words start behind argv[0]. The waiter serves the reading
// of settings scripts; the input files are merely noted here, not opened. After --help or
// --version the result holds no finished settings, so the caller must look at showHelp and
// showVersion before it uses options, encoding or lineEnd.
CommandLine ParseCommandLine(int argc, char** argv, const FileWaiter& waiter) {
    CommandLine line;
    SettingsBuilder settings;
    const auto settingsOptions = SettingsOptions();
    // The shapes must stand in the same order and number as settingsOptions, because the callback
    // below uses a position in the one as an index into the other.
    std::vector<OptionShape> shapes = SettingsOptionShapes();
    // The own options go behind the settings options, so their positions start at
    // settingsOptions.size(). If there were 40 settings options, --memory, number 3 in OwnOption,
    // would be shape 43.
    shapes.insert(shapes.end(), std::begin(kOwnOptions), std::end(kOwnOptions));
    // The words are views of the argv strings, not copies, so those strings must stay in place
    // while the options are read.
    const std::vector<std::string_view> words(argv + 1, argv + argc);

    try {
        ReadOptionWords(
            shapes, words,
            [&](const OptionWord& word) {
                // A settings option is passed on with its value and not judged here; the builder
                // collects it until Finish.
                if (word.shape < settingsOptions.size()) {
                    settings.Take(settingsOptions[word.shape], word.value);
                    return true;
                }
                const std::string_view arg = word.value;
                // Taking off the number of settings options turns the shape's position back into
                // an OwnOption: 43 less 40 is 3, kMemory.
                switch (static_cast<OwnOption>(word.shape - settingsOptions.size())) {
                case kOutput:
                    // An empty outputPath means further down that --output was not given, so an
                    // empty name has to be refused here; otherwise it would pass unnoticed, even
                    // beside --in-place.
                    if (arg.empty())
                        throw UsageError("--output needs a file name");
                    line.outputPath = arg;
                    break;
                case kInPlace:
                    line.inPlace = true;
                    break;
                case kStats:
                    line.showStats = true;
                    break;
                case kMemory:
                    // A size that was read is never 0, which leaves a memoryLimit of 0 free to
                    // mean that the option was not given.
                    if (const auto size = ReadMemorySize(arg))
                        line.memoryLimit = *size;
                    else
                        throw UsageError("--memory takes a size such as 512M or 4G, not '" +
                                         std::string(arg) + "'");
                    break;
                case kProgress:
                case kNoProgress:
                    // Both options write the same field, so the later of the two on the command
                    // line wins.
                    line.progress = word.shape - settingsOptions.size() == kProgress
                                        ? ProgressMode::Always
                                        : ProgressMode::Never;
                    break;
                case kSettings: {
                    // The script's options override those before it, and those
                    // after it override the script's.
                    const std::string path(arg);
                    // The script is given the builder but not line, so it can change the run's
                    // settings and has no way to set the own options, such as --output or
                    // --memory.
                    TakeSettingsScript(ReadScript(path, waiter), settings, path);
                    break;
                }
                case kHelp:
                    line.showHelp = true;
                    // The answer false ends the reading, so a fault in a later word no longer
                    // matters. One in an earlier word still does: --memory x --help fails on the
                    // size.
                    return false;
                case kVersion:
                    line.showVersion = true;
                    return false;
                }
                return true;
            },
            [&](std::string_view operand, std::size_t) { line.inputPaths.emplace_back(operand); });
    } catch (const OptionError& e) {
        // The message is kept and only the type changes, so a caller can treat a faulty option and
        // a faulty setting alike.
        throw UsageError(e.what());
    } catch (const SettingsError& e) {
        throw UsageError(e.what());
    }
    // This comes before the checks and before Finish, so that help and version also work with an
    // incomplete command line: --in-place --help names no file and is still no error.
    if (line.showHelp || line.showVersion)
        return line;
    // These checks wait until all words are read because options and files may come in either
    // order, as in -i a.txt and a.txt -i.
    if (line.inPlace) {
        if (line.inputPaths.empty())
            throw UsageError("--in-place needs a file");
        // Only the bare word - stands for standard input; a file of that name can be given as ./-
        // and passes.
        if (std::find(line.inputPaths.begin(), line.inputPaths.end(), "-") != line.inputPaths.end())
            throw UsageError("--in-place cannot replace standard input");
        // Any output name counts, so --output - is refused together with --in-place as well.
        if (!line.outputPath.empty())
            throw UsageError("--in-place and --output cannot be combined");
    }
    if (line.memoryLimit == 0)
        line.memoryLimit = DefaultMemoryLimit();
    // Finish has to come after the last option, since a later option may still override an earlier
    // one. It gets its own try block because it can throw SettingsError too.
    try {
        const TextEncoding locale = UserEncoding();
        const RunSettings run = settings.Finish(locale);
        line.options = run.options;
        // An encoding set by an option or a script wins; the locale's is used when none was set.
        line.encoding = run.encoding.value_or(locale);
        line.lineEnd = run.lineEnd;
    } catch (const SettingsError& e) {
        throw UsageError(e.what());
    }
    return line;
}

// Reads a whole number of bytes, or of units of 1024, 1024² or 1024³ bytes with K, M or G in
// either case: 512M gives 536870912. Returns nothing for all other text, for 0 and for a size that
// does not fit into 64 bits.
std::optional<std::uint64_t> ReadMemorySize(std::string_view text) {
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // std::from_chars skips no white space and takes no sign for an unsigned number, so an empty
    // text, -1, +5 and a leading space all end here, and so does a number too large for 64 bits.
    if (error != std::errc() || end == text.data())
        return std::nullopt;
    // The suffix is all that follows the digits, and it is compared as a whole. So 4GB is refused
    // for its suffix GB, and 1.5G because reading stops at the point and leaves .5G.
    const std::string_view suffix(end, static_cast<std::size_t>(text.data() + text.size() - end));
    int shift = 0;
    if (suffix == "K" || suffix == "k")
        shift = 10;
    else if (suffix == "M" || suffix == "m")
        shift = 20;
    else if (suffix == "G" || suffix == "g")
        shift = 30;
    else if (!suffix.empty())
        return std::nullopt;
    // The limit is shifted down rather than the number up, as the shift would silently drop the
    // high bits. For G the largest number allowed is 17179869183; 17179869184 shifted by 30 would
    // be 2 to the power of 64 and come out as 0.
    if (number == 0 || number > (UINT64_MAX >> shift))
        return std::nullopt;
    return number << shift;
}

// The text is kept by hand: nothing ties it to the option tables or to the limits and defaults it
// describes, so a change to any of those needs a matching change here.
std::string HelpText() {
    // In this raw string, line breaks, spaces and backslashes are printed exactly as they stand,
    // so the columns are aligned in the source. A closing parenthesis directly followed by a
    // double quote would end the string early and must not occur in the text.
    return R"(Usage: tarvolin-cli [OPTION]... [FILE]...
Runs Tarvolin's line operations over the lines of the FILEs, read one after
another as one stream (standard input when there is none, and for "-"), and
writes the lines to standard output.

Operations (given in any order, they always run in this order):
  -p, --prefix TEXT           add TEXT before each line
  -s, --suffix TEXT           add TEXT after each line
      --delete-start N        delete N characters from the start of each line
      --delete-end N          delete N characters from the end of each line
      --search TEXT           replace TEXT by the text of --replace-with, again
                                and again until it is absent
      --replace-with TEXT     the text that replaces the text of --search
                                (default: empty, deleting it)
      --field-before CHAR     keep the text before the first CHAR, or the
                                whole line if it has none; the line's
                                surrounding white space goes first
      --field-after CHAR      keep the text from the first CHAR to the next,
                                or nothing if the line has none; a run of
                                CHARs counts as one, and the line's
                                surrounding white space goes first
      --drop-containing TEXT  remove each line that contains TEXT
      --keep-alnum            strip everything except numbers and letters
      --strip                 strip surrounding white space
      --remove-empty          remove empty lines (white space only counts as
                                empty)
      --remove-duplicates     remove duplicate lines, keeping the first
      --upper first|all|last  set the line's first character, every letter or
                                its last character to upper case and the rest
                                to lower case; first and last are the very
                                first and last character, so '  hello' stays
                                as it is
      --lower first|all|last  set the whole line to lower case (all three
                                alike)

Sort and filter (after the operations, always in this order: substitute,
keep and drop matching, duplicates, sort, reverse):
      --substitute REGEX      replace each match of REGEX (Perl-compatible)
                                in a line once by the text of --with
      --with TEXT             the replacement of --substitute: $0 to $9 and
                                ${name} insert a group, $$ a dollar sign
                                (default: empty, deleting the match)
      --keep-matching REGEX   keep only the lines in which REGEX matches
      --drop-matching REGEX   remove the lines in which REGEX matches
      --ignore-case           match REGEXes regardless of case, and so
                                compare lines for --unique, --count and
                                --sort (accents still count)
      --ignore-space          compare lines for --unique, --count and --sort
                                without their outer white space and with
                                each inner run of it as one space
      --unique first|last|once|repeated
                                remove duplicate lines, keeping the first of
                                each, the last of each (where it stands),
                                only the lines that occur once, or one line
                                (the first) of each that occurs more often
      --count                 write each distinct line once, in order of
                                first appearance, as its count, a TAB and
                                the line
      --sort text|locale|natural|numeric|length|random
                                sort the lines; equal keys keep their order:
                                by code point (by byte in a single-byte code
                                page), alphabetically (--collation),
                                numbers in the text by value (file2 before
                                file10), by the leading number, by length,
                                or shuffled (--seed)
      --collation ID          the alphabet of --sort locale: an ICU locale
                                such as de, sv or zh (default: the locale's
                                language; the root order for C)
      --key N                 sort by field N of each line instead of the
                                whole line (1 the first, -1 the last; a line
                                without it sorts as empty)
      --key-separator TEXT    the text between fields (default: runs of
                                white space, as awk splits)
      --seed N                the same shuffle for the same input on every
                                machine (default: a drawn seed, which
                                --stats shows)
      --reverse               reverse the sort's order (equal keys keep
                                their input order), or without --sort the
                                order of the lines

Text:
      --encoding NAME         what a character is: utf-8, or a Windows
                                single-byte code page: windows-1250 ...
                                windows-1258, windows-874 (also written
                                cp1252, any case); default: the locale's
                                (LC_ALL, LC_CTYPE, LANG)

Output:
  -o, --output FILE           write FILE instead of standard output ("-");
                                FILE is replaced only once every line is
                                written, so it may be an input file itself
  -i, --in-place              replace each FILE by its own result, one after
                                another (duplicates are looked for within
                                each file); a FILE that fails, or is no
                                regular file, is left as it was, with its
                                message, and the others still run; mode and
                                owner are kept
      --crlf                  end every line with CR LF
      --lf                    end every line with LF (default: each line ends
                                as its input line ended, and a last line
                                without a break gets none)

Run:
      --stats                 after the run, write to standard error what it
                                did: lines in, the lines each active step
                                changed or removed, lines out, seconds
      --progress              draw a progress bar on standard error for each
                                input file (default: for files of over 50 MB
                                when standard error is a terminal and the
                                lines do not go to one)
      --no-progress           draw no progress bar
      --settings FILE         take the options of FILE, a settings script
                                (see below); the options given after it
                                override its own
      --memory SIZE           the memory the duplicate filters, the counts
                                and the sort may take, in bytes or with a
                                suffix K, M or G (default: a quarter of the
                                physical memory, or half of the process's least
                                limit if that is less: ulimit -v, ulimit -d,
                                the control group's memory.max); beyond it the
                                run goes on with temporary files in TMPDIR and
                                gives the same lines
  -h, --help                  show this help and exit
      --version               show the version and exit

In UTF-8, the default where the locale's character set is UTF-8, a character
is one UTF-8-encoded code point, and a byte outside any well-formed sequence
is a character of its own, kept as it is: any file comes out byte for byte
where no operation changes it. Letters and digits are Unicode's letters,
marks and numbers; white space is every code up to 32 and Unicode's white
space; case is Unicode's simple (one character to one) mapping. In a
single-byte code page (other locales, C and POSIX) a character is one byte,
letters and digits are A-Z, a-z and 0-9, white space every code up to 32,
and case changes A-Z and a-z only. In both, --search, --drop-containing and
--remove-duplicates compare bytes exactly.

--search repeats its replacement until the text is absent, also where a
replacement forms a new occurrence with its neighbours, within a budget: a
line whose repetition passes 16 times the line's length (at least 64 KiB), or
takes more steps than the square of the longest it has been (counted up to
64 KiB) plus 64, is taken never to end and gets one left-to-right pass
instead. --stats counts such lines ("replace cut short"), and a warning names
the first. A replacement that holds its search text gets one pass from the
start.

Lines may end in CR LF, a lone CR or a lone LF. A line never spans two files:
a file's last line ends where the file ends, and when it has no break and more
lines follow, it gets the first break its file used (LF if none). A file that
cannot be read (or an input that standard output writes into: "input file is
output file") is reported; on standard output the lines read before it stay
written and the other files still run (the run then fails), while with --output
the run ends and FILE stays as it was.

N of --delete-start and --delete-end is a 32-bit integer, decimal or
hexadecimal behind "$" or "0x"; a bad N is a faulty command line even when
there are no lines. Each pair of --prefix/--suffix,
--delete-start/--delete-end, --field-before/--field-after and
--upper/--lower excludes the other; an option given twice takes its last
value.

An invalid REGEX is refused before any line is read, with its fault and
where it lies; a REGEX that takes too long on a line (such as '(a+)+$' on
many a's) ends the run with an error naming the line, the output file and
the files of --in-place left as they were.

The window's "Save settings as script..." writes a script that runs this
program with the window's settings: "./clean.sh -i a.txt b.txt c.txt"
replaces three files by what Process (and the stage's Apply) would make of
them, "tarvolin-cli --settings clean.sh --stats a.txt" runs the same
settings here, and the window reads them back with "Load settings from
script..." or "tarvolin --settings clean.sh".

Ctrl-C, SIGTERM and SIGHUP stop a run wherever it is; no temporary file is
left, the output file and the files of --in-place stay as they were, and the
program ends as the signal ends it (a shell sees 130 for Ctrl-C).
)";
}

} // namespace tarvolin
