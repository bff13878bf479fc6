// Standard input and output for a run, read and written so that a stop signal
// ends any wait for them (see StopSignals.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvolin {

// How messages name them.
inline const std::string kStandardInputName = "standard input";
inline const std::string kStandardOutputName = "standard output";

// Up to size bytes of standard input; 0 only at its end. Throws FileError
// naming standard input, or Stopped.
std::size_t ReadStandardInput(char* buffer, std::size_t size);

// Standard output. A write to a pipe or a terminal would wait inside the
// system, where no signal can reach it while the signals are blocked: such an
// output is written through a descriptor of its own that never waits, and the
// program waits for room where a stop signal ends the wait.
class StandardOutput {
public:
    StandardOutput();
    ~StandardOutput();
    StandardOutput(const StandardOutput&) = delete;
    StandardOutput& operator=(const StandardOutput&) = delete;

    // Throws FileError naming standard output, or Stopped.
    void Write(std::string_view bytes);

private:
    enum class Way {
        Plain,      // a file or a disk: writing never waits long
        OwnFile,    // a pipe or terminal opened anew, without waiting
        Socket,     // sent without waiting
        SmallPieces // where it cannot be opened anew: pieces that fit
    };
    Way way_ = Way::Plain;
    int fd_;
};

} // namespace tarvolin
