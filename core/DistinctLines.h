// The set of distinct lines seen so far, for the duplicate filter. Lines are
// copied into large blocks and found through an open-addressing table of 8 bytes
// a slot (part of the hash and where the line lies), so a million lines cost a
// few allocations, not one or two each, and the table stays small enough for
// the caches: a run over millions of lines spends its time waiting on memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin {

class DistinctLines {
public:
    // True when the line was not in the set (it is now). Throws
    // std::length_error beyond 8 GiB of distinct lines.
    bool Insert(std::string_view line);
    std::size_t Size() const { return size_; }

private:
    struct Slot {
        std::uint32_t hash = 0; // its low bits give the slot's place
        std::uint32_t ref = 0;  // 0: an empty slot
    };

    std::uint32_t Store(std::string_view line);
    std::string_view Stored(std::uint32_t ref) const;
    void Grow();

    std::vector<Slot> slots_; // a power of two in size
    std::size_t size_ = 0;
    std::vector<std::unique_ptr<char[]>> blocks_; // each line's length, then its bytes
    std::size_t lastBlockUsed_ = 0;
    std::vector<std::string> longLines_; // lines too long to pack into a block
};

} // namespace tarvolin
