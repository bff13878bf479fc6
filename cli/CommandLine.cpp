#include "CommandLine.h"

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <string_view>

namespace tarvolin {

namespace {

enum LongOnlyOption {
    kDeleteStart = 256,
    kDeleteEnd,
    kSearch,
    kReplaceWith,
    kFieldBefore,
    kFieldAfter,
    kDropContaining,
    kKeepAlnum,
    kStrip,
    kRemoveEmpty,
    kRemoveDuplicates,
    kUpper,
    kLower,
    kLf,
    kCrLf,
    kStats,
    kMemory,
    kEncoding,
    kProgress,
    kNoProgress,
    kVersion
};

const option kOptions[] = {
    {"prefix", required_argument, nullptr, 'p'},
    {"suffix", required_argument, nullptr, 's'},
    {"delete-start", required_argument, nullptr, kDeleteStart},
    {"delete-end", required_argument, nullptr, kDeleteEnd},
    {"search", required_argument, nullptr, kSearch},
    {"replace-with", required_argument, nullptr, kReplaceWith},
    {"field-before", required_argument, nullptr, kFieldBefore},
    {"field-after", required_argument, nullptr, kFieldAfter},
    {"drop-containing", required_argument, nullptr, kDropContaining},
    {"keep-alnum", no_argument, nullptr, kKeepAlnum},
    {"strip", no_argument, nullptr, kStrip},
    {"remove-empty", no_argument, nullptr, kRemoveEmpty},
    {"remove-duplicates", no_argument, nullptr, kRemoveDuplicates},
    {"upper", required_argument, nullptr, kUpper},
    {"lower", required_argument, nullptr, kLower},
    {"output", required_argument, nullptr, 'o'},
    {"lf", no_argument, nullptr, kLf},
    {"crlf", no_argument, nullptr, kCrLf},
    {"in-place", no_argument, nullptr, 'i'},
    {"stats", no_argument, nullptr, kStats},
    {"memory", required_argument, nullptr, kMemory},
    {"encoding", required_argument, nullptr, kEncoding},
    {"progress", no_argument, nullptr, kProgress},
    {"no-progress", no_argument, nullptr, kNoProgress},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// The window has one setting per operation, so of two options that set the
// same one (--prefix and --suffix, say) only one may be given.
class OneChoice {
public:
    explicit OneChoice(std::string_view a, std::string_view b) : a_(a), b_(b) {}

    void Take(std::string_view name) {
        if (!taken_.empty() && taken_ != name)
            throw UsageError("--" + std::string(a_) + " and --" + std::string(b_) +
                             " cannot be combined");
        taken_ = name;
    }

private:
    std::string_view a_, b_, taken_;
};

// getopt_long takes any unambiguous beginning of a long option's name; for one
// that begins several it says no more than for an unknown one.
void ThrowIfAmbiguous(std::string_view given) {
    if (!given.starts_with("--"))
        return;
    const std::string_view name = given.substr(2, given.find('=') - 2);
    std::string candidates;
    int count = 0;
    for (const option* o = kOptions; o->name != nullptr; ++o) {
        if (std::string_view(o->name).starts_with(name)) {
            candidates += std::string(" '--") + o->name + "'";
            ++count;
        }
    }
    if (count > 1)
        throw UsageError("option '" + std::string(given) +
                         "' is ambiguous; possibilities:" + candidates);
}

TCaseTarget ReadCaseTarget(std::string_view name, std::string_view value) {
    if (value == "first")
        return ctFirstLetter;
    if (value == "all")
        return ctAllLetters;
    if (value == "last")
        return ctLastLetter;
    throw UsageError("--" + std::string(name) + " takes first, all or last, not '" +
                     std::string(value) + "'");
}

} // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine line;
    TProcessOptions& o = line.options;
    OneChoice affix("prefix", "suffix");
    OneChoice deleteSide("delete-start", "delete-end");
    OneChoice field("field-before", "field-after");
    OneChoice letterCase("upper", "lower");
    bool replaceGiven = false;
    std::string_view fieldOption;  // the field option given last
    std::string_view deleteOption; // the delete option given last
    line.encoding = UserEncoding();

    opterr = 0; // its messages would name the program by its path
    optind = 0; // a fresh scan, also when called again
    int c;
    while ((c = getopt_long(argc, argv, ":p:s:o:ih", kOptions, nullptr)) != -1) {
        const std::string_view arg = optarg ? optarg : "";
        switch (c) {
        case 'p':
        case 's':
            affix.Take(c == 'p' ? "prefix" : "suffix");
            o.active[okAffix] = true;
            o.affixText = arg;
            o.affixAtEnd = c == 's';
            break;
        case kDeleteStart:
        case kDeleteEnd:
            deleteOption = c == kDeleteStart ? "delete-start" : "delete-end";
            deleteSide.Take(deleteOption);
            o.active[okDeleteChars] = true;
            o.deleteCountText = arg;
            o.deleteFromEnd = c == kDeleteEnd;
            break;
        case kSearch:
            o.active[okReplace] = true;
            o.searchText = arg;
            break;
        case kReplaceWith:
            replaceGiven = true;
            o.replaceText = arg;
            break;
        case kFieldBefore:
        case kFieldAfter: {
            fieldOption = c == kFieldBefore ? "field-before" : "field-after";
            field.Take(fieldOption);
            o.active[okCutAtChar] = true;
            o.cutSeparatorText = arg;
            o.cutRemoveRight = c == kFieldBefore;
            break;
        }
        case kDropContaining:
            o.active[okDropIfContains] = true;
            o.dropText = arg;
            break;
        case kKeepAlnum:
            o.active[okLineFilters] = o.keepAlphaNumeric = true;
            break;
        case kStrip:
            o.active[okLineFilters] = o.stripWhitespace = true;
            break;
        case kRemoveEmpty:
            o.active[okLineFilters] = o.removeEmpty = true;
            break;
        case kRemoveDuplicates:
            o.active[okLineFilters] = o.removeDuplicates = true;
            break;
        case kUpper:
        case kLower: {
            const std::string_view name = c == kUpper ? "upper" : "lower";
            letterCase.Take(name);
            o.active[okConvertCase] = true;
            o.caseTarget = ReadCaseTarget(name, arg);
            o.caseLower = c == kLower;
            break;
        }
        case 'o':
            if (arg.empty())
                throw UsageError("--output needs a file name");
            line.outputPath = arg;
            break;
        case kLf:
            line.lineEnd = "\n";
            break;
        case kCrLf:
            line.lineEnd = "\r\n";
            break;
        case 'i':
            line.inPlace = true;
            break;
        case kStats:
            line.showStats = true;
            break;
        case kMemory:
            if (const auto size = ReadMemorySize(arg))
                line.memoryLimit = *size;
            else
                throw UsageError("--memory takes a size such as 512M or 4G, not '" +
                                 std::string(arg) + "'");
            break;
        case kProgress:
        case kNoProgress:
            line.progress = c == kProgress ? ProgressMode::Always : ProgressMode::Never;
            break;
        case kEncoding:
            if (const auto named = EncodingNamed(arg))
                line.encoding = *named;
            else
                throw UsageError(UnknownEncodingMessage(arg));
            break;
        case 'h':
            line.showHelp = true;
            return line;
        case kVersion:
            line.showVersion = true;
            return line;
        case ':':
            throw UsageError("option '" + std::string(argv[optind - 1]) + "' needs a value");
        default: {
            // optopt holds an unknown short option, or a long option's code
            // (or 'h' for "--help=x") when the long option was misused.
            const bool shortOption = optopt > 0 && optopt < 256 && optopt != 'h';
            if (shortOption)
                throw UsageError("unrecognised option '-" +
                                 std::string(1, static_cast<char>(optopt)) + "'");
            const std::string given = argv[optind - 1];
            if (optopt == 0)
                ThrowIfAmbiguous(given);
            throw UsageError("unrecognised option '" + given + "'");
        }
        }
    }
    line.inputPaths.assign(argv + optind, argv + argc);
    if (line.inPlace) {
        if (line.inputPaths.empty())
            throw UsageError("--in-place needs a file");
        if (std::find(line.inputPaths.begin(), line.inputPaths.end(), "-") != line.inputPaths.end())
            throw UsageError("--in-place cannot replace standard input");
        if (!line.outputPath.empty())
            throw UsageError("--in-place and --output cannot be combined");
    }
    if (line.memoryLimit == 0)
        line.memoryLimit = DefaultMemoryLimit();
    if (replaceGiven && !o.active[okReplace])
        throw UsageError("--replace-with needs --search");
    o.textMode = line.encoding.Mode();
    // The window uses the first character of its field; here a longer text is
    // more likely a mistake than a wish. What a character is depends on the
    // encoding, which may come after the option.
    if (o.active[okCutAtChar] && CharCount(o.cutSeparatorText, o.textMode) != 1)
        throw UsageError("--" + std::string(fieldOption) + " takes one character, not '" +
                         o.cutSeparatorText + "'");
    // Checked before any line is read, so that a script learns of a bad count
    // even from empty input, and no output file is touched.
    if (o.active[okDeleteChars]) {
        try {
            ReadInteger(o.deleteCountText);
        } catch (const InvalidIntegerError& e) {
            throw UsageError("--" + std::string(deleteOption) + ": " + e.what());
        }
    }
    return line;
}

std::optional<std::uint64_t> ReadMemorySize(std::string_view text) {
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end == text.data())
        return std::nullopt;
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
    if (number == 0 || number > (UINT64_MAX >> shift))
        return std::nullopt;
    return number << shift;
}

std::string HelpText() {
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
      --memory SIZE           the memory the duplicate filter may take, in
                                bytes or with a suffix K, M or G (default: a
                                quarter of the physical memory, or half of the
                                process's least limit if that is less: ulimit
                                -v, ulimit -d, the control group's memory.max);
                                beyond it the run goes on with temporary files
                                in TMPDIR and gives the same lines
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

N is a 32-bit integer, decimal or hexadecimal behind "$" or "0x"; a bad N is
a faulty command line even when there are no lines. Each pair of
--prefix/--suffix, --delete-start/--delete-end, --field-before/--field-after
and --upper/--lower excludes the other; an option given twice takes its last
value.

Ctrl-C, SIGTERM and SIGHUP stop a run wherever it is; no temporary file is
left, the output file and the files of --in-place stay as they were, and the
program ends as the signal ends it (a shell sees 130 for Ctrl-C).
)";
}

} // namespace tarvolin
