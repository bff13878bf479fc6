/*
 * Writes sorted items as records into a temporary file and reads them back, run by run, for a
 * merge. BeginRun, Add and EndRun come in that order, and each run becomes one region of the
 * current file. TakeRuns turns the ended runs into readers and gives the file up to them, so the
 * next BeginRun starts another. The holder and its readers count their steps in one shared
 * counter, so the stop check keeps its pace however the work is spread.
 */
#include "SpilledSortRuns.h"

#include "FileIO.h"
#include "RegionReader.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace tarvolin {

namespace {

// An item: its key's and its line's lengths, its sequence and its count,
// each in 7-bit groups, lowest first (most take a byte or two); its tag; then
// the key's and the line's bytes.
constexpr std::size_t kMaxHeader = 4 * 10 + 1;

// The high bit of a byte says that more follow. 300 becomes 0xAC 0x02: its low seven bits, 44,
// with the high bit set, then 300 >> 7 = 2. Zero still takes one byte.
void AppendNumber(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out += static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    out += static_cast<char>(value);
}

FileError Damaged() {
    return FileError("Temporary file read error");
}

// Reads one number at at, moving it on; throws where the bytes end first.
std::uint64_t ReadNumber(const char*& at, const char* end) {
    std::uint64_t value = 0;
    // Ten groups, at shifts 0 to 63, cover 64 bits; a tenth byte that still announces another
    // falls through to the throw.
    for (int shift = 0; shift < 64; shift += 7) {
        if (at == end)
            throw Damaged();
        const auto byte = static_cast<unsigned char>(*at++);
        value |= std::uint64_t{byte & 0x7Fu} << shift;
        if (byte < 0x80)
            return value;
    }
    throw Damaged();
}

} // namespace

// The stop check, asked every few thousand items written or read, by the
// holder and its readers together: a merge reads a little of many runs.
class SpilledSortRuns::Steps {
public:
    explicit Steps(std::function<void()> check) : check_(std::move(check)) {}
    void Check() const {
        if (check_)
            check_();
    }
    void operator()() {
        // The counter may wrap: 2^32 is a multiple of 4096, so the spacing stays even.
        if (++steps_ % kStepsBetweenChecks == 0)
            Check();
    }

private:
    static constexpr std::uint32_t kStepsBetweenChecks = 4096;
    std::function<void()> check_;
    std::uint32_t steps_ = 0;
};

namespace {

class Reader : public SortRunReader {
public:
    Reader(std::shared_ptr<TempFile> file, FileRegion region, std::size_t bufferSize,
           std::shared_ptr<SpilledSortRuns::Steps> steps)
        : file_(std::move(file)), reader_(*file_, region, bufferSize), steps_(std::move(steps)) {}

    bool Next(SortItem& item) override {
        // Keeps a call after the end from touching the released buffer.
        if (!file_)
            return false;
        (*steps_)();
        if (reader_.AtEnd()) {
            // Done: the buffer goes, and the file with the last reader of it.
            reader_.Release();
            file_.reset();
            return false;
        }
        std::size_t available = 0;
        // The header's length is known only once decoded, so up to 41 bytes are peeked at and just
        // those used are taken.
        const char* const header = reader_.Peek(kMaxHeader, available);
        const char* at = header;
        const char* const end = header + available;
        const std::uint64_t keyLength = ReadNumber(at, end);
        const std::uint64_t lineLength = ReadNumber(at, end);
        item.sequence = ReadNumber(at, end);
        item.count = ReadNumber(at, end);
        if (at == end)
            throw Damaged();
        item.tag = static_cast<std::uint8_t>(*at++);
        reader_.Take(static_cast<std::size_t>(at - header));
        // With each length at most half of SIZE_MAX, the casts lose nothing and the sum below
        // cannot overflow.
        if (keyLength > SIZE_MAX / 2 || lineLength > SIZE_MAX / 2)
            throw Damaged();
        const auto keyBytes = static_cast<std::size_t>(keyLength);
        const auto lineBytes = static_cast<std::size_t>(lineLength);
        const char* bytes = reader_.Take(keyBytes + lineBytes);
        item.key = {bytes, keyBytes};
        item.line = {bytes + keyBytes, lineBytes};
        return true;
    }

private:
    // Must stay declared before reader_, which is built from *file_.
    std::shared_ptr<TempFile> file_; // none once done
    RegionReader reader_;
    std::shared_ptr<SpilledSortRuns::Steps> steps_;
};

} // namespace

// A budget of 1 MiB gives a 128 KiB write buffer and 16 KiB per reader, so 32 readers take half
// the budget. The lower limits, 16 KiB and 4 KiB, win over a tiny budget.
SpilledSortRuns::SpilledSortRuns(std::size_t memoryBudget, std::function<void()> checkStop)
    : writeBuffer_(std::clamp<std::size_t>(memoryBudget / 8, 16 << 10, 1 << 20)),
      readBuffer_(std::clamp<std::size_t>(memoryBudget / (2 * kMaxReaders), 4 << 10, 256 << 10)),
      steps_(std::make_shared<Steps>(std::move(checkStop))) {}

SpilledSortRuns::~SpilledSortRuns() = default;

void SpilledSortRuns::BeginRun() {
    if (open_)
        throw std::logic_error("SpilledSortRuns::BeginRun within a run");
    if (!file_)
        file_ = std::make_shared<TempFile>(TempFolder(), writeBuffer_);
    // Asked directly, not through the counter, so that each new run checks at once.
    steps_->Check();
    begin_ = file_->Size();
    open_ = true;
}

void SpilledSortRuns::Add(const SortItem& item) {
    if (!open_)
        throw std::logic_error("SpilledSortRuns::Add outside a run");
    (*steps_)();
    // Kept as a member so that its memory is reused from item to item.
    header_.clear();
    AppendNumber(header_, item.key.size());
    AppendNumber(header_, item.line.size());
    AppendNumber(header_, item.sequence);
    AppendNumber(header_, item.count);
    header_ += static_cast<char>(item.tag);
    file_->Append(header_);
    file_->Append(item.key);
    file_->Append(item.line);
}

void SpilledSortRuns::EndRun() {
    if (!open_)
        throw std::logic_error("SpilledSortRuns::EndRun outside a run");
    open_ = false;
    runs_.push_back({begin_, file_->Size()});
    // Unlike runs_, this is not reset by TakeRuns.
    ++runsWritten_;
}

std::vector<std::unique_ptr<SortRunReader>> SpilledSortRuns::TakeRuns() {
    if (open_)
        throw std::logic_error("SpilledSortRuns::TakeRuns within a run");
    std::vector<std::unique_ptr<SortRunReader>> readers;
    if (runs_.empty())
        return readers;
    // The readers read from the file, so what is still in the write buffer must get there first.
    file_->Flush();
    for (const FileRegion& run : runs_)
        readers.push_back(std::make_unique<Reader>(file_, run, readBuffer_, steps_));
    runs_.clear();
    file_.reset();
    return readers;
}

} // namespace tarvolin
