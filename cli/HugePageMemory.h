// Memory for the duplicate filter's large blocks, in huge pages where the
// system offers them: faulting in a few hundred megabytes a page of 4 KiB at a
// time costs more than the work on the lines kept there.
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
