#include "WindowCommandLine.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace tarvolin {

namespace {

// Qt's options that take a value (also written with two dashes): their values
// are no file of ours.
constexpr std::string_view kQtOptionsWithValue[] = {
    "-platform",      "-platformpluginpath",
    "-platformtheme", "-plugin",
    "-style",         "-stylesheet",
    "-session",       "-display",
    "-geometry",      "-title",
    "-name",          "-qwindowgeometry",
    "-qwindowtitle",  "-qwindowicon",
    "-qmljsdebugger",
};

// And those that take none.
constexpr std::string_view kQtFlags[] = {"-reverse", "-nograb",      "-dograb",
                                         "-sync",    "-widgetcount", "-testability"};

template <std::size_t N>
bool IsQtOption(std::string_view arg, const std::string_view (&options)[N]) {
    if (arg.starts_with("--"))
        arg.remove_prefix(1);
    return std::find(std::begin(options), std::end(options), arg) != std::end(options);
}

TextEncoding ReadEncoding(std::string_view name) {
    const auto named = EncodingNamed(name);
    if (!named)
        throw WindowUsageError(UnknownEncodingMessage(name));
    return *named;
}

} // namespace

WindowCommandLine ParseWindowCommandLine(int argc, const char* const* argv) {
    constexpr std::string_view kEncoding = "--encoding";
    WindowCommandLine line;
    line.encoding = UserEncoding();
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!optionsEnd && arg == "--") {
            optionsEnd = true;
        } else if (!optionsEnd && arg == kEncoding) {
            if (i + 1 == argc)
                throw WindowUsageError("option '--encoding' needs a value");
            line.encoding = ReadEncoding(argv[++i]);
        } else if (!optionsEnd && arg.starts_with(kEncoding) && arg[kEncoding.size()] == '=') {
            line.encoding = ReadEncoding(arg.substr(kEncoding.size() + 1));
        } else if (!optionsEnd && (arg == "--help" || arg == "-h")) {
            line.showHelp = true;
        } else if (!optionsEnd && arg == "--version") {
            line.showVersion = true;
        } else if (!optionsEnd && IsQtOption(arg, kQtOptionsWithValue)) {
            ++i; // Qt reads it, and its value
        } else if (!optionsEnd && IsQtOption(arg, kQtFlags)) {
            // Qt reads it
        } else if (!optionsEnd && arg.starts_with("--")) {
            throw WindowUsageError("unrecognised option '" + std::string(arg) + "'");
        } else if (!optionsEnd && arg.starts_with("-") && arg.size() > 1) {
            // Qt's other options, such as -reverse, are Qt's.
        } else if (line.file) {
            throw WindowUsageError("only one file may be given");
        } else {
            line.file = std::string(arg);
        }
    }
    return line;
}

std::string WindowHelpText() {
    return R"(Usage: tarvolin [--encoding NAME] [FILE]
Opens Tarvolin's window: an editor for lines of text and the seven line
operations beside it. With FILE, the editor starts with that file's text,
loaded as a file dropped on the editor is; a file that cannot be loaded is
reported and the editor keeps its usual text.

Options:
      --encoding NAME   what a character is: utf-8, or a Windows single-byte
                          code page: windows-1250 ... windows-1258,
                          windows-874 (also written cp1252, any case);
                          default: the locale's (LC_ALL, LC_CTYPE, LANG)
  -h, --help            show this help and exit
      --version         show the version and exit

Qt's own options (such as -platform NAME) are understood as well.

Exit status: 0 when the window is closed, 2 on a faulty command line.
)";
}

} // namespace tarvolin
