// The buffered writing that saved files and temporary files share: small
// pieces gathered into large writes, each written out in full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tarvolin {

// Writes all of bytes to fd, at *offset (advanced by what was written) when
// offset is given, else at the file's position. A file that takes no more for
// now (EAGAIN) is waited for through whenFull, when given. Returns 0, or the
// errno of the failure; a write that makes no progress without an error means
// no room is left (ENOSPC).
int WriteFully(int fd, std::string_view bytes, std::uint64_t* offset = nullptr,
               const std::function<void()>& whenFull = {});

// Pieces appended are gathered up to the capacity and handed to writeOut as
// one; a piece at least as large goes out as it is.
class WriteBuffer {
public:
    using WriteOut = std::function<void(std::string_view bytes)>;

    WriteBuffer(std::size_t capacity, WriteOut writeOut);

    void Append(std::string_view bytes);
    // Hands over what is gathered. The bytes leave the buffer even when
    // writeOut throws, so that a caller who goes on does not write them twice.
    void Flush();
    // Forgets what is gathered.
    void Clear() { buffer_.clear(); }

    std::size_t Gathered() const { return buffer_.size(); }

private:
    std::size_t capacity_;
    WriteOut writeOut_;
    std::string buffer_;
};

} // namespace tarvolin
