// The window's command line: `tarvolin [--encoding NAME] [--settings SCRIPT]
// [FILE]`, `--help`, `--version`. Read before the application starts, so that help, version
// and a faulty command line need no display; Qt's own options are left to Qt.
#pragma once

#include "SettingsOptions.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace tarvolin {

// A command line the window cannot start with; what() says why, in one line.
class WindowUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct WindowCommandLine {
    // The encoding --encoding names (also written --encoding=NAME), else the
    // one the script of --settings names, else the user's locale's.
    TextEncoding encoding;
    // The settings of the script --settings names, to start with.
    std::optional<RunSettings> settings;
    // The file to load at the start, as the system names it.
    std::optional<std::string> file;
    bool showHelp = false;
    bool showVersion = false;
};

// Throws WindowUsageError for a missing or unknown encoding, a script that
// cannot be read or is no settings script, an unknown option of ours or a
// second file.
WindowCommandLine ParseWindowCommandLine(int argc, const char* const* argv);

std::string WindowHelpText();

} // namespace tarvolin
