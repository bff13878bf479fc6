// What the tests of each kind of spill share: a temporary folder of the
// test's own, the files the process holds open, and the ways the temporary
// files can fail as rows (a folder that is missing, where the lines need a
// file and where they fit and need none, and a disk that fills up).
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include <sys/resource.h>

namespace tarvolin {

// A new folder made from pattern (ending in XXXXXX) is TMPDIR while it lives.
class PrivateTmpdir {
public:
    explicit PrivateTmpdir(std::string pattern) {
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make " + pattern);
        folder_ = pattern;
        if (const char* was = std::getenv("TMPDIR"))
            saved_ = was;
        ::setenv("TMPDIR", pattern.c_str(), 1);
    }
    ~PrivateTmpdir() {
        if (saved_)
            ::setenv("TMPDIR", saved_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        std::error_code ignored; // a test's leftovers must not hide its result
        std::filesystem::remove_all(folder_, ignored);
    }
    PrivateTmpdir(const PrivateTmpdir&) = delete;
    PrivateTmpdir& operator=(const PrivateTmpdir&) = delete;

    bool Empty() const { return std::filesystem::is_empty(folder_); }

private:
    std::filesystem::path folder_;
    std::optional<std::string> saved_;
};

inline std::size_t OpenFileCount() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

struct SpillFailureCase {
    const char* name;
    std::string tmpdir;
    std::size_t budget;
    std::string message; // empty: the lines fit, no file is needed
};

inline void PrintTo(const SpillFailureCase& c, std::ostream* out) {
    *out << c.name;
}

// The rows for a spill whose lines need files under tinyBudget and fit in ampleBudget.
inline auto SpillFailureCases(std::size_t tinyBudget, std::size_t ampleBudget) {
    return testing::Values(
        SpillFailureCase{"MissingFolder", "/tmp/tarvolin-no-such-folder", tinyBudget,
                         "Cannot create a temporary file in "
                         "\"/tmp/tarvolin-no-such-folder\". No such file or directory"},
        SpillFailureCase{"MissingFolderNotNeeded", "/tmp/tarvolin-no-such-folder", ampleBudget, ""},
        // the file size limit stands for a full disk
        SpillFailureCase{"FullDisk", "/tmp", tinyBudget,
                         "Temporary file write error. File too large"});
}

inline std::string SpillFailureName(const testing::TestParamInfo<SpillFailureCase>& info) {
    return info.param.name;
}

// For the child process that meets the case: temporary files go to its folder,
// and none may grow beyond fileBytes.
inline void MeetSpillFailure(const SpillFailureCase& c, rlim_t fileBytes) {
    ::setenv("TMPDIR", c.tmpdir.c_str(), 1);
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{fileBytes, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

} // namespace tarvolin
