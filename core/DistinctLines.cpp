/*
 * Keeps one copy of each distinct line, with a small payload beside it. A table probed linearly
 * holds pairs of hash and ref; a ref leads to an entry in the blocks, laid out as a 4-byte length
 * field, the payload, then the text, or for a long line an index into longLines_. InsertRef grows
 * the table if needed, probes it and has Store append a line it does not find, and a ref stays
 * good until Clear. The two MemoryAfter methods work out beforehand what an insert may take.
 */
#include "DistinctLines.h"

#include <cstring>
#include <stdexcept>

namespace tarvolin {

namespace {

// Blocks double in size from the first up to the largest: a small set stays
// small, and a large one comes in pieces of a huge page each. A line's ref
// counts 4-byte units from the first block's start, plus one, as if every
// block were of the largest size.
constexpr std::size_t kFirstBlockSize = std::size_t{16} << 10;
constexpr std::size_t kSmallestBlock = std::size_t{4} << 10;
constexpr std::size_t kInitialSlots = 1024;
constexpr std::size_t kUnit = DistinctLines::kRefUnit;
// Marks an entry whose text lies in longLines_. A line kept in a block is at most a quarter of the
// first block, so its length never reaches this bit.
constexpr std::uint32_t kLongBit = 0x8000'0000u;

std::length_error TooMany() {
    return std::length_error("Too many distinct lines to check for duplicates");
}

// Rounds up to whole units, so that each entry starts where a ref can point: 9 bytes take 12.
std::size_t Units(std::size_t bytes) {
    return (bytes + kUnit - 1) / kUnit * kUnit;
}

std::uint32_t LengthField(const char* entry) {
    std::uint32_t field;
    std::memcpy(&field, entry, sizeof field);
    return field;
}

} // namespace

// BlockSize reads largestBlock_, so that member must be initialized before initialSlots_ and
// longLine_. Rounding it down to a power of two makes blockShift_ exact and the first table's size
// a power of two, as the probe masks need. With longLine_ a quarter of the first block, a short
// line's entry fits into a block of any size.
DistinctLines::DistinctLines(std::pmr::memory_resource* memory, std::size_t payloadBytes,
                             std::size_t largestBlock)
    : memory_(memory), payloadBytes_(std::min(payloadBytes, kMaxPayloadBytes)),
      largestBlock_(std::bit_floor(std::max(largestBlock, kSmallestBlock))),
      blockShift_(std::countr_zero(largestBlock_)),
      // The table starts no larger than the first block.
      initialSlots_(std::min(kInitialSlots, BlockSize(0) / sizeof(Slot))),
      longLine_(BlockSize(0) / 4), slots_(memory) {}

// With a largest block of 64 KiB the sizes run 16, 32, 64, 64 KiB and so on. The test of index
// keeps the shift from overflowing.
std::size_t DistinctLines::BlockSize(std::size_t index) const {
    return index >= 32 ? largestBlock_ : std::min(largestBlock_, kFirstBlockSize << index);
}

DistinctLines::~DistinctLines() {
    for (std::size_t i = 0; i < blocks_.size(); ++i)
        memory_->deallocate(blocks_[i], BlockSize(i));
}

// Equal lines must come with equal hashes, or both are stored. The table may grow even when the
// line turns out to be there: with 1024 slots and 768 lines held, the next call doubles it.
std::pair<DistinctLines::LineRef, bool> DistinctLines::InsertRef(std::string_view line,
                                                                 std::uint32_t hash) {
    // At most three quarters full: with 8 slots to a cache line, a probe run
    // seldom leaves its first line.
    if (4 * (size_ + 1) > 3 * slots_.size())
        Grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = slots_[i];
        if (slot.ref == 0) {
            // Store may throw; the slot is then still empty and size_ unchanged.
            slot.ref = Store(line);
            slot.hash = hash;
            ++size_;
            return {slot.ref, true};
        }
        // Comparing hashes first spares most probes a read of the line's text in its block.
        if (slot.hash == hash && Line(slot.ref) == line)
            return {slot.ref, false};
    }
}

bool DistinctLines::Contains(std::string_view line, std::uint32_t hash) const {
    // Without slots the mask would wrap round to the largest size_t. Otherwise the search ends, as
    // a quarter of the slots or more stay empty.
    if (slots_.empty())
        return false;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.ref == 0)
            return false;
        if (slot.hash == hash && Line(slot.ref) == line)
            return true;
    }
}

// The tests here mirror those of InsertRef and Store and must change with them. The line is taken
// as new, so a duplicate is overestimated.
std::size_t DistinctLines::MemoryAfterInsert(std::size_t length) const {
    std::size_t more = 0;
    // While the table grows, the old one and the one twice its size are both held.
    if (4 * (size_ + 1) > 3 * slots_.size())
        more += std::max(slots_.size() * 2, initialSlots_) * sizeof(Slot);
    const bool isLong = length > longLine_;
    const std::size_t bytes =
        Units(sizeof(std::uint32_t) + payloadBytes_ + (isLong ? sizeof(std::uint32_t) : length));
    if ((usedBlocks_ == 0 || lastBlockUsed_ + bytes > BlockSize(usedBlocks_ - 1)) &&
        usedBlocks_ == blocks_.size())
        more += BlockSize(blocks_.size());
    return MemoryUsed() + more + (isLong ? length : 0);
}

// Assumes that the table grows and a new block is taken at once, which bounds MemoryAfterInsert
// for a line of up to longLine_ bytes.
std::size_t DistinctLines::MemoryAfterGrowth() const {
    const std::size_t grown = std::max(slots_.size() * 2, initialSlots_) * sizeof(Slot);
    return MemoryUsed() + grown + BlockSize(blocks_.size()) + longLine_;
}

std::size_t DistinctLines::EntryBytes(const char* entry) const {
    const std::uint32_t field = LengthField(entry);
    const std::size_t bytes = field & kLongBit ? sizeof(std::uint32_t) : field;
    return Units(sizeof field + payloadBytes_ + bytes);
}

// With blocks of 64 KiB, offset 12 in block 1 gives (65536 + 12) / 4 + 1 = 16388. The one added
// keeps 0 for an empty slot.
DistinctLines::LineRef DistinctLines::RefOf(std::size_t block, std::size_t offset) const {
    return static_cast<LineRef>((block * largestBlock_ + offset) / kUnit + 1);
}

DistinctLines::LineRef DistinctLines::Store(std::string_view line) {
    const bool isLong = line.size() > longLine_;
    const std::size_t bytes = Units(sizeof(std::uint32_t) + payloadBytes_ +
                                    (isLong ? sizeof(std::uint32_t) : line.size()));
    if (usedBlocks_ == 0 || lastBlockUsed_ + bytes > BlockSize(usedBlocks_ - 1)) {
        // After Clear, blocks taken earlier are used again before a new one is allocated.
        if (usedBlocks_ == blocks_.size()) {
            // Room in the lists first, so that nothing can fail once the block is taken.
            blocks_.reserve(blocks_.size() + 1);
            blockUsed_.reserve(blocks_.size() + 1);
            const std::size_t size = BlockSize(blocks_.size());
            blocks_.push_back(static_cast<char*>(memory_->allocate(size)));
            blockBytes_ += size;
        }
        // blockUsed_ holds the fill of the blocks before the current one, whose own is
        // lastBlockUsed_.
        if (usedBlocks_ > 0)
            blockUsed_.push_back(lastBlockUsed_);
        ++usedBlocks_;
        lastBlockUsed_ = 0;
    }
    const std::size_t unit = ((usedBlocks_ - 1) * largestBlock_ + lastBlockUsed_) / kUnit;
    if (unit + 1 > UINT32_MAX)
        throw TooMany();
    std::uint32_t field = static_cast<std::uint32_t>(line.size());
    if (isLong) {
        if (longLines_.size() >= kLongBit)
            throw TooMany();
        longLines_.emplace_back(line);
        longBytes_ += line.size();
        field = kLongBit;
    }
    char* entry = blocks_[usedBlocks_ - 1] + lastBlockUsed_;
    std::memcpy(entry, &field, sizeof field);
    if (payloadBytes_ > 0)
        std::memset(entry + sizeof field, 0, payloadBytes_);
    char* const text = entry + sizeof field + payloadBytes_;
    if (isLong) {
        const auto index = static_cast<std::uint32_t>(longLines_.size() - 1);
        std::memcpy(text, &index, sizeof index);
    } else if (!line.empty()) {
        std::memcpy(text, line.data(), line.size());
    }
    lastBlockUsed_ += bytes;
    return static_cast<LineRef>(unit + 1);
}

std::string_view DistinctLines::Line(LineRef ref) const {
    const char* entry = Entry(ref);
    const std::uint32_t field = LengthField(entry);
    const char* text = entry + sizeof field + payloadBytes_;
    if (field & kLongBit) {
        std::uint32_t index;
        std::memcpy(&index, text, sizeof index);
        return longLines_[index];
    }
    return {text, field};
}

std::uint64_t DistinctLines::Payload(LineRef ref) const {
    std::uint64_t value = 0;
    if (payloadBytes_ > 0)
        std::memcpy(&value, Entry(ref) + sizeof(std::uint32_t), payloadBytes_);
    return value;
}

// Keeps the first payloadBytes_ bytes of value as they lie in memory; Payload puts them back into
// a zeroed integer.
void DistinctLines::SetPayload(LineRef ref, std::uint64_t value) {
    std::memcpy(Entry(ref) + sizeof(std::uint32_t), &value, payloadBytes_);
}

// Every ref given out before is void from here on. The blocks and the table keep their size, ready
// for the next lines.
void DistinctLines::Clear() {
    std::fill(slots_.begin(), slots_.end(), Slot{});
    size_ = 0;
    blockUsed_.clear();
    usedBlocks_ = 0;
    lastBlockUsed_ = 0;
    longLines_.clear();
    longBytes_ = 0;
}

// The new table is allocated before the swap, so a failed allocation leaves the set as it was. The
// stored hashes place the slots again without reading a line, and refs do not change.
void DistinctLines::Grow() {
    std::pmr::vector<Slot> old(slots_.empty() ? initialSlots_ : slots_.size() * 2, memory_);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.ref == 0)
            continue;
        std::size_t i = slot.hash & mask;
        while (slots_[i].ref != 0)
            i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

} // namespace tarvolin
