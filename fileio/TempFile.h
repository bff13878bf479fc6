// Scratch space on the disk for work that outgrows the memory: a file without a
// name, so that nothing is left behind however the program ends.
#pragma once

#include "WriteBuffer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvolin {

// The folder TMPDIR names, or /tmp when it is unset or empty.
std::string TempFolder();

// Bytes [begin, end) of a temporary file, such as one sorted run of many.
struct FileRegion {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

enum class TempFileKind {
    // Never has a name; where the file system cannot make such a file, it is
    // made as UnlinkedName instead.
    Nameless,
    // Made with a name that is removed at once: a crash in between would
    // leave the file behind.
    UnlinkedName,
};

// A file that grows at its end and is read anywhere. It goes away when the
// object is destroyed or the program ends in any way, even on SIGKILL.
class TempFile {
public:
    static constexpr std::size_t kDefaultBufferSize = 1 << 20;

    // Throws FileError "Cannot create a temporary file in ..." when the folder
    // is missing or not writable.
    TempFile();
    explicit TempFile(const std::string& folder, std::size_t bufferSize = kDefaultBufferSize,
                      TempFileKind kind = TempFileKind::Nameless);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Appended bytes are gathered into writes of bufferSize; a larger piece
    // goes out as it is. Throws FileError "Temporary file write error ..."
    // when the disk is full or writing fails otherwise.
    void Append(std::string_view bytes);

    // The bytes appended so far, written out or not.
    std::uint64_t Size() const { return written_ + buffer_.Gathered(); }

    // Exactly size bytes from offset into buffer. Throws FileError "Temporary
    // file read error ..." when they are not all in the file or reading fails.
    void Read(std::uint64_t offset, char* buffer, std::size_t size);

    // Writes out what is still gathered; throws as Append does.
    void Flush();

    // Drops all bytes, giving their disk space back, so the file starts anew.
    void Clear();

private:
    void WriteOut(std::string_view bytes);

    std::string folder_; // as messages name it
    int fd_ = -1;
    WriteBuffer buffer_;
    std::uint64_t written_ = 0;
};

} // namespace tarvolin
