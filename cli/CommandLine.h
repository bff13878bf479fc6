// The command line of tarvolin-cli, turned into the window's process options.
#pragma once

#include "Pipeline.h"

#include <stdexcept>
#include <string>

namespace tarvolin {

// A command line that cannot be run; what() says why, in one line.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CommandLine {
    TProcessOptions options;
    std::string inputPath;  // empty or "-": standard input
    std::string outputPath; // empty or "-": standard output
    std::string lineEnd = "\r\n";
    TextEncoding encoding; // also in options.textMode
    bool showHelp = false;
    bool showVersion = false;
};

// Throws UsageError for a command line that cannot be run, and
// InvalidIntegerError for a delete count the window would refuse.
CommandLine ParseCommandLine(int argc, char** argv);

std::string HelpText();

} // namespace tarvolin
