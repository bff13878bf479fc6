/*
 * Moves bytes through standard input and output so that waits for a pipe, terminal or socket
 * happen in WaitForFile, where a stop signal can end them. The StandardOutput constructor looks
 * once at what descriptor 1 is and settles the way; Write then follows it on each call. System
 * errors that are not a reason to try again end as FileError with their errno.
 */
#include "StandardStreams.h"

#include "FileIO.h"
#include "StopSignals.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tarvolin {

// One successful read is enough, so the result may be shorter than size before the end. An input
// that fstat cannot describe is treated as one that may wait.
std::size_t ReadStandardInput(char* buffer, std::size_t size) {
    struct stat st;
    const bool mayWait =
        ::fstat(STDIN_FILENO, &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode));
    for (;;) {
        // Once poll() says there is input, read() returns what there is.
        if (mayWait)
            WaitForFile(STDIN_FILENO, POLLIN);
        const ssize_t got = ::read(STDIN_FILENO, buffer, size);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        // Both mean that nothing was read yet, so the loop goes back to the wait.
        if (errno != EINTR && errno != EAGAIN)
            throw FileError("Stream read error", kStandardInputName, errno);
    }
}

StandardOutput::StandardOutput() : fd_(STDOUT_FILENO) {
    struct stat st;
    if (::fstat(STDOUT_FILENO, &st) != 0 || S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))
        return;
    // A socket cannot be opened through /proc, and needs no descriptor of its own: MSG_DONTWAIT
    // applies to a single send.
    if (S_ISSOCK(st.st_mode)) {
        way_ = Way::Socket;
        return;
    }
    // O_NONBLOCK on standard output itself would reach every program that
    // shares it; a descriptor of our own has it alone.
    const int own = ::open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own >= 0) {
        fd_ = own;
        way_ = Way::OwnFile;
    } else {
        way_ = Way::SmallPieces;
    }
}

StandardOutput::~StandardOutput() {
    // In the other ways fd_ is standard output itself, which stays open.
    if (way_ == Way::OwnFile)
        ::close(fd_);
}

void StandardOutput::Write(std::string_view bytes) {
    int error = 0;
    switch (way_) {
    case Way::Plain:
        error = WriteFully(fd_, bytes);
        break;
    case Way::OwnFile:
        error = WriteFully(fd_, bytes, nullptr, [this] { WaitForFile(fd_, POLLOUT); });
        break;
    case Way::Socket:
        // A send may take only part of the bytes; the rest goes round again, and a wait comes only
        // after EAGAIN.
        while (!bytes.empty()) {
            const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT);
            if (sent >= 0) {
                bytes.remove_prefix(static_cast<std::size_t>(sent));
            } else if (errno == EAGAIN) {
                WaitForFile(fd_, POLLOUT);
            } else if (errno != EINTR) {
                error = errno;
                // Leaves the while loop, not just the switch case; the error is thrown at the end.
                break;
            }
        }
        break;
    case Way::SmallPieces:
        // Once poll() says there is room, a pipe takes PIPE_BUF bytes at once.
        while (!bytes.empty() && error == 0) {
            WaitForFile(fd_, POLLOUT);
            // This descriptor may block, so no write may exceed the room poll() vouches for. With
            // a PIPE_BUF of 4096, 10000 bytes go as 4096, 4096 and 1808, each after its own wait.
            const std::string_view piece = bytes.substr(0, PIPE_BUF);
            error = WriteFully(fd_, piece);
            bytes.remove_prefix(piece.size());
        }
        break;
    }
    if (error != 0)
        throw FileError("Stream write error", kStandardOutputName, error);
}

} // namespace tarvolin
