// tarvolin-cli: the window's line operations for scripts and files of any size.
#include "CommandLine.h"
#include "FileIO.h"
#include "ProgressBar.h"
#include "StreamLines.h"
#include "tarvolin/Version.h"

#include <poll.h>
#include <unistd.h>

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

const std::string kStdinName = "standard input";
const std::string kStdoutName = "standard output";

// Standard input and output are read and written as they are.
std::size_t ReadStdin(char* buffer, std::size_t size) {
    for (;;) {
        if (waitForStdinWithSignals) {
            pollfd input{STDIN_FILENO, POLLIN, 0};
            if (ppoll(&input, 1, nullptr, &signalsWhileWaiting) < 0) {
                if (errno != EINTR)
                    throw tarvolin::FileError("Stream read error", kStdinName, errno);
                CheckStop();
                continue;
            }
        }
        const ssize_t got = read(STDIN_FILENO, buffer, size);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            throw tarvolin::FileError("Stream read error", kStdinName, errno);
    }
}

void WriteStdout(std::string_view bytes) {
    if (const int error = tarvolin::WriteFully(STDOUT_FILENO, bytes))
        throw tarvolin::FileError("Stream write error", kStdoutName, error);
}

// What went wrong, as a command line says it: the file as the user named it
// and the system's reason.
std::string Reason(const std::exception& e) {
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return "Out of memory";
    const auto* file = dynamic_cast<const tarvolin::FileError*>(&e);
    if (!file || file->Path().empty())
        return e.what();
    return file->Path() + ": " +
           (file->SystemError() ? tarvolin::SystemReason(file->SystemError()) : e.what());
}

void Report(const std::string& message) {
    std::fprintf(stderr, "tarvolin-cli: %s\n", message.c_str());
}

// With --in-place, every message names the file that failed, also where the
// cause lies elsewhere (in the temporary folder, say).
void ReportFor(const std::string& path, const std::exception& e) {
    const auto* file = dynamic_cast<const tarvolin::FileError*>(&e);
    Report(file && file->Path() == path ? Reason(e) : path + ": " + Reason(e));
}

tarvolin::ByteSource SourceOf(std::optional<tarvolin::FileReader>& reader) {
    return [&reader](char* buffer, std::size_t size) {
        CheckStop();
        return reader ? reader->Read(buffer, size) : ReadStdin(buffer, size);
    };
}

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
    tarvolin::LineStream stream(
        command.options, command.lineEnd, command.memoryLimit,
        [&](std::string_view bytes) { writer ? writer->Write(bytes) : WriteStdout(bytes); });
    for (const std::string& path : paths) {
        const bool fromStdin = path == "-";
        std::optional<tarvolin::FileReader> reader;
        if (!fromStdin)
            reader.emplace(path);
        const auto progress = tarvolin::ProgressBar::ForInput(fromStdin ? "" : path);
        stream.Add(SourceOf(reader), progress.get());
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
            tarvolin::LineStream stream(command.options, command.lineEnd, command.memoryLimit,
                                        [&](std::string_view bytes) {
                                            CheckStop();
                                            writer.Write(bytes);
                                        });
            const auto progress = tarvolin::ProgressBar::ForInput(path);
            stream.Add(SourceOf(reader), progress.get());
            stream.Finish();
            writer.Commit();
            counts += stream.Counts();
        } catch (const std::exception& e) {
            ReportFor(path, e);
            allDone = false;
        }
    }
    return allDone;
}

} // namespace

int main(int argc, char** argv) {
    tarvolin::CommandLine command;
    try {
        command = tarvolin::ParseCommandLine(argc, argv);
    } catch (const tarvolin::UsageError& e) {
        Report(std::string(e.what()) + "\nTry 'tarvolin-cli --help' for more information.");
        return kExitUsage;
    } catch (const std::exception& e) {
        Report(Reason(e));
        return kExitError;
    }
    if (command.showHelp || command.showVersion) {
        try {
            WriteStdout(command.showHelp
                            ? tarvolin::HelpText()
                            : std::string("tarvolin-cli ") + tarvolin::kVersion + "\n");
            return 0;
        } catch (const std::exception& e) {
            Report(Reason(e));
            return kExitError;
        }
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
    } catch (const std::exception& e) {
        Report(Reason(e));
        return kExitError;
    }
    if (command.showStats) {
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
        std::fputs(tarvolin::StatsText(command.options, counts, seconds.count()).c_str(), stderr);
    }
    return status;
}
