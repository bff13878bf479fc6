// tarvolin-cli: the window's line operations for scripts and files of any size.
#include "CommandLine.h"
#include "FileIO.h"
#include "HugePages.h"
#include "LineStream.h"
#include "ProgressBar.h"
#include "RunReport.h"
#include "SpilledDuplicates.h"
#include "tarvolin/Version.h"

#include <poll.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

volatile std::sig_atomic_t stopSignal = 0;

extern "C" void OnStopSignal(int signal) {
    stopSignal = signal;
}

// Thrown between reads once a stop signal came, so that unwinding removes the
// unfinished output file; the signal is raised again afterwards.
struct Stopped {};

void CheckStop() {
    if (stopSignal)
        throw Stopped{};
}

// While standard input is read into a file, the stop signals are blocked but
// while waiting for input, so that none slips in just before a read that waits.
bool waitForStdinWithSignals = false;
sigset_t signalsWhileWaiting;

// Without this an interrupted run would leave its unfinished output file
// beside the target. Signals the caller ignores stay ignored.
void CatchStopSignals(bool fromStdin) {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigset_t caught;
    sigemptyset(&caught);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
            sigaction(signal, &action, nullptr);
            sigaddset(&caught, signal);
        }
    }
    if (fromStdin)
        waitForStdinWithSignals = sigprocmask(SIG_BLOCK, &caught, &signalsWhileWaiting) == 0;
}

// Standard input and output are read and written as they are; the messages
// are those of the file library.
std::size_t ReadStdin(char* buffer, std::size_t size) {
    for (;;) {
        if (waitForStdinWithSignals) {
            pollfd input{STDIN_FILENO, POLLIN, 0};
            if (ppoll(&input, 1, nullptr, &signalsWhileWaiting) < 0) {
                if (errno != EINTR)
                    throw tarvolin::FileError("Stream read error");
                CheckStop();
                continue;
            }
        }
        const ssize_t got = read(STDIN_FILENO, buffer, size);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            throw tarvolin::FileError("Stream read error");
    }
}

void WriteStdout(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw tarvolin::FileError("Stream write error");
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Input is read in pieces of a huge page each: a page fault per 4 KiB would
// cost more than the copying.
constexpr std::size_t kReadBytes = std::size_t{2} << 20;

// One run's stream of lines, from every input in turn to one output, with
// its memory in huge pages and the duplicate filter spilling to temporary
// files beyond --memory.
class CliStream {
public:
    CliStream(const tarvolin::CommandLine& command, tarvolin::ByteSink out)
        : sink_(std::move(out), command.lineEnd, &memory_), stream_(command.options, sink_, [&] {
              tarvolin::LineStreamSettings settings;
              settings.memory = &memory_;
              settings.duplicateMemoryLimit = command.memoryLimit;
              settings.holdBeyondMemory = [](std::size_t budget) {
                  return std::make_unique<tarvolin::SpilledDuplicates>(budget);
              };
              return settings;
          }()) {}

    // Reads one input to its end (the file at reader, else standard input).
    void Add(std::optional<tarvolin::FileReader>& reader, tarvolin::ProgressBar* progress) {
        if (buffer_.empty())
            buffer_.resize(kReadBytes);
        std::uint64_t done = 0;
        for (;;) {
            CheckStop();
            const std::size_t got = reader ? reader->Read(buffer_.data(), buffer_.size())
                                           : ReadStdin(buffer_.data(), buffer_.size());
            if (got == 0)
                break;
            stream_.Feed(std::string_view(buffer_.data(), got));
            done += got;
            if (progress)
                progress->Show(done);
        }
        stream_.EndInput();
        if (progress)
            progress->Finish();
    }
    void Finish() { stream_.Finish(); }
    tarvolin::TRunCounts Counts() const { return stream_.Counts(); }

private:
    tarvolin::HugePageMemory memory_; // before everything that takes memory from it
    std::pmr::vector<char> buffer_{&memory_};
    tarvolin::TextSink sink_;
    tarvolin::LineStream stream_;
};

// All inputs in turn, as one stream, to standard output or the output file.
tarvolin::TRunCounts RunToOutput(const tarvolin::CommandLine& command) {
    const bool toStdout = command.outputPath.empty() || command.outputPath == "-";
    const std::vector<std::string> paths =
        command.inputPaths.empty() ? std::vector<std::string>{"-"} : command.inputPaths;
    // The output file is replaced only once every line is written, so that a
    // failure keeps the earlier file and an input may be the output.
    std::optional<tarvolin::SafeFileWriter> writer;
    if (!toStdout) {
        CatchStopSignals(std::find(paths.begin(), paths.end(), "-") != paths.end());
        writer.emplace(command.outputPath);
    }
    CliStream stream(command, [&](std::string_view bytes) {
        writer ? writer->Write(bytes) : WriteStdout(bytes);
    });
    for (const std::string& path : paths) {
        const bool fromStdin = path == "-";
        std::optional<tarvolin::FileReader> reader;
        if (!fromStdin)
            reader.emplace(path);
        const auto progress = tarvolin::ProgressBar::ForInput(fromStdin ? "" : path);
        stream.Add(reader, progress.get());
    }
    stream.Finish();
    if (writer)
        writer->Commit();
    return stream.Counts();
}

// Each file replaced by its own result; a file that fails stays as it was and
// the others still run. Returns false when any failed.
bool RunInPlace(const tarvolin::CommandLine& command, tarvolin::TRunCounts& counts) {
    CatchStopSignals(false);
    bool allDone = true;
    for (const std::string& path : command.inputPaths) {
        try {
            std::optional<tarvolin::FileReader> reader(std::in_place, path);
            tarvolin::SafeFileWriter writer(path);
            CliStream stream(command, [&](std::string_view bytes) {
                CheckStop();
                writer.Write(bytes);
            });
            const auto progress = tarvolin::ProgressBar::ForInput(path);
            stream.Add(reader, progress.get());
            stream.Finish();
            writer.Commit();
            counts += stream.Counts();
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "tarvolin-cli: Out of memory\n");
            allDone = false;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tarvolin-cli: %s\n", e.what());
            allDone = false;
        }
    }
    return allDone;
}

} // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // A second thread would get a heap of its own, reserving 64 MB of address
    // space at once: too much under a tight limit, and its memory could not
    // serve the other thread.
    mallopt(M_ARENA_MAX, 1);
#endif
    tarvolin::CommandLine command;
    try {
        command = tarvolin::ParseCommandLine(argc, argv);
    } catch (const tarvolin::UsageError& e) {
        std::fprintf(stderr, "tarvolin-cli: %s\nTry 'tarvolin-cli --help' for more information.\n",
                     e.what());
        return kExitUsage;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarvolin-cli: %s\n", e.what());
        return kExitError;
    }
    if (command.showHelp) {
        std::fputs(tarvolin::HelpText().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : kExitError;
    }
    if (command.showVersion) {
        std::printf("tarvolin-cli %s\n", tarvolin::kVersion);
        return std::fflush(stdout) == 0 ? 0 : kExitError;
    }
    const auto started = std::chrono::steady_clock::now();
    int status = 0;
    tarvolin::TRunCounts counts;
    try {
        if (command.inPlace) {
            if (!RunInPlace(command, counts))
                status = kExitError;
        } else {
            counts = RunToOutput(command);
        }
    } catch (const Stopped&) {
        // Ended as the signal would have ended it, now that the file is gone.
        const int signal = stopSignal;
        std::signal(signal, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        sigprocmask(SIG_UNBLOCK, &only, nullptr);
        std::raise(signal);
        return 128 + signal;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "tarvolin-cli: Out of memory\n");
        return kExitError;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarvolin-cli: %s\n", e.what());
        return kExitError;
    }
    if (command.showStats) {
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
        std::fputs(tarvolin::RunReport(command.options, counts, seconds.count(),
                                       tarvolin::TReportStyle::CommandLine)
                       .c_str(),
                   stderr);
    }
    return status;
}
