/*
 * Gathers small pieces and writes them out in full. WriteBuffer decides when bytes leave and hands
 * them to its callback; WriteFully does the writing to a descriptor, going on after partial and
 * interrupted writes until nothing remains.
 */
#include "WriteBuffer.h"

#include <cerrno>

#include <unistd.h>

namespace tarvolin {

int WriteFully(int fd, std::string_view bytes, std::uint64_t* offset,
               const std::function<void()>& whenFull) {
    while (!bytes.empty()) {
        const ssize_t n =
            offset ? ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(*offset))
                   : ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN && whenFull) {
            whenFull();
            continue;
        }
        if (n < 0)
            return errno;
        if (n == 0)
            return ENOSPC;
        bytes.remove_prefix(static_cast<std::size_t>(n));
        if (offset)
            *offset += static_cast<std::uint64_t>(n);
    }
    return 0;
}

WriteBuffer::WriteBuffer(std::size_t capacity, WriteOut writeOut)
    : capacity_(capacity > 0 ? capacity : 1), writeOut_(std::move(writeOut)) {}

void WriteBuffer::Append(std::string_view bytes) {
    if (buffer_.size() + bytes.size() <= capacity_) {
        // The buffer is taken only once something is written: many files of a
        // run may never be.
        if (buffer_.capacity() < capacity_)
            buffer_.reserve(capacity_);
        buffer_.append(bytes);
        return;
    }
    // Gathered bytes go out before the new piece, which keeps the order. With capacity 10 and 6
    // gathered, a piece of 5 flushes the 6 and is then gathered itself; a piece of 10 follows them
    // straight out.
    Flush();
    if (bytes.size() >= capacity_)
        writeOut_(bytes);
    else
        buffer_.append(bytes);
}

void WriteBuffer::Flush() {
    if (buffer_.empty())
        return;
    try {
        writeOut_(buffer_);
    } catch (...) {
        buffer_.clear();
        throw;
    }
    buffer_.clear();
}

} // namespace tarvolin
