#include "DistinctLines.h"

#include <cstring>
#include <stdexcept>

namespace tarvolin {

namespace {

// Blocks double in size from the first up to the last: a small set stays
// small, and a large one comes in pieces of a huge page each. A packed line's
// ref counts 4-byte units from the first block's start, plus one, as if every
// block were full-sized; a ref with the top bit set indexes the long lines.
constexpr std::size_t kFirstBlockSize = std::size_t{16} << 10;
constexpr std::size_t kBlockSize = std::size_t{2} << 20;
constexpr std::size_t kDoublings = 7;
static_assert(kFirstBlockSize << kDoublings == kBlockSize);
constexpr std::size_t kLongLine = kFirstBlockSize / 4;
constexpr std::size_t kInitialSlots = 1024;
constexpr std::size_t kUnit = 4;
constexpr std::uint32_t kLongBit = 0x8000'0000u;

std::length_error TooMany() {
    return std::length_error("Too many distinct lines to check for duplicates");
}

std::size_t BlockSize(std::size_t index) {
    return index >= kDoublings ? kBlockSize : kFirstBlockSize << index;
}

} // namespace

DistinctLines::DistinctLines(std::pmr::memory_resource* memory) : memory_(memory), slots_(memory) {}

DistinctLines::~DistinctLines() {
    for (std::size_t i = 0; i < blocks_.size(); ++i)
        memory_->deallocate(blocks_[i], BlockSize(i));
}

bool DistinctLines::Insert(std::string_view line, std::uint32_t hash) {
    // At most three quarters full: with 8 slots to a cache line, a probe run
    // seldom leaves its first line.
    if (4 * (size_ + 1) > 3 * slots_.size())
        Grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = slots_[i];
        if (slot.ref == 0) {
            slot.ref = Store(line);
            slot.hash = hash;
            ++size_;
            return true;
        }
        if (slot.hash == hash && Stored(slot.ref) == line)
            return false;
    }
}

std::size_t DistinctLines::MemoryAfterGrowth() const {
    // While the table grows, the old one and the one twice its size are both held.
    const std::size_t grown = std::max(slots_.size() * 2, kInitialSlots) * sizeof(Slot);
    return MemoryUsed() + grown + BlockSize(blocks_.size()) + kLongLine;
}

bool DistinctLines::Contains(std::string_view line, std::uint32_t hash) const {
    if (slots_.empty())
        return false;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.ref == 0)
            return false;
        if (slot.hash == hash && Stored(slot.ref) == line)
            return true;
    }
}

std::uint32_t DistinctLines::Store(std::string_view line) {
    if (line.size() > kLongLine) {
        if (longLines_.size() >= kLongBit)
            throw TooMany();
        longLines_.emplace_back(line);
        longBytes_ += line.size();
        return kLongBit | static_cast<std::uint32_t>(longLines_.size() - 1);
    }
    const auto length = static_cast<std::uint32_t>(line.size());
    const std::size_t bytes = (sizeof length + line.size() + kUnit - 1) / kUnit * kUnit;
    if (blocks_.empty() || lastBlockUsed_ + bytes > BlockSize(blocks_.size() - 1)) {
        const std::size_t size = BlockSize(blocks_.size());
        char* block = static_cast<char*>(memory_->allocate(size));
        try {
            blocks_.push_back(block);
        } catch (...) {
            memory_->deallocate(block, size);
            throw;
        }
        lastBlockUsed_ = 0;
        blockBytes_ += size;
    }
    const std::size_t unit = ((blocks_.size() - 1) * kBlockSize + lastBlockUsed_) / kUnit;
    if (unit + 1 >= kLongBit)
        throw TooMany();
    char* entry = blocks_.back() + lastBlockUsed_;
    std::memcpy(entry, &length, sizeof length);
    if (length)
        std::memcpy(entry + sizeof length, line.data(), line.size());
    lastBlockUsed_ += bytes;
    return static_cast<std::uint32_t>(unit + 1);
}

std::string_view DistinctLines::Stored(std::uint32_t ref) const {
    if (ref & kLongBit)
        return longLines_[ref & ~kLongBit];
    const std::size_t offset = std::size_t{ref - 1} * kUnit;
    const char* entry = blocks_[offset / kBlockSize] + offset % kBlockSize;
    std::uint32_t length;
    std::memcpy(&length, entry, sizeof length);
    return {entry + sizeof length, length};
}

void DistinctLines::Grow() {
    std::pmr::vector<Slot> old(slots_.empty() ? kInitialSlots : slots_.size() * 2, memory_);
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
