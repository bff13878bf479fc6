#include "TempFile.h"

#include "FileIO.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvolin {
namespace {

std::string WithReason(std::string message, int error) {
    std::string reason = std::system_category().message(error);
    while (!reason.empty() && reason.back() == '.')
        reason.pop_back();
    return message + ". " + reason;
}

FileError CreateError(const std::string& folder, int error) {
    return FileError(
        WithReason("Cannot create a temporary file in \"" + FullPath(folder) + "\"", error));
}

FileError WriteError(int error) {
    return FileError(WithReason("Temporary file write error", error));
}

FileError ReadError(int error) {
    return FileError(WithReason("Temporary file read error", error));
}

int OpenUnlinkedName(const std::string& folder) {
    std::string path = folder + "/.tarvolin-XXXXXX";
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0)
        throw CreateError(folder, errno);
    if (::unlink(path.c_str()) != 0) {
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

TempFile::TempFile(const std::string& folder, std::size_t bufferSize, TempFileKind kind)
    : bufferSize_(bufferSize > 0 ? bufferSize : 1) {
    fd_ = kind == TempFileKind::Nameless ? OpenNameless(folder) : OpenUnlinkedName(folder);
}

TempFile::~TempFile() {
    ::close(fd_);
}

void TempFile::Append(std::string_view bytes) {
    if (buffer_.size() + bytes.size() <= bufferSize_) {
        // The buffer is taken only once something is written: many files of a
        // run may never be.
        if (buffer_.capacity() < bufferSize_)
            buffer_.reserve(bufferSize_);
        buffer_.append(bytes);
        return;
    }
    Flush();
    if (bytes.size() >= bufferSize_)
        WriteOut(bytes);
    else
        buffer_.append(bytes);
}

void TempFile::Read(std::uint64_t offset, char* buffer, std::size_t size) {
    if (offset + size > written_)
        Flush();
    while (size > 0) {
        const ssize_t n = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw ReadError(errno);
        // The file ends before the bytes asked for.
        if (n == 0)
            throw FileError("Temporary file read error");
        buffer += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
}

void TempFile::Flush() {
    // The bytes leave the buffer even on failure, so that a caller who goes
    // on after the error does not see them written twice.
    try {
        WriteOut(buffer_);
    } catch (...) {
        buffer_.clear();
        throw;
    }
    buffer_.clear();
}

void TempFile::WriteOut(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(written_));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw WriteError(errno);
        // No progress without an error: no room is left.
        if (n == 0)
            throw WriteError(ENOSPC);
        bytes.remove_prefix(static_cast<std::size_t>(n));
        written_ += static_cast<std::uint64_t>(n);
    }
}

void TempFile::Clear() {
    buffer_.clear();
    if (::ftruncate(fd_, 0) != 0)
        throw WriteError(errno);
    written_ = 0;
}

} // namespace tarvolin
