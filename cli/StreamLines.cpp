#include "StreamLines.h"

#include "LineText.h"
#include "ProgressBar.h"
#include "SpilledDuplicates.h"

#include <array>
#include <span>

namespace tarvolin {

namespace {
// Input is read, and output written, in pieces of about a huge page each,
// taken from memory that offers huge pages: a page fault per 4 KiB would cost
// more than the copying.
constexpr std::size_t kChunkBytes = 2 << 20;
constexpr std::size_t kOutputBytes = 1 << 20;
// A batch goes to the engine when it holds this many lines or bytes, whichever
// comes first, and a line's buffer stays for the next line only up to a size:
// memory stays bounded by the longest line, not by a batch of them.
constexpr std::size_t kBatchLines = 256;
constexpr std::size_t kBatchBytes = 256 << 10;
constexpr std::size_t kReusedCapacity = 64 << 10;

// A line's tag is its LineBreak; an input's last line without a break has
// kNoBreak set and, below it, the break it gets when more output follows.
constexpr std::uint8_t kNoBreak = 0x80;
constexpr std::array<std::string_view, 4> kBreakTexts{"", "\n", "\r", "\r\n"};
static_assert(kBreakTexts[static_cast<int>(LineBreak::CrLf)] == kCrLf);
} // namespace

// The lines the engine cannot decide once its distinct lines fill their half
// of the memory allowed; the other half is the spill's.
class LineStream::Spill : public HeldLines {
public:
    Spill(std::size_t budget, std::function<void()> checkStop)
        : duplicates(budget, std::move(checkStop)) {}
    void Hold(std::string_view line, std::uint8_t tag) override { duplicates.Add(line, tag); }
    SpilledDuplicates duplicates;
};

LineStream::LineStream(const TProcessOptions& options, std::string_view lineEnd,
                       std::uint64_t memoryLimit, ByteSink sink, std::function<void()> checkStop)
    : engine_(options, &memory_), lineEnd_(lineEnd), memoryLimit_(memoryLimit),
      removeDuplicates_(options.active[okLineFilters] && options.removeDuplicates),
      sink_(std::move(sink)), checkStop_(std::move(checkStop)), batch_(kBatchLines),
      tags_(kBatchLines), chunk_(&memory_), output_(&memory_) {
    output_.reserve(kChunkBytes);
}

LineStream::~LineStream() = default;

void LineStream::Add(const ByteSource& source, ProgressBar* progress) {
    if (chunk_.empty())
        chunk_.resize(kChunkBytes);
    LineSplitter splitter;
    LineBreak firstBreak = LineBreak::None;
    const auto onLine = [&](std::string_view text, LineBreak brk) {
        if (firstBreak == LineBreak::None)
            firstBreak = brk;
        const LineBreak owed = firstBreak == LineBreak::None ? LineBreak::Lf : firstBreak;
        tags_[filled_] = brk == LineBreak::None ? kNoBreak | static_cast<std::uint8_t>(owed)
                                                : static_cast<std::uint8_t>(brk);
        batch_[filled_++].assign(text);
        filledBytes_ += text.size();
        if (filled_ == kBatchLines || filledBytes_ >= kBatchBytes)
            FlushBatch();
    };
    std::uint64_t done = 0;
    while (const std::size_t got = source(chunk_.data(), chunk_.size())) {
        splitter.Feed(std::string_view(chunk_.data(), got), onLine);
        done += got;
        if (progress)
            progress->Show(done);
    }
    splitter.Finish(onLine);
    if (progress)
        progress->Finish();
}

void LineStream::Finish() {
    FlushBatch();
    if (spill_) {
        std::string line;
        spill_->duplicates.Finish([&](std::string_view held, std::uint8_t tag) {
            line.assign(held);
            engine_.FinishHeldLine(line);
            Write(line, tag);
            if (output_.size() >= kOutputBytes)
                WriteOut();
        });
        engine_.CountHeldDuplicates(spill_->duplicates.Removed());
        spill_.reset();
    }
    pendingBreak_ = {};
    if (!output_.empty())
        sink_(output_);
    output_.clear();
}

void LineStream::FlushBatch() {
    const auto lines = std::span(batch_).first(filled_);
    const std::size_t kept = engine_.ProcessBatch(lines, std::span(tags_).first(filled_));
    for (std::size_t i = 0; i < kept; ++i)
        Write(lines[i], tags_[i]);
    if (removeDuplicates_ && !spill_ && engine_.DuplicateMemoryBound() > memoryLimit_ / 2) {
        spill_ = std::make_unique<Spill>(static_cast<std::size_t>(memoryLimit_ / 2), checkStop_);
        engine_.HoldNewLines(*spill_);
    }
    for (std::string& line : lines)
        if (line.capacity() > kReusedCapacity)
            std::string().swap(line);
    filled_ = 0;
    filledBytes_ = 0;
    if (output_.size() >= kOutputBytes)
        WriteOut();
}

void LineStream::Write(std::string_view line, std::uint8_t tag) {
    if (!pendingBreak_.empty()) {
        output_.append(pendingBreak_);
        pendingBreak_ = {};
    }
    output_.append(line);
    if (!lineEnd_.empty())
        output_.append(lineEnd_);
    else if (tag & kNoBreak)
        pendingBreak_ = kBreakTexts[tag & 3];
    else
        output_.append(kBreakTexts[tag & 3]);
}

void LineStream::WriteOut() {
    sink_(output_);
    output_.clear();
}

} // namespace tarvolin
