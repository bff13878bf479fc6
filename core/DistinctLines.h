// The set of distinct lines seen so far, for the duplicate filter. Lines are
// copied into large blocks and found through an open-addressing table, so a
// million lines cost a few allocations, not one or two each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace tarvolin {

class DistinctLines {
public:
    // True when the line was not in the set (it is now).
    bool Insert(std::string_view line);
    std::size_t Size() const { return size_; }

private:
    struct Slot {
        const char* data = nullptr; // null: an empty slot
        std::uint32_t length = 0;
        std::uint32_t hash = 0;
    };

    std::string_view Store(std::string_view line);
    void Grow();

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;
    std::size_t freeLeft_ = 0;
};

} // namespace tarvolin
