/*
 * Keeps bytes in a file without a name, reached only through fd_. Append gathers them in buffer_,
 * whose callback WriteOut puts them at written_, the count of bytes already in the file. Read
 * flushes first when its range reaches past that count, so appended bytes can be read back without
 * a call to Flush. Failed system calls become a FileError carrying the folder and the errno.
 */
#include "TempFile.h"

#include "FileIO.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvolin {
namespace {

// The folder is what a command line names: the file itself has no name.
FileError CreateError(const std::string& folder, int error) {
    return FileError("Cannot create a temporary file in \"" + FullPath(folder) + "\". " +
                         SystemReason(error),
                     folder, error);
}

FileError WriteError(const std::string& folder, int error) {
    return FileError("Temporary file write error. " + SystemReason(error), folder, error);
}

FileError ReadError(const std::string& folder, int error) {
    return FileError("Temporary file read error. " + SystemReason(error), folder, error);
}

int OpenUnlinkedName(const std::string& folder) {
    std::string path = folder + "/.tarvolin-XXXXXX";
    // mkostemp writes the chosen name over the X's in path, which unlink then needs.
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0)
        throw CreateError(folder, errno);
    if (::unlink(path.c_str()) != 0) {
        // close may change errno, so the reason unlink failed is saved first.
        const int error = errno;
        ::close(fd);
        throw CreateError(folder, error);
    }
    return fd;
}

int OpenNameless(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    // Kernels and file systems without nameless files answer in these ways.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
        return OpenUnlinkedName(folder);
    throw CreateError(folder, errno);
}

} // namespace

std::string TempFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

TempFile::TempFile() : TempFile(TempFolder()) {}

// The callback holds this, so the object must stay where it is. It runs only from Append or Flush,
// by which time fd_ is set.
TempFile::TempFile(const std::string& folder, std::size_t bufferSize, TempFileKind kind)
    : folder_(folder), buffer_(bufferSize, [this](std::string_view bytes) { WriteOut(bytes); }) {
    fd_ = kind == TempFileKind::Nameless ? OpenNameless(folder) : OpenUnlinkedName(folder);
}

TempFile::~TempFile() {
    ::close(fd_);
}

void TempFile::Append(std::string_view bytes) {
    buffer_.Append(bytes);
}

void TempFile::Read(std::uint64_t offset, char* buffer, std::size_t size) {
    if (offset + size > written_)
        Flush();
    while (size > 0) {
        // pread may give fewer bytes than asked for; the loop goes on behind them.
        const ssize_t n = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw ReadError(folder_, errno);
        // The file ends before the bytes asked for.
        if (n == 0)
            throw FileError("Temporary file read error");
        buffer += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
}

void TempFile::Flush() {
    buffer_.Flush();
}

void TempFile::WriteOut(std::string_view bytes) {
    // written_ moves with each partial write, so after a failure it still counts what reached the
    // file.
    if (const int error = WriteFully(fd_, bytes, &written_))
        throw WriteError(folder_, error);
}

void TempFile::Clear() {
    // Gathered bytes are dropped too, or a later flush would write them into the emptied file.
    // Writes go to written_, so setting it to 0 is enough and no seek is needed.
    buffer_.Clear();
    if (::ftruncate(fd_, 0) != 0)
        throw WriteError(folder_, errno);
    written_ = 0;
}

} // namespace tarvolin
