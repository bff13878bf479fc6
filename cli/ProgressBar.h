// A progress bar on standard error for long runs over large files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tarvolin {

class ProgressBar {
public:
    // A bar only when standard error is a terminal and the input (the file at
    // path, or standard input when path is empty) is a regular file of over
    // 50 MB; otherwise null, so pipes and logs stay clean.
    static std::unique_ptr<ProgressBar> ForInput(const std::string& path);

    explicit ProgressBar(std::uint64_t totalBytes) : total_(totalBytes) {}

    void Show(std::uint64_t doneBytes);
    void Finish();

private:
    std::uint64_t total_;
    int shownPercent_ = -1;
};

} // namespace tarvolin
