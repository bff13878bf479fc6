#include "FileIO.h"

#include "HugePages.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvolin {
namespace {

constexpr std::size_t kWriteBufferSize = 1 << 20;
constexpr std::size_t kReadChunkSize = 1 << 16;
// Reads that report progress: often enough for a cancel to be heard soon.
constexpr std::size_t kProgressChunkSize = 1 << 20;
constexpr int kMaxLinkHops = 40;
// How often a pipe is tried again for a reader.
constexpr useconds_t kPauseMicroseconds = 50'000;

FileError OpenError(const std::string& path, int error) {
    return FileError("Cannot open file \"" + FullPath(path) + "\". " + SystemReason(error), path,
                     error);
}

FileError CreateError(const std::string& path, int error) {
    return FileError("Cannot create file \"" + FullPath(path) + "\". " + SystemReason(error), path,
                     error);
}

FileError WriteError(const std::string& path, int error) {
    return FileError("Stream write error", path, error);
}

// The file a path finally names, following symbolic links even when the last
// one points at a file that does not exist yet (saving creates it).
std::string ResolveLinks(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path current = fs::absolute(path);
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current.string();
        if (hops == kMaxLinkHops)
            throw CreateError(path, ELOOP);
        std::error_code error;
        const fs::path target = fs::read_symlink(current, error);
        if (error)
            throw CreateError(path, error.value());
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
}

std::string Folder(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

std::string ProcFdPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// Names for a new file in folder that no one else is using: short, so that
// they fit beside any name the folder takes, hidden in listings, and saying
// whose the file is should it ever be left behind.
template <class TryName> int WithFreeName(const std::string& folder, TryName&& tryName) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    for (;;) {
        std::string name = folder + "/.tarvolin-";
        for (int i = 0; i < 8; ++i)
            name += kLetters[random() % (sizeof kLetters - 1)];
        const int result = tryName(name);
        if (result >= 0 || errno != EEXIST)
            return result;
    }
}

// A new file in folder that no one else is using. Where the file system
// allows, it has no name until it is complete, so that nothing is left behind
// however the program ends; else tempPath is its name. Its permission bits
// are mode less the umask.
int CreateTempIn(const std::string& folder, std::string& tempPath, mode_t mode) {
    tempPath.clear();
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd >= 0) {
        // It gets its name through /proc; without that it is made named.
        struct stat st;
        if (::stat(ProcFdPath(fd).c_str(), &st) == 0)
            return fd;
        ::close(fd);
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        // Kernels and file systems without nameless files answer in the
        // other ways; these are the folder's own failures.
        return -1;
    }
    return WithFreeName(folder, [&](const std::string& name) {
        tempPath = name;
        const int named = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (named < 0)
            tempPath.clear();
        return named;
    });
}

// Gives the nameless file fd a name in folder, which it returns in tempPath.
int LinkTempIn(int fd, const std::string& folder, std::string& tempPath) {
    const std::string source = ProcFdPath(fd);
    return WithFreeName(folder, [&](const std::string& name) {
        if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
            return -1;
        tempPath = name;
        return 0;
    });
}

} // namespace

void FileWaiter::Wait(int fd, short events) const {
    pollfd file{fd, events, 0};
    while (::poll(&file, 1, -1) < 0 && errno == EINTR) {
    }
}

void FileWaiter::Pause() const {
    ::usleep(kPauseMicroseconds);
}

const FileWaiter& PlainWaiter() {
    static const FileWaiter waiter;
    return waiter;
}

std::string SystemReason(int error) {
    std::string reason = std::system_category().message(error);
    while (!reason.empty() && reason.back() == '.')
        reason.pop_back();
    return reason;
}

std::string FullPath(const std::string& path) {
    std::string full = std::filesystem::absolute(path).lexically_normal().string();
    // "dir/." names the folder itself, without a separator at its end.
    if (full.size() > 1 && full.back() == '/')
        full.pop_back();
    return full;
}

FileReader::FileReader(const std::string& path, const FileWaiter& waiter)
    : path_(path), waiter_(&waiter) {
    // Without O_NONBLOCK, opening a pipe would wait for its writer where no
    // waiter can end the wait.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0)
        throw OpenError(path_, errno);
    int error = 0;
    struct stat st;
    if (::fstat(fd_, &st) != 0)
        error = errno;
    else if (S_ISDIR(st.st_mode))
        error = EISDIR;
    if (error != 0) {
        ::close(fd_);
        throw OpenError(path_, error);
    }
    mayWait_ = !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode);
    // Writers that honour advisory locks are kept out while the lock is free;
    // a file another program holds locked is still read, as any reader would.
    (void)::flock(fd_, LOCK_SH | LOCK_NB);
}

FileReader::~FileReader() {
    ::close(fd_);
}

std::size_t FileReader::Read(char* buffer, std::size_t size) {
    for (;;) {
        // A pipe that no writer has opened yet reads as ended, but poll()
        // waits for its writer.
        if (mayWait_)
            waiter_->Wait(fd_, POLLIN);
        const ssize_t n = ::read(fd_, buffer, size);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR && errno != EAGAIN)
            throw FileError("Stream read error", path_, errno);
    }
}

std::string FileReader::ReadAll(std::size_t limit,
                                const std::function<void(std::size_t)>& onChunk) {
    std::string bytes;
    struct stat st;
    // One byte more than the size, so that the end is found without growing.
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
        bytes.reserve(std::min(static_cast<std::size_t>(st.st_size), limit - 1) + 1);
        PreferHugePages(bytes);
    }
    while (bytes.size() < limit) {
        const std::size_t old = bytes.size();
        const std::size_t room = bytes.capacity() > old ? bytes.capacity() - old : kReadChunkSize;
        const std::size_t want =
            std::min({room, limit - old, onChunk ? kProgressChunkSize : SIZE_MAX});
        bytes.resize(old + want);
        const std::size_t got = Read(bytes.data() + old, want);
        bytes.resize(old + got);
        if (got == 0)
            break;
        if (onChunk)
            onChunk(got);
    }
    return bytes;
}

std::string ReadFileBytes(const std::string& path) {
    return FileReader(path).ReadAll();
}

SafeFileWriter::SafeFileWriter(const std::string& path, const FileWaiter& waiter,
                               unsigned newFileMode)
    : path_(path), waiter_(&waiter),
      buffer_(kWriteBufferSize, [this](std::string_view bytes) { WriteOut(bytes); }) {
    struct stat st;
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (!exists && errno != ENOENT)
        throw CreateError(path_, errno);
    if (exists && S_ISDIR(st.st_mode))
        throw CreateError(path_, EISDIR);
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or pipe cannot be replaced, and needs no protection. A pipe
        // refuses a writer until its reader comes, which is waited for.
        while ((fd_ = ::open(path.c_str(),
                             O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) < 0) {
            if (errno != ENXIO || !S_ISFIFO(st.st_mode))
                throw CreateError(path_, errno);
            waiter_->Pause();
        }
        return;
    }
    targetPath_ = ResolveLinks(path);
    // A file the user may not write stays as it is, although its folder
    // would let us replace it.
    if (exists && ::faccessat(AT_FDCWD, targetPath_.c_str(), W_OK, AT_EACCESS) != 0)
        throw CreateError(path_, errno);
    fd_ = CreateTempIn(Folder(targetPath_), tempPath_, static_cast<mode_t>(newFileMode));
    if (fd_ < 0)
        throw CreateError(path_, errno);
    replacing_ = true;
    if (exists) {
        // Another user's file becomes ours where we may not give it away,
        // as with any replacement; its permission bits stay.
        // The group alone may still be ours to give.
        if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
            ::fchown(fd_, st.st_uid, st.st_gid) != 0)
            (void)::fchown(fd_, static_cast<uid_t>(-1), st.st_gid);
        if (::fchmod(fd_, st.st_mode & 07777) != 0) {
            const int error = errno;
            Discard();
            throw CreateError(path_, error);
        }
    }
}

SafeFileWriter::~SafeFileWriter() {
    Discard();
}

void SafeFileWriter::Write(std::string_view bytes) {
    if (fd_ < 0)
        throw WriteError(path_, EBADF);
    buffer_.Append(bytes);
}

void SafeFileWriter::WriteOut(std::string_view bytes) {
    if (const int error =
            WriteFully(fd_, bytes, nullptr, [this] { waiter_->Wait(fd_, POLLOUT); })) {
        Discard();
        throw WriteError(path_, error);
    }
}

void SafeFileWriter::Commit() {
    if (fd_ < 0)
        throw WriteError(path_, EBADF);
    buffer_.Flush();
    if (!replacing_) {
        const int result = ::close(fd_);
        fd_ = -1;
        if (result != 0)
            throw WriteError(path_, errno);
        return;
    }
    // Everything must be on the disk before the earlier file is given up.
    const std::string folder = Folder(targetPath_);
    if (::fsync(fd_) != 0) {
        const int error = errno;
        Discard();
        throw WriteError(path_, error);
    }
    try {
        waiter_->Check();
    } catch (...) {
        Discard();
        throw;
    }
    if (tempPath_.empty() && LinkTempIn(fd_, folder, tempPath_) != 0) {
        const int error = errno;
        Discard();
        throw WriteError(path_, error);
    }
    if (::close(fd_) != 0) {
        const int error = errno;
        fd_ = -1;
        Discard();
        throw WriteError(path_, error);
    }
    fd_ = -1;
    if (::rename(tempPath_.c_str(), targetPath_.c_str()) != 0) {
        const int error = errno;
        Discard();
        throw CreateError(path_, error);
    }
    tempPath_.clear();
    // Makes the new name durable; the file is in place whatever this says.
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        (void)::fsync(folderFd);
        ::close(folderFd);
    }
}

void SafeFileWriter::Discard() noexcept {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!tempPath_.empty())
        ::unlink(tempPath_.c_str());
    tempPath_.clear();
    buffer_.Clear();
}

void SaveFileBytes(const std::string& path, std::string_view bytes) {
    SafeFileWriter writer(path);
    writer.Write(bytes);
    writer.Commit();
}

} // namespace tarvolin
