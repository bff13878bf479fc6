// Large buffers backed by huge pages where the system offers them: filling
// fresh memory a page of 4 KiB at a time costs more than copying into it, or
// than the work on the lines it holds.
#pragma once

#include <cstddef>
#include <memory_resource>
#include <string>

namespace tarvolin {

// Asks that the untouched room of a buffer that large be given in huge pages;
// changes nothing where the system has none to give.
void PreferHugePages(void* data, std::size_t bytes);
inline void PreferHugePages(std::string& buffer) {
    PreferHugePages(buffer.data(), buffer.capacity());
}

// For a program's start, before a thread: long runs work on two threads, and
// with one heap the memory either gives back serves the other; buffers of a
// megabyte and more go straight back to the system when freed, where the
// next run's text might not fit the hole they leave (nor the second thread's
// heap of its own, which would reserve 64 MB of address space at once).
void ShareOneHeapBetweenThreads();

// For the window's start, before anything else: the editor's buffers of a
// large text come from the heap, where only glibc's own setting
// (GLIBC_TUNABLES=glibc.malloc.hugetlb=1) gives huge pages, and it is read
// only as a program starts; so the program starts itself again with it set.
// Returns where it cannot, or where the user's setting names it already.
void RestartWithHugePageHeap(char** argv);

// Memory for the large pieces of a run (the duplicate filter's table and
// blocks, the sort and filter stage's lines, the input and output buffers) in
// huge pages; smaller pieces come from the usual heap. It keeps no state of
// its own, so any number of threads may use one at the same time.
class HugePageMemory : public std::pmr::memory_resource {
private:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override;
    void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override;
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override;
};

} // namespace tarvolin
