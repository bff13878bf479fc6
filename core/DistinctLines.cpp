#include "DistinctLines.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace tarvolin {

namespace {
constexpr std::size_t kBlockSize = 1 << 20;
constexpr std::size_t kInitialSlots = 1024;
// Never empty, so that an empty line has a non-null address too.
const char kEmptyLine[1] = {};
} // namespace

bool DistinctLines::Insert(std::string_view line) {
    // Slots keep 32-bit lengths to stay small; no editor or list holds such a line.
    if (line.size() > UINT32_MAX)
        throw std::length_error("A line of 4 GiB or more cannot be checked for duplicates");
    if ((size_ + 1) * 2 > slots_.size())
        Grow();
    const auto hash = static_cast<std::uint32_t>(std::hash<std::string_view>{}(line));
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = slots_[i];
        if (!slot.data) {
            const std::string_view stored = Store(line);
            slot = {stored.data(), static_cast<std::uint32_t>(stored.size()), hash};
            ++size_;
            return true;
        }
        if (slot.hash == hash && slot.length == line.size() &&
            std::memcmp(slot.data, line.data(), line.size()) == 0)
            return false;
    }
}

std::string_view DistinctLines::Store(std::string_view line) {
    if (line.empty())
        return {kEmptyLine, 0};
    if (line.size() > freeLeft_) {
        const std::size_t size = std::max(kBlockSize, line.size());
        blocks_.push_back(std::make_unique<char[]>(size));
        free_ = blocks_.back().get();
        freeLeft_ = size;
    }
    char* copy = free_;
    std::memcpy(copy, line.data(), line.size());
    free_ += line.size();
    freeLeft_ -= line.size();
    return {copy, line.size()};
}

void DistinctLines::Grow() {
    std::vector<Slot> old(slots_.empty() ? kInitialSlots : slots_.size() * 2);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (!slot.data)
            continue;
        std::size_t i = slot.hash & mask;
        while (slots_[i].data)
            i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

} // namespace tarvolin
