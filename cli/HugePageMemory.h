// Memory for the large pieces of a run (the duplicate filter's table and
// blocks, the input and output buffers), in huge pages where the system offers
// them: faulting such memory in a page of 4 KiB at a time costs more than the
// work on the lines it holds. Smaller pieces come from the usual heap.
#pragma once

#include <memory_resource>

namespace tarvolin {

class HugePageMemory : public std::pmr::memory_resource {
private:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override;
    void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override;
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override;
};

} // namespace tarvolin
