/*
 * Puts large buffers on 2 MiB pages and adjusts glibc's heap at start-up. HugePageMemory maps
 * requests of 2 MiB and more directly and leaves the others to new and delete. Allocation and
 * release make that choice anew from size and alignment, so a caller must give back both
 * unchanged. The two start-up functions act on the whole process and do nothing without glibc,
 * while PreferHugePages only advises on memory its caller holds.
 */
#include "HugePages.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include <sys/mman.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tarvolin {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t WholePages(std::size_t bytes) {
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

bool IsLarge(std::size_t bytes, std::size_t alignment) {
    return bytes >= kHugePage && alignment <= kHugePage;
}

} // namespace

void* HugePageMemory::do_allocate(std::size_t bytes, std::size_t alignment) {
    if (!IsLarge(bytes, alignment))
        return std::pmr::new_delete_resource()->allocate(bytes, alignment);
    // A huge page needs an aligned place: map one page more, keep the aligned part.
    const std::size_t size = WholePages(bytes);
    void* mapped =
        mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    // In MiB: a request of 3 gives size 4 and a mapping of 6. If that starts at 5, aligned is 6; 5
    // to 6 and 10 to 11 are unmapped, leaving 6 to 10.
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start)
        munmap(mapped, aligned - start);
    if (const std::uintptr_t end = start + size + kHugePage; end > aligned + size)
        munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
    void* p = reinterpret_cast<void*>(aligned);
    // Without huge pages on offer this changes nothing.
    madvise(p, size, MADV_HUGEPAGE);
    return p;
}

// do_allocate has already unmapped the ends, so rounding bytes up again gives exactly the range
// left at p.
void HugePageMemory::do_deallocate(void* p, std::size_t bytes, std::size_t alignment) {
    if (IsLarge(bytes, alignment))
        munmap(p, WholePages(bytes));
    else
        std::pmr::new_delete_resource()->deallocate(p, bytes, alignment);
}

bool HugePageMemory::do_is_equal(const std::pmr::memory_resource& other) const noexcept {
    return this == &other;
}

void ShareOneHeapBetweenThreads() {
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

void RestartWithHugePageHeap(char** argv) {
#ifdef __GLIBC__
    constexpr std::string_view kSetting = "glibc.malloc.hugetlb";
    const char* given = std::getenv("GLIBC_TUNABLES");
    // Copied because setenv may invalidate what getenv returned, and the old value is needed again
    // if execv fails.
    const std::string tunables = given != nullptr ? given : "";
    // Keeps the restart from repeating: the second start finds the name the first one set.
    if (tunables.find(kSetting) != std::string::npos)
        return;
    const std::string value =
        tunables + (tunables.empty() ? "" : ":") + std::string(kSetting) + "=1";
    if (setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0)
        return;
    execv("/proc/self/exe", argv);
    // Not started again: this one goes on as it is, without the setting.
    if (given != nullptr)
        setenv("GLIBC_TUNABLES", tunables.c_str(), 1);
    else
        unsetenv("GLIBC_TUNABLES");
#else
    (void)argv;
#endif
}

void PreferHugePages(void* data, std::size_t bytes) {
    // Only the whole huge pages inside the buffer can be such pages.
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t start = (begin + kHugePage - 1) / kHugePage * kHugePage;
    const std::uintptr_t end = (begin + bytes) / kHugePage * kHugePage;
    // A buffer without a whole huge page can put end below start, where the unsigned difference
    // would wrap. In MiB, a buffer from 3 to 9 has 4 to 8 advised.
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

} // namespace tarvolin
