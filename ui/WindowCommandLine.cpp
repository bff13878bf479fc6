/*
 * Turns argv into a WindowCommandLine in one pass from left to right, with a script named by
 * --settings read and checked as soon as it is met. Failures from reading the script come out as
 * WindowUsageError, so a caller has one error type to report for them and for faulty arguments.
 * Arguments that belong to Qt are stepped over, not stored. The window's encoding is settled after
 * the loop, because it depends on both --encoding and the script, which may come in either order.
 */
#include "WindowCommandLine.h"

#include "FileIO.h"
#include "SettingsScript.h"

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

// N is deduced from the array, so one function searches both lists. The whole argument must match.
template <std::size_t N>
bool IsQtOption(std::string_view arg, const std::string_view (&options)[N]) {
    // Dropping one dash lets "--platform" match the listed "-platform".
    if (arg.starts_with("--"))
        arg.remove_prefix(1);
    return std::find(std::begin(options), std::end(options), arg) != std::end(options);
}

TextEncoding ReadEncoding(std::string_view name) {
    const auto named = EncodingNamed(name);
    // An unknown name, the empty one of "--encoding=" included, ends the parse here; there is no
    // fallback to the locale.
    if (!named)
        throw WindowUsageError(UnknownEncodingMessage(name));
    return *named;
}

// The settings of a script, its values in the encoding it names, else in the
// locale's, as when it runs.
RunSettings ReadSettings(const std::string& path) {
    try {
        FileReader reader(path);
        // Asking for one byte beyond the limit lets the check below tell a script of exactly the
        // limit, which is accepted, from a longer one.
        const std::string script = reader.ReadAll(kMaxSettingsScriptBytes + 1);
        if (script.size() > kMaxSettingsScriptBytes)
            throw WindowUsageError(path + ": too large for a settings script");
        SettingsBuilder builder;
        TakeSettingsScript(script, builder, path);
        // The locale's encoding is the fallback even if --encoding was given: that option sets the
        // window's encoding, not how the script's values are read.
        return builder.Finish(UserEncoding());
    } catch (const FileError& error) {
        // The system's reason is preferred when there is an error number; otherwise the error's
        // own text is used.
        throw WindowUsageError(
            path + ": " +
            (error.SystemError() ? SystemReason(error.SystemError()) : std::string(error.what())));
    } catch (const SettingsError& error) {
        throw WindowUsageError(error.what());
    }
}

} // namespace

WindowCommandLine ParseWindowCommandLine(int argc, const char* const* argv) {
    WindowCommandLine line;
    std::optional<TextEncoding> encoding;
    bool optionsEnd = false;
    // --NAME VALUE or --NAME=VALUE.
    const auto valueOf = [&](int& i, std::string_view name) -> std::optional<std::string_view> {
        // Takes i by reference because the two-argument form must also consume the value. That
        // value is taken whatever it looks like: "--settings --help" names a script called
        // "--help".
        const std::string_view arg = argv[i];
        if (arg == name) {
            if (i + 1 == argc)
                throw WindowUsageError("option '" + std::string(name) + "' needs a value");
            return argv[++i];
        }
        // For "--encoding=utf-8" the name has 10 characters, arg[10] is '=' and the value starts
        // at 11. The size test must come before the index.
        if (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=')
            return arg.substr(name.size() + 1);
        return std::nullopt;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // After "--" even an argument with a leading dash is a file name.
        if (optionsEnd) {
            if (line.file)
                throw WindowUsageError("only one file may be given");
            line.file = std::string(arg);
        } else if (arg == "--") {
            optionsEnd = true;
        } else if (const auto name = valueOf(i, "--encoding")) {
            encoding = ReadEncoding(*name);
        } else if (const auto path = valueOf(i, "--settings")) {
            line.settings = ReadSettings(std::string(*path));
        } else if (arg == "--help" || arg == "-h") {
            // Parsing goes on, so a faulty argument after --help still throws.
            line.showHelp = true;
        } else if (arg == "--version") {
            line.showVersion = true;
        } else if (IsQtOption(arg, kQtOptionsWithValue)) {
            // Without this step "offscreen" in "-platform offscreen" would be taken for FILE. If
            // the value is absent, i passes argc and the loop ends.
            ++i; // Qt reads it, and its value
        } else if (IsQtOption(arg, kQtFlags)) {
            // Qt reads it
        } else if (arg.starts_with("--")) {
            throw WindowUsageError("unrecognised option '" + std::string(arg) + "'");
        } else if (arg.starts_with("-") && arg.size() > 1) {
            // Qt's other options, such as -reverse, are Qt's.
        } else if (line.file) {
            throw WindowUsageError("only one file may be given");
        } else {
            // A lone "-" also arrives here and is kept as a file name.
            line.file = std::string(arg);
        }
    }
    // With --encoding utf-8 and a script naming windows-1252, the result is utf-8.
    line.encoding = encoding                                   ? *encoding
                    : line.settings && line.settings->encoding ? *line.settings->encoding
                                                               : UserEncoding();
    return line;
}

std::string WindowHelpText() {
    // A raw string: line breaks and indentation are output as typed here.
    return R"(Usage: tarvolin [--encoding NAME] [--settings SCRIPT] [FILE]
Opens Tarvolin's window: an editor for lines of text and the seven line
operations beside it. With FILE, the editor starts with that file's text,
loaded as a file dropped on the editor is; a file that cannot be loaded is
reported and the editor keeps its usual text.

Options:
      --encoding NAME   what a character is: utf-8, or a Windows single-byte
                          code page: windows-1250 ... windows-1258,
                          windows-874 (also written cp1252, any case);
                          default: the one SCRIPT names, else the locale's
                          (LC_ALL, LC_CTYPE, LANG)
      --settings SCRIPT
                          start with the settings of SCRIPT, a settings
                          script saved by the editor's "Save settings as
                          script...": its operations active with their
                          values, the others not, and its sort and filter
                          options applied
  -h, --help            show this help and exit
      --version         show the version and exit

Qt's own options (such as -platform NAME) are understood as well.

Settings saved in the window with "Save settings as script..." as clean.sh
run anywhere: "./clean.sh -i a.txt b.txt c.txt" replaces each of the three
files by what Process (and the sort and filter stage's Apply) would make of
it, and "tarvolin --settings clean.sh list.txt" (or the editor's "Load
settings from script...") brings the settings back into the window.

Exit status: 0 when the window is closed, 2 on a faulty command line.
)";
}

} // namespace tarvolin
