// The one way lines go through the engine: inputs of any length are split
// into lines with their breaks, taken through the operations a chunk at a
// time and handed, finished, to a sink. The window runs its text through it,
// the command line its files, and lists go through it in tests. Large inputs
// use two threads: the caller's splits the lines into chunks, a second one
// filters duplicates and finishes the chunks in order, and both take the
// steps before the duplicate filter, each as much as keeps the other busy.
#pragma once

#include "LineText.h"
#include "Pipeline.h"
#include "SortFilterStage.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tarvolin {

// A line's tag says how it ended in its input: its LineBreak, or for an
// input's last line without one kNoBreak with, below it, the break it gets
// when more output follows (its input's first break, LF if none).
inline constexpr std::uint8_t kNoBreak = 0x80;
inline LineBreak BreakOfTag(std::uint8_t tag) {
    return static_cast<LineBreak>(tag & 3);
}

// Where finished lines go, in output order.
class LineSink {
public:
    virtual ~LineSink() = default;
    virtual void Put(std::string_view line, std::uint8_t tag) = 0;
    // Lines with their tags, the same as Put on each in turn.
    virtual void PutBatch(std::span<const std::string_view> lines,
                          std::span<const std::uint8_t> tags) {
        for (std::size_t i = 0; i < lines.size(); ++i)
            Put(lines[i], tags[i]);
    }
    // After the last line.
    virtual void End() {}
};

// Receives bytes in large pieces.
using ByteSink = std::function<void(std::string_view bytes)>;

// Lines written out as text, each with a break.
class TextSink : public LineSink {
public:
    // lineEnd: the break after every line. Empty: each line's own break; a
    // last line without one gets none, unless lines follow it.
    TextSink(ByteSink out, std::string_view lineEnd,
             std::pmr::memory_resource* memory = std::pmr::get_default_resource());
    void Put(std::string_view line, std::uint8_t tag) override;
    void PutBatch(std::span<const std::string_view> lines,
                  std::span<const std::uint8_t> tags) override;
    void End() override;

private:
    void Append(std::string_view bytes);

    ByteSink out_;
    std::string lineEnd_;
    std::pmr::string buffer_; // of its full size once used, filled up to used_
    std::size_t used_ = 0;
    std::string_view pendingBreak_; // owed by a last line, if more output follows
};

// Lines gathered as a list.
class ListSink : public LineSink {
public:
    void Put(std::string_view line, std::uint8_t) override { lines.emplace_back(line); }
    TLineList lines;
};

struct LineStreamSettings {
    // Whether large inputs may take a second thread.
    bool twoThreads = true;
    // Beyond half of this, the duplicate filter's lines go to the holder
    // holdBeyondMemory makes (with that half as its budget), and the lines
    // the sort and filter stage holds go in sorted runs to the ones
    // sortRunsBeyondMemory makes.
    std::uint64_t memoryLimit = UINT64_MAX;
    std::function<std::unique_ptr<HeldLines>(std::size_t budget)> holdBeyondMemory;
    SortRunHolders sortRunsBeyondMemory;
    // Where the duplicate filter and the buffers take their memory.
    std::pmr::memory_resource* memory = std::pmr::get_default_resource();
};

class LineStream {
public:
    // The options and the sink must outlive the stream.
    LineStream(const TProcessOptions& options, LineSink& sink,
               const LineStreamSettings& settings = {});
    ~LineStream();
    LineStream(const LineStream&) = delete;
    LineStream& operator=(const LineStream&) = delete;

    // The next bytes of the current input. Throws InvalidIntegerError at the
    // first line when the delete count is not an integer, and whatever the
    // sink throws, also from the other thread.
    void Feed(std::string_view bytes);
    // The current input ends: a line never spans two inputs.
    void EndInput();
    // About this many more bytes are coming (the size of the file about to be
    // fed, say): a large input takes the second thread from its first line,
    // where otherwise it would run its first megabyte on one.
    void ExpectBytes(std::uint64_t bytes);
    // One line of a list (no break inside), ending in LF.
    void FeedLine(std::string_view line);
    // After the last input: every line reaches the sink, which is told the
    // end; the counts are complete. With a progress, the sort and filter
    // stage's last work ends with RunCancelled when a cancel is asked for.
    // Throws MatchLimitError, from wherever the stage meets it.
    void Finish(RunProgress* progress = nullptr);

    TRunCounts Counts() const;
    // Bytes fed so far.
    std::uint64_t BytesFed() const { return bytesFed_; }

    // Lines go to the engine in chunks of at most this many lines or bytes.
    static constexpr std::size_t kChunkLines = LineEngine::kChunkLines;
    static constexpr std::size_t kChunkBytes = std::size_t{256} << 10;
    // Inputs from this size on are finished on a second thread.
    static constexpr std::uint64_t kTwoThreadBytes = std::uint64_t{1} << 20;

private:
    struct Chunk;
    class Queues;

    void OnLine(std::string_view text, LineBreak brk);
    void FlushChunk();
    void FinishChunk(Chunk& chunk); // on whichever thread finishes lines
    void Put(std::span<const std::string_view> lines, std::span<const std::uint8_t> tags,
             std::span<const std::uint64_t> numbers);
    void MaybeStartSecondThread();
    void StartSecondThread();
    void StartFinisher();
    void FinishOnSecondThread();
    void StopSecondThread() noexcept;
    void RethrowSecondThreadError();

    const TProcessOptions& options_;
    LineSink& sink_;
    LineStreamSettings settings_;
    bool removeDuplicates_;
    LineEngine engine_; // all steps, then on two threads those after transforming
    // On two threads, each one's engine for the steps up to the duplicate filter.
    std::unique_ptr<LineEngine> transformer_, finisherTransformer_;
    std::unique_ptr<HeldLines> held_;
    TSortFilterOptions stageOptions_;
    std::unique_ptr<SortFilterStage> stage_; // when a step of it is on

    LineSplitter splitter_;
    LineBreak firstBreak_ = LineBreak::None; // of the current input
    std::unique_ptr<Chunk> chunk_;           // being filled
    std::uint64_t bytesFed_ = 0;
    std::uint64_t bytesExpected_ = 0; // in all, fed or to come
    std::uint64_t lines_ = 0;         // split so far

    std::unique_ptr<Queues> queues_;
    std::thread finisher_;
    std::exception_ptr finisherError_;
};

} // namespace tarvolin
