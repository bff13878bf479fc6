// A progress bar on standard error for long runs over large files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tarvolin {

// --progress, --no-progress or neither.
enum class ProgressMode { Auto, Always, Never };

class ProgressBar {
public:
    // A bar for an input of known size (the file at path, or standard input
    // when path is empty, a regular file either way), else null. Auto draws
    // one only for a file of over 50 MB, when standard error is a terminal and
    // the lines do not go to a terminal (linesToStandardOutput: they go to
    // standard output), so that pipes and logs stay clean and the bar never
    // runs through the lines; Always draws one for any such input, Never none.
    static std::unique_ptr<ProgressBar> ForInput(const std::string& path,
                                                 ProgressMode mode = ProgressMode::Auto,
                                                 bool linesToStandardOutput = true);

    explicit ProgressBar(std::uint64_t totalBytes) : total_(totalBytes) {}

    void Show(std::uint64_t doneBytes);
    void Finish();

private:
    std::uint64_t total_;
    int shownPercent_ = -1;
};

} // namespace tarvolin
