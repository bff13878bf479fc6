// The command line of tarvolin-cli, turned into the window's process options.
#pragma once

#include "FileIO.h"
#include "Pipeline.h"
#include "ProgressBar.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin {

// A command line that cannot be run; what() says why, in one line.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CommandLine {
    TProcessOptions options;
    std::vector<std::string> inputPaths; // none: standard input, as is "-"
    std::string outputPath;              // empty or "-": standard output
    std::string lineEnd;                 // empty: each line keeps its own break
    bool inPlace = false;                // each input file replaced by its result
    bool showStats = false;
    ProgressMode progress = ProgressMode::Auto;
    std::uint64_t memoryLimit = 0; // for the duplicate filter
    TextEncoding encoding;         // also in options.textMode
    bool showHelp = false;
    bool showVersion = false;
};

// The duplicate filter's default limit: the smallest of a quarter of the
// physical memory and half of each limit the process has (address space, data,
// control group); see SystemMemory.h.
std::uint64_t DefaultMemoryLimit();

// SIZE of --memory: a number of bytes, or of K, M or G (1024-based) with that
// suffix; nullopt for anything else or for 0.
std::optional<std::uint64_t> ReadMemorySize(std::string_view text);

// Throws UsageError for a command line that cannot be run, a delete count the
// window would refuse among them, and FileError for a script of --settings
// that cannot be read, which is waited for through waiter.
CommandLine ParseCommandLine(int argc, char** argv, const FileWaiter& waiter = PlainWaiter());

std::string HelpText();

} // namespace tarvolin
