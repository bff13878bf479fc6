/*
 * Serves a region through a sliding buffer: the bytes from head_ to tail_ are read but not taken,
 * and next_ is the file position just after them. Take and Peek call Fill when too few are
 * buffered. Fill may move or replace the buffer, so earlier pointers expire.
 */
#include "RegionReader.h"

#include "FileIO.h"

#include <algorithm>
#include <cstring>

namespace tarvolin {

namespace {

FileError Truncated() {
    return FileError("Temporary file read error");
}

} // namespace

RegionReader::RegionReader(TempFile& file, FileRegion region, std::size_t bufferSize)
    : file_(&file), next_(region.begin), end_(region.end), bufferSize_(bufferSize) {}

const char* RegionReader::Take(std::size_t size) {
    if (tail_ - head_ < size)
        Fill(size);
    const char* bytes = buffer_.get() + head_;
    head_ += size;
    return bytes;
}

const char* RegionReader::Peek(std::size_t size, std::size_t& available) {
    const std::uint64_t left = tail_ - head_ + (end_ - next_);
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, left));
    // A Peek at the end still gets a buffer, so the pointer is not null when available is 0.
    if (tail_ - head_ < wanted || !buffer_)
        Fill(wanted);
    available = tail_ - head_;
    return buffer_.get() + head_;
}

void RegionReader::Skip(std::uint64_t size) {
    const std::size_t buffered =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, tail_ - head_));
    head_ += buffered;
    size -= buffered;
    if (size > end_ - next_)
        throw Truncated();
    next_ += size;
}

void RegionReader::Release() {
    // What is buffered and not taken yet is read again.
    next_ -= tail_ - head_;
    head_ = tail_ = 0;
    buffer_.reset();
    capacity_ = 0;
}

void RegionReader::Fill(std::size_t size) {
    const std::size_t kept = tail_ - head_;
    // Callers come with size above kept, or with no buffer and kept 0, so the subtraction cannot
    // wrap.
    if (size - kept > end_ - next_)
        throw Truncated();
    // A record longer than the buffer gets a buffer of its size, which goes
    // again once the records are short.
    const std::size_t wanted = std::max(size, bufferSize_);
    if (wanted != capacity_) {
        std::unique_ptr<char[]> other(new char[wanted]);
        if (kept > 0)
            std::memcpy(other.get(), buffer_.get() + head_, kept);
        buffer_ = std::move(other);
        capacity_ = wanted;
    } else if (kept > 0) {
        // The two ranges can overlap, which memcpy does not allow.
        std::memmove(buffer_.get(), buffer_.get() + head_, kept);
    }
    head_ = 0;
    tail_ = kept;
    // Reads ahead as far as buffer and region allow: with capacity 4096, 100 bytes kept and 1000
    // left, it reads 1000, not 3996.
    const std::size_t more =
        static_cast<std::size_t>(std::min<std::uint64_t>(capacity_ - tail_, end_ - next_));
    if (more > 0)
        file_->Read(next_, buffer_.get() + tail_, more);
    next_ += more;
    tail_ += more;
}

} // namespace tarvolin
