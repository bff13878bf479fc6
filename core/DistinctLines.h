// The set of distinct lines seen so far, for the duplicate filters. Lines are
// copied into large blocks in the order they come and found through an
// open-addressing table of 8 bytes a slot (part of the hash and where the line
// lies), so a million lines cost a few allocations, not one or two each, and
// the table stays small enough for the caches: a run over millions of lines
// spends its time waiting on memory. Each line may carry a small value of the
// caller's (a count, a line number, a tag) beside its bytes.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvolin {

class DistinctLines {
public:
    // Where a line lies in the set; valid until Clear().
    using LineRef = std::uint32_t;
    // Refs count units of this many bytes, as if every block were of the largest size.
    static constexpr std::size_t kRefUnit = 4;
    static constexpr std::size_t kMaxPayloadBytes = 8;

    // The table and the blocks of lines come from memory, which must outlive
    // the set; a caller may hand in memory that is quicker to fault in. Each
    // line carries payloadBytes (up to 8) of the caller's value, 0 at first.
    // Blocks grow up to largestBlock bytes (at least 4 KiB): a set kept within
    // a small budget takes small pieces.
    explicit DistinctLines(std::pmr::memory_resource* memory = std::pmr::get_default_resource(),
                           std::size_t payloadBytes = 0,
                           std::size_t largestBlock = std::size_t{2} << 20);
    ~DistinctLines();
    DistinctLines(const DistinctLines&) = delete;
    DistinctLines& operator=(const DistinctLines&) = delete;

    // True when the line was not in the set (it is now). Throws
    // std::length_error beyond 16 GiB of distinct lines.
    bool Insert(std::string_view line) { return Insert(line, HashOf(line)); }

    // Insert in two steps, for callers with many lines at hand: hash each line
    // and Prefetch its slot first, so that the slots' memory is on its way
    // while the others are hashed, then Insert them in order. A prefetch is
    // only a hint: a table that grows before the Insert just misses the cache.
    static std::uint32_t HashOf(std::string_view line) {
        // Eight bytes at a time, each folded in by a multiplication; the final
        // mix spreads every input bit over the low bits that pick a slot. Inline,
        // it costs a fraction of std::hash on lines of a few dozen bytes.
        constexpr std::uint64_t kOdd = 0x9E37'79B9'7F4A'7C15;
        std::uint64_t h = line.size() * kOdd;
        const char* p = line.data();
        std::size_t n = line.size();
        for (; n >= 8; p += 8, n -= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            h = (h ^ w) * kOdd;
            h ^= h >> 32;
        }
        std::uint64_t w = 0;
        for (std::size_t i = 0; i < n; ++i)
            w |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
        h = (h ^ w) * kOdd;
        h ^= h >> 29;
        h *= 0xBF58'476D'1CE4'E5B9;
        h ^= h >> 32;
        return static_cast<std::uint32_t>(h);
    }
    void Prefetch(std::uint32_t hash) const {
#if defined(__GNUC__) || defined(__clang__)
        if (!slots_.empty())
            __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
#else
        (void)hash;
#endif
    }
    bool Insert(std::string_view line, std::uint32_t hash) {
        return InsertRef(line, hash).second;
    }
    bool Contains(std::string_view line, std::uint32_t hash) const;
    // The line's place, inserting it where it is new; the flag tells whether it was.
    std::pair<LineRef, bool> InsertRef(std::string_view line, std::uint32_t hash);
    std::pair<LineRef, bool> InsertRef(std::string_view line) {
        return InsertRef(line, HashOf(line));
    }

    std::string_view Line(LineRef ref) const;
    std::uint64_t Payload(LineRef ref) const;
    void SetPayload(LineRef ref, std::uint64_t value);

    // Calls visit(ref) for every line in the order the lines came.
    template <class Visit> void ForEach(Visit&& visit) const {
        for (std::size_t block = 0; block < usedBlocks_; ++block) {
            const std::size_t end = block + 1 == usedBlocks_ ? lastBlockUsed_ : blockUsed_[block];
            for (std::size_t at = 0; at < end; at += EntryBytes(blocks_[block] + at))
                visit(RefOf(block, at));
        }
    }

    // Empties the set but keeps its memory for the lines to come.
    void Clear();

    std::size_t Size() const {
        return size_;
    }
    // Bytes taken now, and at most after inserting a line of this length: a
    // caller bounding the set's memory stops inserting before that passes
    // its bound.
    std::size_t MemoryUsed() const {
        return slots_.size() * sizeof(Slot) + blockBytes_ + longBytes_;
    }
    std::size_t MemoryAfterInsert(std::size_t length) const;
    // At most, after the table's next growth and the next block, whenever
    // they come: a caller that looks only now and then stops before that
    // passes its bound.
    std::size_t MemoryAfterGrowth() const;

private:
    struct Slot {
        std::uint32_t hash = 0; // its low bits give the slot's place
        std::uint32_t ref = 0;  // 0: an empty slot
    };

    LineRef Store(std::string_view line);
    char* Entry(LineRef ref) const {
        const std::size_t offset = std::size_t{ref - 1} * kRefUnit;
        return blocks_[offset >> blockShift_] + (offset & (largestBlock_ - 1));
    }
    std::size_t EntryBytes(const char* entry) const;
    LineRef RefOf(std::size_t block, std::size_t offset) const;
    std::size_t BlockSize(std::size_t index) const;
    void Grow();

    std::pmr::memory_resource* memory_;
    std::size_t payloadBytes_;
    std::size_t largestBlock_; // a power of two: a ref's block is a shift away
    int blockShift_;
    std::size_t initialSlots_;
    std::size_t longLine_;         // longer lines are kept apart; the block holds their place
    std::pmr::vector<Slot> slots_; // a power of two in size
    std::size_t size_ = 0;
    // Each entry: the line's length (the top bit set for a long line, whose
    // bytes are its index in longLines_), the payload, the bytes.
    std::vector<char*> blocks_;
    std::vector<std::size_t> blockUsed_; // of each full block, the bytes in use
    std::size_t usedBlocks_ = 0;         // blocks_ beyond these wait for reuse
    std::size_t lastBlockUsed_ = 0;
    std::size_t blockBytes_ = 0;
    std::size_t longBytes_ = 0;
    std::vector<std::string> longLines_;
};

} // namespace tarvolin
