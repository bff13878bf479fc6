// Runs a piece of a test in a child process, so that limits it sets (file
// size, identity) stay there, and brings back the message of the FileError it
// threw.
#pragma once

#include "FileIO.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace tarvolin {

// The message of the FileError that action throws; empty when nothing was
// thrown. With asOrdinaryUser the child runs as nobody when the tests run as
// root, since root may read and write where a case must fail.
inline std::string MessageInChild(const std::function<void()>& action,
                                  bool asOrdinaryUser = false) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        if (asOrdinaryUser && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        std::string message;
        try {
            action();
        } catch (const FileError& e) {
            message = e.what();
        }
        const bool written = ::write(pipeFds[1], message.data(), message.size()) ==
                             static_cast<ssize_t>(message.size());
        ::_exit(written ? 0 : 3);
    }
    ::close(pipeFds[1]);
    std::string message;
    char chunk[256];
    for (ssize_t n; (n = ::read(pipeFds[0], chunk, sizeof chunk)) > 0;)
        message.append(chunk, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return message;
}

} // namespace tarvolin
