// Files as raw bytes: read whole or in chunks, and saved so that a failure
// never damages the file that was there before.
#pragma once

#include "WriteBuffer.h"

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace tarvolin {

// what() is the message the window shows, exactly. A command line names the
// file and the system's reason in its own way: Path() is the file as the
// caller named it (empty when none is to blame) and SystemError() the errno
// that failed (0 when none did).
class FileError : public std::runtime_error {
public:
    explicit FileError(const std::string& message, std::string path = {}, int error = 0)
        : std::runtime_error(message), path_(std::move(path)), error_(error) {}

    const std::string& Path() const { return path_; }
    int SystemError() const { return error_; }

private:
    std::string path_;
    int error_;
};

// The system's text for errno error, without its trailing full stops.
std::string SystemReason(int error);

// The absolute, lexically normalised form of path, as messages name a file.
std::string FullPath(const std::string& path);

// How reading and writing wait for a file that is not ready: a pipe or a
// terminal without data or room, a pipe whose reader has not come yet. Each
// may throw to give up, which leaves the files as any failure does.
class FileWaiter {
public:
    virtual ~FileWaiter() = default;
    // Returns once fd may be ready for events (POLLIN or POLLOUT).
    virtual void Wait(int fd, short events) const;
    // Returns after a short while: for what cannot be waited for otherwise.
    virtual void Pause() const;
    // Asked once the new file is on the disk, before the earlier one is
    // given up.
    virtual void Check() const {}
};

// Waits as long as it takes and never gives up.
const FileWaiter& PlainWaiter();

// Reads a file in chunks, bytes as they are. While it is open, others may read
// the file but writers that honour advisory locks are kept out, unless another
// program held a lock on it first: that file is read all the same.
class FileReader {
public:
    // Throws FileError "Cannot open file ..." for a missing or unreadable file
    // and for a folder. Opening never waits (not for a pipe's writer either);
    // reading waits through waiter, which must outlive the reader.
    explicit FileReader(const std::string& path, const FileWaiter& waiter = PlainWaiter());
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Up to size bytes into buffer; 0 only at the end of the file.
    std::size_t Read(char* buffer, std::size_t size);

    // The open file, for a caller who compares it with others.
    int Descriptor() const { return fd_; }

    // All bytes from here to the end, but no more than limit: a caller that
    // refuses large files asks for one byte more than it takes. onChunk is
    // told the bytes of each chunk read (and may throw to stop).
    std::string ReadAll(std::size_t limit = std::string::npos,
                        const std::function<void(std::size_t)>& onChunk = {});

private:
    std::string path_;
    const FileWaiter* waiter_;
    int fd_ = -1;
    bool mayWait_ = false; // neither a regular file nor a disk
};

// The whole file, bytes as they are.
std::string ReadFileBytes(const std::string& path);

// Writes a new file beside the target and only on Commit() puts it in the
// target's place (a symbolic link's target is what gets replaced; the earlier
// file's permissions are kept). Destroyed without Commit(), or after any
// failure, the new file is removed and the earlier one is left as it was.
// The new file has no name until Commit() where the file system allows, else
// a short one, so that any name the folder takes can be saved.
// A target that is no regular file (a terminal, a pipe) is written directly.
class SafeFileWriter {
public:
    // Throws FileError "Cannot create file ..." when the file cannot be made.
    // A pipe or terminal is waited for through waiter, which must outlive the
    // writer, as is the moment before the earlier file is given up. A new
    // file gets the permission bits newFileMode less the umask (0755 for a
    // script, say).
    explicit SafeFileWriter(const std::string& path, const FileWaiter& waiter = PlainWaiter(),
                            unsigned newFileMode = 0666);
    ~SafeFileWriter();
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;

    // Throws FileError "Stream write error" when writing fails.
    void Write(std::string_view bytes);

    // Flushes to the disk and replaces the target; throws FileError.
    void Commit();

private:
    void WriteOut(std::string_view bytes);
    void Discard() noexcept;

    std::string path_; // as the caller named it
    const FileWaiter* waiter_;
    std::string targetPath_; // what gets replaced
    bool replacing_ = false; // else the target is written directly
    std::string tempPath_;   // the new file's name; empty while it has none
    WriteBuffer buffer_;
    int fd_ = -1;
};

// Saves bytes exactly, through a SafeFileWriter.
void SaveFileBytes(const std::string& path, std::string_view bytes);

} // namespace tarvolin
