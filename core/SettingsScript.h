// Settings saved as a POSIX shell script that runs tarvolin-cli with them, and
// read back from one: the window saves and loads them, and tarvolin-cli and
// the window take one with --settings.
#pragma once

#include "SettingsOptions.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvolin {

// The settings as a script: "#!/bin/sh", a comment saying what it does and
// for which tarvolin-cli, and one command, exec tarvolin-cli with the
// options of CommandOptions, one a line behind "\" continuations, and
// "$@": run as `./clean.sh list.txt > out.txt` or `./clean.sh -i *.txt`, it
// does what the settings say (the window's: what Process and the stage's
// Apply would do). Throws CommandTextError where CommandOptions does.
std::string SettingsScript(const RunSettings& settings, const TextEncoding& localeEncoding);
// The window's settings (WindowSettings) as a script.
std::string SettingsScript(const TProcessOptions& options, const TextEncoding& editorEncoding,
                           const TextEncoding& localeEncoding);

// A script that is not a settings script, or holds a setting that cannot be
// taken; what() names the line, as "line 4: ...".
class ScriptError : public SettingsError {
public:
    ScriptError(const std::string& origin, std::size_t line, const std::string& message);
    std::size_t Line() const { return line_; }

private:
    std::size_t line_;
};

// Settings take a few lines; a larger file is no settings script.
inline constexpr std::size_t kMaxSettingsScriptBytes = std::size_t{1} << 20;

// Takes the options of a settings script into builder, as a source of their
// own (see SettingsBuilder::StartSource). The script is read as /bin/sh
// would read what SettingsScript writes, and hand edits in that form:
// single-quoted words, "$(printf '\ooo')" pieces, words with no character
// special to the shell, double-quoted words without $, ` or \, \ before a
// character or a line break, comments and empty lines around the command,
// and options in any order, left out, abbreviated or given with "=". Anything
// else (another command, a variable, a redirection, an option that is no
// setting, a value an option does not take) throws ScriptError naming the
// line. origin names the script in messages ("clean.sh"); empty, they name
// the line only.
void TakeSettingsScript(std::string_view script, SettingsBuilder& builder,
                        const std::string& origin = {});

// The settings of a script on their own: its options taken and finished,
// the text mode that of the encoding the script names, else of
// defaultEncoding (the one of the locale the script would run in). Throws
// SettingsError (ScriptError where the script is not in the form).
RunSettings ReadSettingsScript(std::string_view script, const TextEncoding& defaultEncoding);

} // namespace tarvolin
