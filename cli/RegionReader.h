// Reading back what work beyond the memory wrote to temporary files: a region
// of a file front to back through a small buffer, and a stop check asked now
// and then in the long loops over it.
#pragma once

#include "TempFile.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace tarvolin {

// Reads a region of a temporary file front to back, a buffer at a time. The
// buffer is taken at the first read and given back by Release(), so that
// readers waiting their turn cost little.
class RegionReader {
public:
    RegionReader(TempFile& file, FileRegion region, std::size_t bufferSize);

    bool AtEnd() const { return head_ == tail_ && next_ == end_; }

    // The next size bytes, valid until the next call. Throws FileError
    // "Temporary file read error" when the region ends before them.
    const char* Take(std::size_t size);
    // At least the next min(size, what is left) bytes, without taking them;
    // valid until the next call. available: how many there are.
    const char* Peek(std::size_t size, std::size_t& available);
    void Skip(std::uint64_t size);
    // Frees the buffer; the next read takes one again.
    void Release();

private:
    void Fill(std::size_t size);

    TempFile* file_;
    std::uint64_t next_; // in the file, after the buffered bytes
    std::uint64_t end_;
    std::size_t bufferSize_;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t head_ = 0;
    std::size_t tail_ = 0;
};

// Calls a stop check every so many steps of a loop: often enough to stop
// within a moment, seldom enough to cost nothing.
class EveryFewSteps {
public:
    explicit EveryFewSteps(const std::function<void()>& check) : check_(check) {}
    void operator()() {
        if (++steps_ % kStepsBetweenChecks == 0 && check_)
            check_();
    }

private:
    static constexpr std::uint32_t kStepsBetweenChecks = 4096;
    const std::function<void()>& check_;
    std::uint32_t steps_ = 0;
};

} // namespace tarvolin
