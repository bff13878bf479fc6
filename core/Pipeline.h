// The Process run: every active operation over every line, in a fixed order.
#pragma once

#include "DistinctLines.h"
#include "LineRoutines.h"
#include "LineText.h"
#include "RunProgress.h"
#include "SortFilter.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace tarvolin {

// The operations in pipeline order. The order never depends on the screen's
// order or on the order of activation.
enum TOperationKind {
    okAffix,
    okDeleteChars,
    okReplace,
    okCutAtChar,
    okDropIfContains,
    okLineFilters,
    okConvertCase
};
constexpr int kOperationCount = 7;

enum TCaseTarget { ctFirstLetter, ctAllLetters, ctLastLetter };

struct TProcessOptions {
    std::array<bool, kOperationCount> active{};
    // How the lines' bytes and the texts below are read as characters.
    TextMode textMode = TextMode::SingleByte;

    std::string affixText;
    bool affixAtEnd = false;

    std::string deleteCountText;
    bool deleteFromEnd = false;

    std::string searchText;
    std::string replaceText;

    std::string cutSeparatorText; // only its first character counts (FirstChar)
    bool cutRemoveRight = false;  // true: keep the field before the separator

    std::string dropText;

    bool keepAlphaNumeric = false;
    bool stripWhitespace = false;
    bool removeEmpty = false;
    bool removeDuplicates = false;

    TCaseTarget caseTarget = ctFirstLetter;
    bool caseLower = false;

    // The sort and filter stage after the seven operations; its lines are
    // read in the text mode above, whatever its own says.
    TSortFilterOptions sortFilter;
};

inline constexpr const char* kStatusCompleted = "Process completed";
inline constexpr const char* kStatusNoLines = "No lines affected";

// The steps of a run whose lines are counted, in pipeline order: the affix,
// deleting, replacing, the field and the case change lines; dropping and three
// of the filters remove them.
enum TCountedStep {
    csAffix,
    csDeleteChars,
    csReplace,
    csCutAtChar,
    csDropIfContains,
    csKeepAlphaNumeric,
    csStrip,
    csRemoveEmpty,
    csRemoveDuplicates,
    csConvertCase
};
constexpr int kCountedStepCount = 10;

// Whether a run with these options takes the step.
bool StepTaken(const TProcessOptions& options, TCountedStep step);
// Whether the step removes lines; the others change them.
bool StepRemovesLines(TCountedStep step);

// What a run did. A line counts as changed by a step when the step altered
// its text, not when it only looked at it.
struct TRunCounts {
    std::uint64_t linesIn = 0;
    std::uint64_t linesOut = 0;
    std::array<std::uint64_t, kCountedStepCount> lines{}; // changed or removed
    // Lines whose repeated replacement the budget cut short (they got one
    // pass), and the number of the first of them (0: none, or not known).
    std::uint64_t replaceCutShort = 0;
    std::uint64_t firstReplaceCutShort = 0;
    // Of the sort and filter stage, which runs once however many engines do
    // (+= leaves them).
    TSortFilterCounts sortFilter;

    // The engines' counts together.
    TRunCounts& operator+=(const TRunCounts& other) {
        linesIn += other.linesIn;
        linesOut += other.linesOut;
        replaceCutShort += other.replaceCutShort;
        if (other.firstReplaceCutShort &&
            (!firstReplaceCutShort || other.firstReplaceCutShort < firstReplaceCutShort))
            firstReplaceCutShort = other.firstReplaceCutShort;
        for (std::size_t i = 0; i < lines.size(); ++i)
            lines[i] += other.lines[i];
        return *this;
    }
};

struct TProcessResult {
    TLineList lines;
    std::string statusText;
    TRunCounts counts;
};

// Where the duplicate filter sends the lines it cannot decide in memory: see
// LineEngine::HoldNewLines.
class HeldLines {
public:
    virtual ~HeldLines() = default;
    virtual void Hold(std::string_view line, std::uint8_t tag) = 0;
    // After the last line: calls onKept for the first occurrence of each held
    // line, in the order they came.
    virtual void
    Finish(const std::function<void(std::string_view line, std::uint8_t tag)>& onKept) = 0;
    // Valid after Finish: how many held lines were duplicates.
    virtual std::uint64_t Removed() const = 0;
};

// Lines on their way through the engine, a chunk at a time. Their bytes lie
// in the chunk's one buffer, each line with room for the affix on the side it
// goes: a step that shortens a line only moves its ends, and a line is copied
// once into the chunk and once out of it, however many steps it takes.
class LineChunk {
public:
    static constexpr std::size_t kMaxLines = 256;

    LineChunk();
    LineChunk(const LineChunk&) = delete;
    LineChunk& operator=(const LineChunk&) = delete;

    std::size_t Size() const { return count_; }
    // Bytes taken by the lines as they came in.
    std::size_t Bytes() const { return used_; }
    // Bytes the chunk holds, used or not.
    std::size_t Capacity() const { return capacity_; }
    std::string_view Line(std::size_t i) const {
        return {buffer_.get() + places_[i].first, places_[i].size};
    }

    // Takes a copy of text as the next line, with room bytes before and after it.
    void Add(std::string_view text, std::size_t roomBefore, std::size_t roomAfter) {
        const std::size_t bytes = roomBefore + text.size() + roomAfter;
        if (used_ + bytes > capacity_)
            Grow(bytes);
        CopyBytes(buffer_.get() + used_ + roomBefore, text.data(), text.size());
        places_[count_++] = {used_ + roomBefore, text.size()};
        used_ += bytes;
    }

    // The line's bytes, to change where they lie.
    char* Data(std::size_t i) { return buffer_.get() + places_[i].first; }
    // Narrows line i to the part of it that view (a view of its bytes) shows.
    void SetToView(std::size_t i, std::string_view view) {
        places_[i] = {static_cast<std::size_t>(view.data() - buffer_.get()), view.size()};
    }
    // Line i with room bytes taken from its room before (after) it.
    void Widen(std::size_t i, std::size_t before, std::size_t after) {
        places_[i].first -= before;
        places_[i].size += before + after;
    }
    // Line i becomes text: in its place where it fits, else at the buffer's end.
    void Set(std::size_t i, std::string_view text);
    void Swap(std::size_t i, std::size_t j) { std::swap(places_[i], places_[j]); }
    // No line; the buffer stays for the next ones unless a long line grew it.
    void Clear();

private:
    struct Place {
        std::size_t first;
        std::size_t size;
    };
    void Grow(std::size_t bytes);

    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
    std::size_t count_ = 0;
    std::array<Place, kMaxLines> places_;
};

// Runs the operations over one line at a time, so that a list in memory and a
// stream of any length give the same results. It remembers the lines kept by
// the duplicate filter; everything else is per line.
class LineEngine {
public:
    // The duplicate filter keeps its lines in memory.
    explicit LineEngine(const TProcessOptions& options,
                        std::pmr::memory_resource* memory = std::pmr::get_default_resource());

    // The operations over chunks of lines: each line is transformed where it
    // lies and those that stay are gathered at the front, in their order.
    // Successive chunks continue one list: a line equal to one kept from an
    // earlier chunk is a duplicate. Chunks only let the duplicate filter look
    // lines up while others are on their way from memory. Throws
    // InvalidIntegerError on the first line when the delete count is not an
    // integer. Where tags is not empty, it holds a value for each line (its
    // break, say) that moves along with the line.
    // The work comes in two parts, which two engines may take on two threads:
    // one takes every step before the duplicate filter over a chunk of lines
    // (at most kChunkLines), listing the places of those that stay and
    // returning how many; the other takes the rest over the staying lines,
    // chunk after chunk in order, moving those it keeps (and their tags) to
    // the front and returning how many; staying then begins with the places
    // the kept lines came from. Their counts add up to the run's.
    static constexpr std::size_t kChunkLines = LineChunk::kMaxLines;
    // The room a line needs before and after it in its chunk (LineChunk::Add)
    // for the affix.
    std::size_t RoomBefore() const { return roomBefore_; }
    std::size_t RoomAfter() const { return roomAfter_; }
    // firstLine: the number of the chunk's first line in its input, for the
    // counts that name a line (0: not known).
    std::size_t TransformChunk(LineChunk& chunk, std::span<std::uint16_t> staying,
                               std::uint64_t firstLine = 0);
    std::size_t FinishChunk(LineChunk& chunk, std::span<std::uint8_t> tags,
                            std::span<std::uint16_t> staying);

    // For duplicates beyond memory. From now on the kept lines stay as they
    // are: a line among them is removed, and every other line that reaches
    // the duplicate filter goes to held, with its tag and before the case
    // change, instead of staying. The holder decides which of them are first
    // occurrences and hands those to FinishHeldLine, in their order.
    void HoldNewLines(HeldLines& held) { held_ = &held; }
    void FinishHeldLine(std::string& line);
    void CountHeldDuplicates(std::uint64_t removed) {
        counts_.lines[csRemoveDuplicates] += removed;
    }
    // The most the duplicate filter's memory may reach with its next line.
    std::size_t DuplicateMemoryBound() const { return keptLines_.MemoryAfterGrowth(); }

    const TRunCounts& Counts() const { return counts_; }

private:
    // Everything before the duplicate filter; false when the line is removed.
    bool Transform(LineChunk& chunk, std::size_t i);
    // The part of the line, a view into it, that deleting keeps.
    std::string_view DeleteChars(std::string_view line);
    // Replaces in line i, shown by view, when the search text is at first.
    void Replace(LineChunk& chunk, std::size_t i, std::string_view& view, std::size_t first);
    // Narrows view, a part of line i, and may write over that part.
    bool ApplyFilters(LineChunk& chunk, std::size_t i, std::string_view& view);
    // Of the lines of a chunk at the places listed, keeps those not seen
    // before, listed at the front; returns how many.
    std::size_t RemoveDuplicates(LineChunk& chunk, std::span<std::uint16_t> staying,
                                 std::span<std::uint8_t> tags);
    void ConvertCase(LineChunk& chunk, std::size_t i);
    void ConvertCase(std::string& line);
    // Where a line has no character of more than a byte, the case change
    // where it lies; whether it changed the line.
    bool ConvertSingleByteCase(char* line, std::size_t size) const;
    void ApplyCase(std::string& line) const;

    const TProcessOptions& options_;
    std::optional<std::int32_t> deleteCount_; // read at the first line only
    TextMode mode_;
    std::string_view separator_; // the first character of the separator text
    bool removeDuplicates_;
    TextReplacer replacer_;
    bool replaceAlwaysChanges_;
    std::size_t roomBefore_;
    std::size_t roomAfter_;
    DistinctLines keptLines_;
    HeldLines* held_ = nullptr;
    TRunCounts counts_;
    std::string scratch_;          // a line built anew by a step
    std::string before_;           // a line as it was, to tell whether a step changed it
    std::uint64_t lineNumber_ = 0; // of the line being transformed, where known
};

// Through a LineStream (LineStream.cpp).
TProcessResult RunPipeline(const TLineList& lines, const TProcessOptions& options);

// The same over the lines of a text, as SplitLines splits it, giving the
// remaining lines as one text, each followed by CR LF (lines is left empty).
// No list of lines is built: memory stays at the result and a few chunks of
// lines. With a progress, the run is one stage of it, measured in bytes of
// text, and ends with RunCancelled when a cancel is asked for. The duplicate
// filter's memory comes from memory.
TProcessResult
RunPipelineOnText(std::string_view text, const TProcessOptions& options, std::string& result,
                  RunProgress* progress = nullptr,
                  std::pmr::memory_resource* memory = std::pmr::get_default_resource());

bool AnyOperationActive(const TProcessOptions& options);
// Whether a run with these options may change a line: an operation or a step
// of the sort and filter stage is on.
bool RunChangesLines(const TProcessOptions& options);

} // namespace tarvolin
