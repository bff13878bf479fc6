#include "SpilledDuplicates.h"

#include "DistinctLines.h"
#include "FileIO.h"
#include "RegionReader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

namespace tarvolin {
namespace {

// Runs merged at once: enough that a few passes cover any input, few enough
// that the merge's read buffers stay small.
constexpr std::size_t kFanIn = 32;
constexpr std::size_t kTextHeader = 4 + 8;      // length, number
constexpr std::size_t kCandidateHeader = 4 + 1; // length, tag

// A line of the batch on its way to a sorted run: where it lies, and its
// place in the batch.
struct SortedLine {
    DistinctLines::LineRef ref;
    std::uint32_t index;
};

std::size_t Clamp(std::size_t value, std::size_t low, std::size_t high) {
    return std::min(std::max(value, low), high);
}

// A block of the batch holds many lines; a line of more than a quarter of the
// first one is kept apart, so little of a block is wasted.
std::size_t BlockSize(std::size_t budget) {
    return Clamp(budget / 32, 4 << 10, 1 << 20);
}

std::size_t FileBufferSize(std::size_t budget) {
    return Clamp(budget / 16, 16 << 10, 1 << 20);
}

// Each of the kFanIn runs of a merge reads through its own buffer.
std::size_t ReadBufferSize(std::size_t budget) {
    return Clamp(budget / (4 * kFanIn), 4 << 10, 256 << 10);
}

// The numbers of the kept lines, sorted in memory before they go to a run.
std::size_t NumberBufferCount(std::size_t budget) {
    return std::max<std::size_t>(budget / 4 / sizeof(std::uint64_t), 512);
}

template <class T> void AppendValue(TempFile& file, const T& value) {
    file.Append(std::string_view(reinterpret_cast<const char*>(&value), sizeof value));
}

template <class T> T ValueAt(const char* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// A sorted run of lines with their numbers, by line and then number.
class TextRun {
public:
    TextRun(TempFile& file, FileRegion region, std::size_t bufferSize)
        : reader_(file, region, bufferSize) {}

    bool Next() {
        if (reader_.AtEnd())
            return false;
        const char* header = reader_.Take(kTextHeader);
        const auto length = ValueAt<std::uint32_t>(header);
        number_ = ValueAt<std::uint64_t>(header + 4);
        text_ = std::string_view(reader_.Take(length), length);
        return true;
    }
    bool Before(const TextRun& other) const {
        const int order = text_.compare(other.text_);
        return order < 0 || (order == 0 && number_ < other.number_);
    }
    std::string_view Text() const { return text_; }
    std::uint64_t Number() const { return number_; }

private:
    RegionReader reader_;
    std::string_view text_;
    std::uint64_t number_ = 0;
};

// A sorted run of line numbers.
class NumberRun {
public:
    NumberRun(TempFile& file, FileRegion region, std::size_t bufferSize)
        : reader_(file, region, bufferSize) {}

    bool Next() {
        if (reader_.AtEnd())
            return false;
        number_ = ValueAt<std::uint64_t>(reader_.Take(sizeof number_));
        return true;
    }
    bool Before(const NumberRun& other) const { return number_ < other.number_; }
    std::uint64_t Number() const { return number_; }

private:
    RegionReader reader_;
    std::uint64_t number_ = 0;
};

// Hands every record of the runs to emit, smallest first.
template <class Run, class Emit>
void Merge(TempFile& file, std::span<const FileRegion> regions, std::size_t bufferSize,
           const std::function<void()>& checkStop, Emit&& emit) {
    EveryFewSteps step(checkStop);
    std::vector<Run> runs;
    runs.reserve(regions.size());
    std::vector<std::size_t> heap;
    for (const FileRegion& region : regions) {
        runs.emplace_back(file, region, bufferSize);
        if (runs.back().Next())
            heap.push_back(runs.size() - 1);
    }
    const auto later = [&](std::size_t a, std::size_t b) { return runs[b].Before(runs[a]); };
    std::make_heap(heap.begin(), heap.end(), later);
    while (!heap.empty()) {
        step();
        std::pop_heap(heap.begin(), heap.end(), later);
        Run& run = runs[heap.back()];
        emit(run);
        if (run.Next())
            std::push_heap(heap.begin(), heap.end(), later);
        else
            heap.pop_back();
    }
}

// Calls keep(text, number) once for each distinct text of the runs, with its
// lowest number: records come by text and then number, so it is the first.
template <class Keep>
void MergeFirsts(TempFile& file, std::span<const FileRegion> regions, std::size_t bufferSize,
                 const std::function<void()>& checkStop, Keep&& keep) {
    std::string last;
    bool any = false;
    Merge<TextRun>(file, regions, bufferSize, checkStop, [&](const TextRun& run) {
        if (any && run.Text() == last)
            return;
        any = true;
        last.assign(run.Text());
        keep(run.Text(), run.Number());
    });
}

// Merges groups of kFanIn runs of from into to until no more than kFanIn
// are left, which are then in from; to is empty again. mergeGroup(from,
// group, to) appends the group's runs to to as one run.
template <class MergeGroup>
std::vector<FileRegion> MergePasses(std::unique_ptr<TempFile>& from, std::unique_ptr<TempFile>& to,
                                    std::vector<FileRegion> runs,
                                    const std::function<std::unique_ptr<TempFile>()>& newFile,
                                    MergeGroup&& mergeGroup) {
    while (runs.size() > kFanIn) {
        if (!to)
            to = newFile();
        std::vector<FileRegion> merged;
        for (std::size_t first = 0; first < runs.size(); first += kFanIn) {
            const auto group = std::span<const FileRegion>(runs).subspan(
                first, std::min(kFanIn, runs.size() - first));
            const std::uint64_t begin = to->Size();
            mergeGroup(*from, group, *to);
            merged.push_back({begin, to->Size()});
        }
        from->Clear();
        std::swap(from, to);
        runs = std::move(merged);
    }
    return runs;
}

// The candidates file front to back, skipping the lines not asked for.
class CandidateReader {
public:
    CandidateReader(TempFile& file, std::size_t bufferSize)
        : reader_(file, {0, file.Size()}, bufferSize) {}

    // The line numbered number, which is not before the last one asked for.
    std::pair<std::string_view, std::uint8_t> Line(std::uint64_t number) {
        for (; next_ < number; ++next_)
            reader_.Skip(ValueAt<std::uint32_t>(reader_.Take(kCandidateHeader)));
        const char* header = reader_.Take(kCandidateHeader);
        const auto length = ValueAt<std::uint32_t>(header);
        const auto tag = static_cast<std::uint8_t>(header[4]);
        ++next_;
        return {std::string_view(reader_.Take(length), length), tag};
    }

private:
    RegionReader reader_;
    std::uint64_t next_ = 0;
};

} // namespace

SpilledDuplicates::SpilledDuplicates(std::size_t memoryBudget, std::function<void()> checkStop)
    : budget_(memoryBudget), checkStop_(std::move(checkStop)),
      batch_(std::make_unique<DistinctLines>(std::pmr::get_default_resource(), 1,
                                             BlockSize(memoryBudget))) {}

SpilledDuplicates::~SpilledDuplicates() = default;

void SpilledDuplicates::Add(std::string_view line, std::uint8_t tag) {
    if (finished_)
        throw std::logic_error("SpilledDuplicates::Add after Finish");
    // The files keep a line's length in 32 bits.
    if (line.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("A line of 4 GiB or more for the duplicate filter");
    ++added_;
    const std::uint32_t hash = DistinctLines::HashOf(line);
    // A duplicate within the batch comes after the line it repeats, which is
    // kept or not as the runs decide; it need not go to the disk at all.
    if (batch_->Contains(line, hash))
        return;
    if (batch_->Size() > 0 && !Fits(line.size()))
        Spill();
    batch_->SetPayload(batch_->InsertRef(line, hash).first, tag);
}

// Whether one more line keeps the batch within the budget, counting the list
// that sorts it when it is spilled.
bool SpilledDuplicates::Fits(std::size_t length) const {
    if (batch_->Size() >= std::numeric_limits<std::uint32_t>::max() / 2)
        return false;
    return batch_->MemoryAfterInsert(length) + (batch_->Size() + 1) * sizeof(SortedLine) <= budget_;
}

std::unique_ptr<TempFile> SpilledDuplicates::NewFile() const {
    return std::make_unique<TempFile>(TempFolder(), FileBufferSize(budget_));
}

// The batch goes to the candidates in input order, and to the runs sorted by
// text; its lines are distinct, so the run needs no weeding.
void SpilledDuplicates::Spill() {
    if (!candidates_)
        candidates_ = NewFile();
    if (!runFile_)
        runFile_ = NewFile();
    EveryFewSteps step(checkStop_);
    std::vector<SortedLine> sorted;
    sorted.reserve(batch_->Size());
    batch_->ForEach([&](DistinctLines::LineRef ref) {
        step();
        const std::string_view line = batch_->Line(ref);
        AppendValue(*candidates_, static_cast<std::uint32_t>(line.size()));
        AppendValue(*candidates_, static_cast<std::uint8_t>(batch_->Payload(ref)));
        candidates_->Append(line);
        sorted.push_back({ref, static_cast<std::uint32_t>(sorted.size())});
    });
    std::sort(sorted.begin(), sorted.end(), [this](const SortedLine& a, const SortedLine& b) {
        return batch_->Line(a.ref) < batch_->Line(b.ref);
    });
    if (checkStop_)
        checkStop_();
    const std::uint64_t begin = runFile_->Size();
    for (const SortedLine& entry : sorted) {
        step();
        const std::string_view line = batch_->Line(entry.ref);
        AppendValue(*runFile_, static_cast<std::uint32_t>(line.size()));
        AppendValue(*runFile_, firstNumber_ + entry.index);
        runFile_->Append(line);
    }
    runs_.push_back({begin, runFile_->Size()});
    firstNumber_ += sorted.size();
    // Its memory stays for the next batch.
    batch_->Clear();
}

void SpilledDuplicates::Finish(
    const std::function<void(std::string_view line, std::uint8_t tag)>& onKept) {
    if (finished_)
        throw std::logic_error("SpilledDuplicates::Finish twice");
    finished_ = true;
    std::uint64_t kept = 0;
    if (runs_.empty()) {
        // All fitted: the batch is the answer, in input order.
        batch_->ForEach([&](DistinctLines::LineRef ref) {
            onKept(batch_->Line(ref), static_cast<std::uint8_t>(batch_->Payload(ref)));
        });
        kept = batch_->Size();
        batch_.reset();
    } else {
        if (batch_->Size() > 0)
            Spill();
        // The merge needs the memory more.
        batch_.reset();
        kept = MergeRuns(onKept);
        candidates_.reset();
        runFile_.reset();
    }
    removed_ = added_ - kept;
}

// Merging the runs gives the number of each distinct line's first occurrence,
// in text order; sorted, the numbers pick the kept lines from the candidates
// in one pass over them.
std::uint64_t SpilledDuplicates::MergeRuns(
    const std::function<void(std::string_view line, std::uint8_t tag)>& onKept) {
    const std::size_t readBuffer = ReadBufferSize(budget_);
    const auto newFile = [this] { return NewFile(); };
    std::unique_ptr<TempFile> spare;

    const std::vector<FileRegion> textRuns =
        MergePasses(runFile_, spare, runs_, newFile,
                    [&](TempFile& from, std::span<const FileRegion> group, TempFile& to) {
                        MergeFirsts(from, group, readBuffer, checkStop_,
                                    [&](std::string_view text, std::uint64_t number) {
                                        AppendValue(to, static_cast<std::uint32_t>(text.size()));
                                        AppendValue(to, number);
                                        to.Append(text);
                                    });
                    });

    std::vector<std::uint64_t> numbers;
    const std::size_t numberBufferCount = NumberBufferCount(budget_);
    std::vector<FileRegion> numberRuns;
    const auto writeNumbers = [&] {
        std::sort(numbers.begin(), numbers.end());
        if (!spare)
            spare = NewFile();
        const std::uint64_t begin = spare->Size();
        spare->Append(std::string_view(reinterpret_cast<const char*>(numbers.data()),
                                       numbers.size() * sizeof numbers[0]));
        numberRuns.push_back({begin, spare->Size()});
        numbers.clear();
    };
    std::uint64_t kept = 0;
    MergeFirsts(*runFile_, textRuns, readBuffer, checkStop_,
                [&](std::string_view, std::uint64_t number) {
                    if (numbers.size() == numberBufferCount)
                        writeNumbers();
                    numbers.push_back(number);
                    ++kept;
                });
    runFile_->Clear();

    CandidateReader candidates(*candidates_, Clamp(budget_ / 8, 16 << 10, 4 << 20));
    const auto handOver = [&](std::uint64_t number) {
        const auto [line, tag] = candidates.Line(number);
        onKept(line, tag);
    };
    if (numberRuns.empty()) {
        std::sort(numbers.begin(), numbers.end());
        EveryFewSteps step(checkStop_);
        for (const std::uint64_t number : numbers) {
            step();
            handOver(number);
        }
        return kept;
    }
    if (!numbers.empty())
        writeNumbers();
    numbers = std::vector<std::uint64_t>();
    numberRuns = MergePasses(spare, runFile_, std::move(numberRuns), newFile,
                             [&](TempFile& from, std::span<const FileRegion> group, TempFile& to) {
                                 Merge<NumberRun>(
                                     from, group, readBuffer, checkStop_,
                                     [&](const NumberRun& run) { AppendValue(to, run.Number()); });
                             });
    Merge<NumberRun>(*spare, numberRuns, readBuffer, checkStop_,
                     [&](const NumberRun& run) { handOver(run.Number()); });
    return kept;
}

} // namespace tarvolin
