// The window's command line: `tarvolin [--encoding NAME] [FILE]`, `--help`,
// `--version`. Read before the application starts, so that help, version
// and a faulty command line need no display; Qt's own options are left to Qt.
#pragma once

#include "TextMode.h"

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
    // user's locale's.
    TextEncoding encoding;
    // The file to load at the start, as the system names it.
    std::optional<std::string> file;
    bool showHelp = false;
    bool showVersion = false;
};

// Throws WindowUsageError for a missing or unknown encoding, an unknown
// option of ours or a second file.
WindowCommandLine ParseWindowCommandLine(int argc, const char* const* argv);

std::string WindowHelpText();

} // namespace tarvolin
