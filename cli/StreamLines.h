// Runs the pipeline over streams of any length, a batch of lines at a time.
#pragma once

#include "HugePages.h"
#include "Pipeline.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin {

class ProgressBar;
class SpilledDuplicates;

// Fills up to size bytes of buffer; 0 only at the end of the input.
using ByteSource = std::function<std::size_t(char* buffer, std::size_t size)>;
// Receives the output in large pieces.
using ByteSink = std::function<void(std::string_view)>;

// One stream of lines through the engine, read from one input or several in
// turn, split into lines as the window loads a file. Memory stays at a small
// batch of lines (or the longest line) plus what the duplicate filter keeps.
class LineStream {
public:
    // lineEnd: the break after every output line; empty, each line keeps the
    // break it had. memoryLimit bounds the duplicate filter's memory: beyond
    // it, the lines not seen before go through temporary files, whose long
    // work calls checkStop now and then (it may throw to end the run).
    LineStream(const TProcessOptions& options, std::string_view lineEnd, std::uint64_t memoryLimit,
               ByteSink sink, std::function<void()> checkStop = {});
    ~LineStream();
    LineStream(const LineStream&) = delete;
    LineStream& operator=(const LineStream&) = delete;

    // Reads one input to its end. A line never spans two inputs: an input's
    // last line ends where the input ends, and when it has no break and more
    // output follows it gets the first break its input used (LF if none).
    void Add(const ByteSource& source, ProgressBar* progress = nullptr);
    // Hands the last lines to the sink; the counts are complete after it.
    void Finish();

    const TRunCounts& Counts() const { return engine_.Counts(); }

private:
    class Spill;
    void FlushBatch();
    void Write(std::string_view line, std::uint8_t tag);
    void WriteOut();

    HugePageMemory memory_; // before everything that takes memory from it
    LineEngine engine_;
    std::string lineEnd_;
    std::uint64_t memoryLimit_;
    bool removeDuplicates_;
    ByteSink sink_;
    std::function<void()> checkStop_;
    std::vector<std::string> batch_;
    std::vector<std::uint8_t> tags_;
    std::size_t filled_ = 0;
    std::size_t filledBytes_ = 0;
    std::pmr::vector<char> chunk_;
    std::pmr::string output_;
    std::string_view pendingBreak_; // owed by a last line, if more output follows
    std::unique_ptr<Spill> spill_;
};

} // namespace tarvolin
