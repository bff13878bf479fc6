// tarvolin-cli: the window's line operations for scripts and files of any size.
#include "CommandLine.h"
#include "ProgressBar.h"
#include "StreamLines.h"
#include "tarvolin/Version.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>

namespace {

constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

void WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error(std::string("Stream write error. ") + std::strerror(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

int OpenInput(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("Cannot open file \"" + std::filesystem::absolute(path).string() +
                                 "\". " + std::strerror(errno));
    return fd;
}

void Run(const tarvolin::CommandLine& command) {
    const bool fromStdin = command.inputPath.empty() || command.inputPath == "-";
    const int inputFd = fromStdin ? STDIN_FILENO : OpenInput(command.inputPath);
    const auto progress = tarvolin::ProgressBar::ForInput(inputFd);
    tarvolin::StreamLines(
        inputFd, command.options, command.lineEnd,
        [](std::string_view bytes) { WriteAll(STDOUT_FILENO, bytes); }, progress.get());
    if (!fromStdin)
        close(inputFd);
}

} // namespace

int main(int argc, char** argv) {
    tarvolin::CommandLine command;
    try {
        command = tarvolin::ParseCommandLine(argc, argv);
    } catch (const tarvolin::UsageError& e) {
        std::fprintf(stderr, "tarvolin-cli: %s\n", e.what());
        std::fprintf(stderr, "Try 'tarvolin-cli --help' for more information.\n");
        return kExitUsage;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarvolin-cli: %s\n", e.what());
        return kExitError;
    }
    if (command.showHelp) {
        std::fputs(tarvolin::HelpText().c_str(), stdout);
        return 0;
    }
    if (command.showVersion) {
        std::printf("tarvolin-cli %s\n", tarvolin::kVersion);
        return 0;
    }
    try {
        Run(command);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "tarvolin-cli: Out of memory\n");
        return kExitError;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarvolin-cli: %s\n", e.what());
        return kExitError;
    }
    return 0;
}
