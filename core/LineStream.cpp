/*
 * Takes text or lists of lines through the engine in chunks and hands the finished lines to a
 * sink. Feed and FeedLine lead to OnLine, which fills chunk_; FlushChunk finishes a full chunk in
 * place or queues it for the finisher thread. FinishChunk passes the lines that stay to Put, which
 * gives them to the sort and filter stage if there is one, else to the sink. Finish has to come
 * last and empties chunk, queue, held lines, stage and sink in that order, since each can pass
 * lines on to the later ones.
 */
#include "LineStream.h"

#include "BoundedQueue.h"
#include "LineText.h"
#include "UsableCores.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

namespace tarvolin {

namespace {

// Output goes to the byte sink in pieces of about this size.
constexpr std::size_t kOutputBytes = std::size_t{256} << 10;
// The memory of chunks on their way between the two threads: a few chunks of
// short lines, or a long line or two.
constexpr std::size_t kBytesInFlight = std::size_t{256} << 10;
// Chunks waiting to be finished beyond which the thread that splits the lines
// also transforms them.
constexpr std::size_t kChunksAhead = 2;

} // namespace

// ----------------------------------------------------------------- sinks

TextSink::TextSink(ByteSink out, std::string_view lineEnd, std::pmr::memory_resource* memory)
    : out_(std::move(out)), lineEnd_(lineEnd), buffer_(memory) {}

void TextSink::Put(std::string_view line, std::uint8_t tag) {
    PutBatch({&line, 1}, {&tag, 1});
}

void TextSink::PutBatch(std::span<const std::string_view> lines,
                        std::span<const std::uint8_t> tags) {
    // The fast path below writes straight into the buffer, so it needs its full size before the
    // first line; used_ alone says how much of it is filled.
    if (buffer_.size() < kOutputBytes)
        buffer_.resize(kOutputBytes);
    const std::string_view lineEnd = lineEnd_;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The line before had no break and is not the last after all, so its break is due now.
        // Without it, an input ending in "b" and a next one starting with "c" would run together.
        if (!pendingBreak_.empty()) [[unlikely]] {
            Append(pendingBreak_);
            pendingBreak_ = {};
        }
        const std::string_view line = lines[i];
        const std::uint8_t tag = tags[i];
        std::string_view brk = lineEnd;
        if (lineEnd.empty() && !(tag & kNoBreak))
            brk = BreakText(BreakOfTag(tag));
        // With 262,100 bytes used, a line of 40 and a break of 2 end at 262,142 and fit. With a
        // line of 43 the total is 262,145, one too many: Append still takes the line, then sends
        // the buffer out before the break.
        if (used_ + line.size() + brk.size() <= kOutputBytes) [[likely]] {
            char* const to = buffer_.data() + used_;
            CopyBytes(to, line.data(), line.size());
            CopyBytes(to + line.size(), brk.data(), brk.size());
            used_ += line.size() + brk.size();
        } else {
            Append(line);
            Append(brk);
        }
        if (lineEnd.empty() && (tag & kNoBreak)) [[unlikely]]
            pendingBreak_ = BreakText(BreakOfTag(tag));
    }
}

void TextSink::Append(std::string_view bytes) {
    // What does not fit goes out first, and bytes larger than the buffer go
    // out as they are.
    if (used_ + bytes.size() > kOutputBytes && used_ > 0) {
        out_(std::string_view(buffer_.data(), used_));
        used_ = 0;
    }
    // Whatever was buffered has gone out above if these bytes did not fit, so sending them
    // directly keeps the order.
    if (bytes.size() > kOutputBytes) {
        out_(bytes);
        return;
    }
    CopyBytes(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
}

// Dropping the owed break is what leaves a last line without one as it was.
void TextSink::End() {
    pendingBreak_ = {};
    if (used_ > 0)
        out_(std::string_view(buffer_.data(), used_));
    used_ = 0;
}

// ---------------------------------------------------------------- stream

struct LineStream::Chunk {
    LineChunk lines;
    std::array<std::uint8_t, kChunkLines> tags{};
    // On two threads, once transformed: the places of the lines that stay.
    std::array<std::uint16_t, kChunkLines> staying{};
    // Set by the splitting thread before the chunk is queued; it tells the finisher whether the
    // steps before the duplicate filter are still to be done.
    bool transformed = false;
    std::uint64_t firstLine = 0; // the number of the first line, counted from 1
    // numbers and kept are filled side by side in FinishChunk for Put; the views in kept hold only
    // until the chunk's lines are cleared.
    std::array<std::uint64_t, kChunkLines> numbers{};
    std::array<std::string_view, kChunkLines> kept{};
    std::size_t stayingCount = 0;
};

// Chunks go round: the splitting thread fills them and pushes to pending, the finisher returns
// them through emptied. Only pending is bounded, to hold back a splitter that is too fast; with a
// bound on both, each thread could end up waiting for the other.
class LineStream::Queues {
public:
    // In order, transformed or not.
    BoundedQueue<std::unique_ptr<Chunk>> pending{kBytesInFlight};
    // Chunks to fill again; as many as were ever in flight at once.
    BoundedQueue<std::unique_ptr<Chunk>> emptied{SIZE_MAX};

    void Abort() {
        pending.Abort();
        emptied.Abort();
    }
};

LineStream::LineStream(const TProcessOptions& options, LineSink& sink,
                       const LineStreamSettings& settings)
    : options_(options), sink_(sink), settings_(settings),
      removeDuplicates_(options.active[okLineFilters] && options.removeDuplicates),
      engine_(options, settings.memory), chunk_(std::make_unique<Chunk>()) {
    // A null stage_ is how Put, Finish and Counts know that lines go straight to the sink.
    if (!options.sortFilter.AnyActive())
        return;
    stageOptions_ = options.sortFilter;
    stageOptions_.textMode = options.textMode;
    stage_ = std::make_unique<SortFilterStage>(
        stageOptions_, [this](std::string_view line, std::uint8_t tag) { sink_.Put(line, tag); },
        settings.memory);
    if (settings.sortRunsBeyondMemory && settings.memoryLimit != UINT64_MAX)
        stage_->SpillTo(settings.sortRunsBeyondMemory,
                        static_cast<std::size_t>(settings.memoryLimit / 2));
}

LineStream::~LineStream() {
    // The finisher works on this object's members, and destroying a std::thread that is still
    // joinable ends the program.
    StopSecondThread();
}

void LineStream::Feed(std::string_view bytes) {
    splitter_.Feed(bytes, [this](std::string_view text, LineBreak brk) { OnLine(text, brk); });
    bytesFed_ += bytes.size();
    // Checked after the bytes are split, so without ExpectBytes the whole first piece runs on one
    // thread.
    MaybeStartSecondThread();
}

void LineStream::EndInput() {
    // Text left without a break becomes a line here. Only then is the first break forgotten, so
    // that the next input chooses its own.
    splitter_.Finish([this](std::string_view text, LineBreak brk) { OnLine(text, brk); });
    firstBreak_ = LineBreak::None;
}

void LineStream::FeedLine(std::string_view line) {
    OnLine(line, LineBreak::Lf);
    bytesFed_ += line.size() + 1;
    MaybeStartSecondThread();
}

void LineStream::ExpectBytes(std::uint64_t bytes) {
    // Bytes already fed count too: a file of 600 KiB after another of 600 KiB passes the 1 MiB
    // mark before its first line.
    bytesExpected_ = bytesFed_ + bytes;
    MaybeStartSecondThread();
}

void LineStream::MaybeStartSecondThread() {
    // queues_ exists once the thread has started, so there is never a second finisher.
    if (!queues_ && settings_.twoThreads &&
        std::max(bytesFed_, bytesExpected_) >= kTwoThreadBytes && UsableCores() > 1)
        StartSecondThread();
}

void LineStream::OnLine(std::string_view text, LineBreak brk) {
    Chunk& chunk = *chunk_;
    const std::size_t filled = chunk.lines.Size();
    // Numbers run on from one input to the next, as lines_ is not reset between them.
    if (filled == 0)
        chunk.firstLine = lines_ + 1;
    ++lines_;
    auto tag = static_cast<std::uint8_t>(brk);
    // In "a\r\nb" the first line makes CR LF the first break, so "b" is tagged kNoBreak with CR
    // LF. An input of just "x" has no break to copy and owes an LF.
    if (firstBreak_ == LineBreak::None || brk == LineBreak::None) [[unlikely]] {
        if (firstBreak_ == LineBreak::None)
            firstBreak_ = brk;
        const LineBreak owed = firstBreak_ == LineBreak::None ? LineBreak::Lf : firstBreak_;
        if (brk == LineBreak::None)
            tag = static_cast<std::uint8_t>(kNoBreak | static_cast<int>(owed));
    }
    chunk.tags[filled] = tag;
    chunk.lines.Add(text, engine_.RoomBefore(), engine_.RoomAfter());
    // Flushing at the full count keeps the next index inside the tag array. Bytes are checked
    // after the line is added, so a long line can take a chunk past kChunkBytes.
    if (filled + 1 == kChunkLines || chunk.lines.Bytes() >= kChunkBytes)
        FlushChunk();
}

void LineStream::FlushChunk() {
    Chunk& chunk = *chunk_;
    if (chunk.lines.Size() == 0)
        return;
    if (!queues_) {
        // On one thread engine_ does all steps, and the same chunk is filled again once
        // FinishChunk has cleared it.
        chunk.stayingCount = engine_.TransformChunk(chunk.lines, chunk.staying, chunk.firstLine);
        FinishChunk(chunk);
        return;
    }
    // While the other thread has chunks to finish, this one transforms them;
    // when it runs short, it takes them untransformed and does both.
    chunk.transformed = queues_->pending.Size() >= kChunksAhead;
    // transformer_ is used by this thread alone, so it can run while the finisher transforms
    // another chunk with its own.
    if (chunk.transformed)
        chunk.stayingCount =
            transformer_->TransformChunk(chunk.lines, chunk.staying, chunk.firstLine);
    // The chunk's memory counts against the bound of pending. Once pushed, the chunk is the other
    // thread's and must not be touched through the reference. A failed push means the queues were
    // aborted, so the finisher's exception is raised here.
    if (!queues_->pending.Push(chunk_, chunk.lines.Capacity() + sizeof(Chunk)))
        RethrowSecondThreadError();
    if (!queues_->emptied.TryPop(chunk_))
        chunk_ = std::make_unique<Chunk>();
}

// Chunks must come here in input order, as the duplicate filter depends on which line came first.
// Without queues FlushChunk has already filled staying; with them, a chunk not yet transformed is
// transformed first.
void LineStream::FinishChunk(Chunk& chunk) {
    // On one thread, and when the other thread ran short, the chunk comes
    // untransformed.
    if (queues_ && !chunk.transformed)
        chunk.stayingCount =
            finisherTransformer_->TransformChunk(chunk.lines, chunk.staying, chunk.firstLine);
    const std::size_t kept = engine_.FinishChunk(
        chunk.lines, chunk.tags, std::span(chunk.staying).first(chunk.stayingCount));
    for (std::size_t i = 0; i < kept; ++i) {
        chunk.numbers[i] = chunk.firstLine + chunk.staying[i];
        chunk.kept[i] = chunk.lines.Line(i);
    }
    Put(std::span(chunk.kept).first(kept), std::span(chunk.tags).first(kept),
        std::span(chunk.numbers).first(kept));
    // Looked at after a chunk is put, and switched at most once: with a limit of 1 GiB, new lines
    // go to the holder from the chunk after the bound passes 512 MiB.
    if (removeDuplicates_ && !held_ && settings_.holdBeyondMemory &&
        engine_.DuplicateMemoryBound() > settings_.memoryLimit / 2) {
        held_ = settings_.holdBeyondMemory(static_cast<std::size_t>(settings_.memoryLimit / 2));
        engine_.HoldNewLines(*held_);
    }
    // Comes last because the views given to Put point into these lines.
    chunk.lines.Clear();
}

void LineStream::Put(std::span<const std::string_view> lines, std::span<const std::uint8_t> tags,
                     std::span<const std::uint64_t> numbers) {
    if (stage_)
        stage_->AddBatch(lines, numbers, tags);
    else
        sink_.PutBatch(lines, tags);
}

void LineStream::StartSecondThread() {
    // Both engines and the queues must exist before the thread starts, as it uses them at once.
    transformer_ = std::make_unique<LineEngine>(options_);
    finisherTransformer_ = std::make_unique<LineEngine>(options_);
    queues_ = std::make_unique<Queues>();
    try {
        StartFinisher();
    } catch (const std::system_error&) {
        // No thread to be had (its stack would pass an address-space limit,
        // say): this one goes on alone, as for a small input.
        queues_.reset();
        // With queues and engines gone, FlushChunk works on one thread again and Counts has
        // nothing to add for them; clearing twoThreads stops later calls from trying again.
        transformer_.reset();
        finisherTransformer_.reset();
        settings_.twoThreads = false;
    }
}

void LineStream::StartFinisher() {
    finisher_ = std::thread([this] {
        try {
            std::unique_ptr<Chunk> chunk;
            while (queues_->pending.Pop(chunk)) {
                FinishChunk(*chunk);
                if (!queues_->emptied.Push(chunk))
                    break;
            }
        } catch (...) {
            // An exception leaving a thread's function would end the program, so it is kept for
            // the caller. It is stored before the abort that makes the caller's next push fail and
            // look for it.
            finisherError_ = std::current_exception();
            queues_->Abort();
        }
    });
}

void LineStream::RethrowSecondThreadError() {
    // The join comes first so that the finisher's write to finisherError_ is complete and visible
    // here.
    StopSecondThread();
    if (finisherError_)
        std::rethrow_exception(finisherError_);
}

void LineStream::StopSecondThread() noexcept {
    if (!finisher_.joinable())
        return;
    // Wakes a finisher waiting for a chunk, without which the join might not return. Chunks still
    // queued are given up, where Finish closes the queue to have them done.
    queues_->Abort();
    finisher_.join();
}

void LineStream::Finish(RunProgress* progress) {
    EndInput();
    FlushChunk();
    if (finisher_.joinable()) {
        queues_->pending.Close();
        finisher_.join();
        if (finisherError_)
            std::rethrow_exception(finisherError_);
    }
    if (held_) {
        // Their numbers are not kept: a pattern's message names none.
        std::string line;
        std::uint8_t tag;
        constexpr std::uint64_t kNoNumber = 0;
        // Finishing changes the line, so it is done on a copy, in one string used again for each.
        // Real line numbers start at 1, so 0 cannot be taken for one.
        held_->Finish([&](std::string_view text, std::uint8_t heldTag) {
            line.assign(text);
            tag = heldTag;
            engine_.FinishHeldLine(line);
            const std::string_view finished = line;
            Put({&finished, 1}, {&tag, 1}, {&kNoNumber, 1});
        });
        // The holder dropped these duplicates itself, so the engine learns their number only now.
        engine_.CountHeldDuplicates(held_->Removed());
        held_.reset();
    }
    if (stage_)
        stage_->Finish(progress);
    sink_.End();
}

TRunCounts LineStream::Counts() const {
    TRunCounts counts = engine_.Counts();
    // The two transformers are made and dropped together, so one check is enough. engine_ still
    // counts for the chunks done before the second thread began.
    if (transformer_) {
        counts += transformer_->Counts();
        counts += finisherTransformer_->Counts();
    }
    if (stage_) {
        counts.sortFilter = stage_->Counts();
        // The stage comes after the engine and can drop lines, so its output count replaces the
        // engine's.
        counts.linesOut = counts.sortFilter.linesOut;
    }
    return counts;
}

// ------------------------------------------------------ runs over lists and texts

namespace {

// Text is fed in pieces of this size, so that a cancel is heard while the
// run is under way.
constexpr std::size_t kProgressPiece = std::size_t{1} << 20;

TRunCounts Untouched(std::size_t lines) {
    TRunCounts counts;
    counts.linesIn = counts.linesOut = lines;
    return counts;
}

// anyLine is passed on its own because a run over text has an empty list here and its lines in a
// string.
TProcessResult Outcome(TLineList lines, const TRunCounts& counts, bool anyLine) {
    TProcessResult result;
    result.lines = std::move(lines);
    result.statusText = anyLine ? kStatusCompleted : kStatusNoLines;
    result.counts = counts;
    return result;
}

} // namespace

TProcessResult RunPipeline(const TLineList& lines, const TProcessOptions& options) {
    if (!RunChangesLines(options))
        return Outcome(lines, Untouched(lines.size()), !lines.empty());
    ListSink sink;
    LineStream stream(options, sink);
    for (const std::string& line : lines)
        stream.FeedLine(line);
    stream.Finish();
    // Asked before the call below, where the list is moved away and the order of arguments is not
    // fixed.
    const bool anyLine = !sink.lines.empty();
    return Outcome(std::move(sink.lines), stream.Counts(), anyLine);
}

TProcessResult RunPipelineOnText(std::string_view text, const TProcessOptions& options,
                                 std::string& result, RunProgress* progress,
                                 std::pmr::memory_resource* memory) {
    // text must not be a view into result, which is emptied before text is read.
    result.clear();
    if (progress)
        progress->StartStage(text.size());
    if (!RunChangesLines(options)) {
        result = CrLfLines(std::string(text));
        // Every line of the result ends with the one LF there is to it.
        const auto lines = static_cast<std::size_t>(std::count(result.begin(), result.end(), '\n'));
        return Outcome({}, Untouched(lines), !result.empty());
    }
    // Room for the text as it is; pages that stay unused cost no memory.
    result.reserve(text.size() + text.size() / 8 + 2);
    TextSink sink([&result](std::string_view bytes) { result.append(bytes); }, kCrLf, memory);
    LineStreamSettings settings;
    settings.memory = memory;
    LineStream stream(options, sink, settings);
    stream.ExpectBytes(text.size());
    // A piece may end inside a line; without EndInput between them, all pieces count as one input.
    // A text of 2.5 MiB goes in as 1, 1 and 0.5 MiB.
    for (std::size_t at = 0; at < text.size(); at += kProgressPiece) {
        const std::string_view piece = text.substr(at, kProgressPiece);
        stream.Feed(piece);
        if (progress)
            progress->Advance(piece.size());
    }
    stream.Finish(progress);
    return Outcome({}, stream.Counts(), !result.empty());
}

} // namespace tarvolin
