// tarvolin-cli: the window's line operations for scripts and files of any size.
#include "CommandLine.h"
#include "FileIO.h"
#include "HugePages.h"
#include "LineStream.h"
#include "ProgressBar.h"
#include "RunReport.h"
#include "SpilledDuplicates.h"
#include "SpilledSortRuns.h"
#include "StandardStreams.h"
#include "StopSignals.h"
#include "tarvolin/Version.h"

#include <sys/stat.h>
#include <unistd.h>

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

// Every wait for a file ends at a stop signal.
const tarvolin::StopWaiter kStopWaiter;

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

// Input is read in pieces that stay in the core's cache until the lines are
// taken from them.
constexpr std::size_t kReadBytes = std::size_t{256} << 10;

// One run's stream of lines, from every input in turn to one output, with
// its memory in huge pages and the duplicate filter and the sort and filter
// stage spilling to temporary files beyond --memory.
class CliStream {
public:
    CliStream(const tarvolin::CommandLine& command, tarvolin::ByteSink out)
        : sink_(std::move(out), command.lineEnd, &memory_), stream_(command.options, sink_, [&] {
              tarvolin::LineStreamSettings settings;
              settings.memory = &memory_;
              settings.memoryLimit = command.memoryLimit;
              settings.holdBeyondMemory = [](std::size_t budget) {
                  return std::make_unique<tarvolin::SpilledDuplicates>(budget, tarvolin::CheckStop);
              };
              settings.sortRunsBeyondMemory = [buffers = command.memoryLimit / 8] {
                  return std::make_unique<tarvolin::SpilledSortRuns>(buffers, tarvolin::CheckStop);
              };
              return settings;
          }()) {}

    // Reads one input to its end (the file at reader, else standard input).
    // A read that fails ends the input there, its lines read so far going on
    // as its lines, and is handed back; the stream may take the next input.
    std::exception_ptr Add(std::optional<tarvolin::FileReader>& reader,
                           tarvolin::ProgressBar* progress) {
        if (buffer_.empty())
            buffer_.resize(kReadBytes);
        struct stat st;
        if (reader && ::fstat(reader->Descriptor(), &st) == 0 && S_ISREG(st.st_mode))
            stream_.ExpectBytes(static_cast<std::uint64_t>(st.st_size));
        std::uint64_t done = 0;
        for (;;) {
            tarvolin::CheckStop();
            std::size_t got = 0;
            try {
                got = reader ? reader->Read(buffer_.data(), buffer_.size())
                             : tarvolin::ReadStandardInput(buffer_.data(), buffer_.size());
            } catch (const tarvolin::FileError&) {
                stream_.EndInput();
                return std::current_exception();
            }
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
        return nullptr;
    }
    void Finish() { stream_.Finish(); }
    tarvolin::TRunCounts Counts() const { return stream_.Counts(); }

private:
    tarvolin::HugePageMemory memory_; // before everything that takes memory from it
    std::pmr::vector<char> buffer_{&memory_};
    tarvolin::TextSink sink_;
    tarvolin::LineStream stream_;
};

// The file standard output writes into, where it is a regular file.
struct FileIdentity {
    dev_t device;
    ino_t inode;
};

std::optional<FileIdentity> StandardOutputFile() {
    struct stat st;
    if (::fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

// An input that is the output file would read the lines the run writes into
// it, without end where they are appended: refused, as cat refuses it, unless
// nothing is left to read of it (as after "> file", which emptied it).
void CheckNotOutput(const std::string& name, int inputFd,
                    const std::optional<FileIdentity>& output) {
    struct stat st;
    if (!output || ::fstat(inputFd, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_dev != output->device || st.st_ino != output->inode)
        return;
    const off_t at = ::lseek(inputFd, 0, SEEK_CUR);
    if (at < 0 || at < st.st_size)
        throw tarvolin::FileError("input file is output file", name);
}

// All inputs in turn, as one stream, to standard output or the output file.
// An input that fails ends the run where an output file would be replaced;
// on standard output, as cat does, the lines read before it stay written and
// the other inputs still run. Returns false when any input failed.
bool RunToOutput(const tarvolin::CommandLine& command, tarvolin::TRunCounts& counts) {
    const bool toStdout = command.outputPath.empty() || command.outputPath == "-";
    const std::vector<std::string> paths =
        command.inputPaths.empty() ? std::vector<std::string>{"-"} : command.inputPaths;
    // The output file is replaced only once every line is written, so that a
    // failure keeps the earlier file and an input may be the output.
    std::optional<tarvolin::SafeFileWriter> writer;
    std::optional<tarvolin::StandardOutput> standardOutput;
    std::optional<FileIdentity> outputFile;
    if (toStdout) {
        standardOutput.emplace();
        outputFile = StandardOutputFile();
    } else {
        writer.emplace(command.outputPath, kStopWaiter);
    }
    CliStream stream(command, [&](std::string_view bytes) {
        writer ? writer->Write(bytes) : standardOutput->Write(bytes);
    });
    bool allRead = true;
    const auto failed = [&](std::exception_ptr error) {
        if (writer)
            std::rethrow_exception(error);
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            Report(Reason(e));
        }
        allRead = false;
    };
    for (const std::string& path : paths) {
        const bool fromStdin = path == "-";
        std::optional<tarvolin::FileReader> reader;
        try {
            if (!fromStdin)
                reader.emplace(path, kStopWaiter);
            CheckNotOutput(path, reader ? reader->Descriptor() : STDIN_FILENO, outputFile);
        } catch (const tarvolin::FileError&) {
            failed(std::current_exception());
            continue;
        }
        const auto progress =
            tarvolin::ProgressBar::ForInput(fromStdin ? "" : path, command.progress, toStdout);
        if (const std::exception_ptr error = stream.Add(reader, progress.get()))
            failed(error);
    }
    stream.Finish();
    if (writer)
        writer->Commit();
    counts = stream.Counts();
    return allRead;
}

// A repeated replacement that passes its budget is no error, but its line is
// not what the rule asks for: said once, at the first such line (where, with
// -i, names the file).
void WarnOfCutShortReplacements(const std::string& where, const tarvolin::TRunCounts& counts) {
    if (counts.replaceCutShort == 0)
        return;
    std::string message = where + "warning: line " + std::to_string(counts.firstReplaceCutShort) +
                          ": the repeated replacement passed its budget, and the line got one "
                          "pass instead";
    if (counts.replaceCutShort > 1)
        message += " (" + std::to_string(counts.replaceCutShort) + " lines in all)";
    Report(message);
}

// Only a regular file can be replaced by its result: a pipe would be read
// and then written, a device written, a folder neither. Looked at before the
// file is opened, since opening a pipe or a device may itself do something.
void CheckReplaceable(const std::string& path, int openedFd = -1) {
    struct stat st;
    if ((openedFd < 0 ? ::stat(path.c_str(), &st) : ::fstat(openedFd, &st)) != 0)
        return; // the file's own message comes when it is opened
    if (!S_ISREG(st.st_mode))
        throw tarvolin::FileError("not a regular file", path);
}

// Each file replaced by its own result; a file that fails stays as it was and
// the others still run, but a pattern too complex for a line ends the run.
// Returns false when any failed.
bool RunInPlace(const tarvolin::CommandLine& command, tarvolin::TRunCounts& counts) {
    bool allDone = true;
    for (const std::string& path : command.inputPaths) {
        try {
            CheckReplaceable(path);
            std::optional<tarvolin::FileReader> reader(std::in_place, path, kStopWaiter);
            // Another file may have taken its place in between.
            CheckReplaceable(path, reader->Descriptor());
            tarvolin::SafeFileWriter writer(path, kStopWaiter);
            CliStream stream(command, [&](std::string_view bytes) { writer.Write(bytes); });
            const auto progress = tarvolin::ProgressBar::ForInput(path, command.progress, false);
            // A file that cannot be read to its end stays as it was.
            if (const std::exception_ptr error = stream.Add(reader, progress.get()))
                std::rethrow_exception(error);
            stream.Finish();
            writer.Commit();
            WarnOfCutShortReplacements(path + ": ", stream.Counts());
            counts += stream.Counts();
        } catch (const tarvolin::MatchLimitError& e) {
            // The pattern would likely fail the other files as well.
            ReportFor(path, e);
            return false;
        } catch (const std::exception& e) {
            ReportFor(path, e);
            allDone = false;
        }
    }
    return allDone;
}

// Help and version go to standard output as the lines of a run do.
int ShowText(const std::string& text) {
    try {
        tarvolin::StandardOutput().Write(text);
        return 0;
    } catch (const std::exception& e) {
        Report(Reason(e));
        return kExitError;
    }
}

} // namespace

int main(int argc, char** argv) {
    // Before anything else, so that every thread of the run has them blocked.
    tarvolin::BlockStopSignals();
    tarvolin::ShareOneHeapBetweenThreads();
    tarvolin::CommandLine command;
    try {
        command = tarvolin::ParseCommandLine(argc, argv, kStopWaiter);
    } catch (const tarvolin::Stopped& stopped) {
        // While the script of --settings was waited for.
        tarvolin::EndAsSignalled(stopped.signal);
    } catch (const tarvolin::UsageError& e) {
        Report(std::string(e.what()) + "\nTry 'tarvolin-cli --help' for more information.");
        return kExitUsage;
    } catch (const std::exception& e) {
        Report(Reason(e));
        return kExitError;
    }
    const auto started = std::chrono::steady_clock::now();
    int status = 0;
    tarvolin::TRunCounts counts;
    try {
        if (command.showHelp || command.showVersion)
            return ShowText(command.showHelp
                                ? tarvolin::HelpText()
                                : std::string("tarvolin-cli ") + tarvolin::kVersion + "\n");
        if (command.inPlace) {
            if (!RunInPlace(command, counts))
                status = kExitError;
        } else {
            if (!RunToOutput(command, counts))
                status = kExitError;
            WarnOfCutShortReplacements("", counts);
        }
        // A signal that came after the last look still ends the program as a
        // signal does, for the script that sent it.
        tarvolin::CheckStop();
    } catch (const tarvolin::Stopped& stopped) {
        // Now that unwinding has removed what the run made.
        tarvolin::EndAsSignalled(stopped.signal);
    } catch (const std::exception& e) {
        Report(Reason(e));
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
