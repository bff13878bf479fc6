/*
 * Decides from the input's file status and the terminals whether a run gets a bar, then redraws
 * that bar over itself whenever the whole percentage changes.
 */
#include "ProgressBar.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace tarvolin {

namespace {
constexpr std::uint64_t kMinimumBytes = 50'000'000;
constexpr int kBarWidth = 40;
} // namespace

std::unique_ptr<ProgressBar> ProgressBar::ForInput(const std::string& path, ProgressMode mode,
                                                   bool linesToStandardOutput) {
    if (mode == ProgressMode::Never ||
        (mode == ProgressMode::Auto &&
         (!isatty(STDERR_FILENO) || (linesToStandardOutput && isatty(STDOUT_FILENO)))))
        return nullptr;
    struct stat status {};
    if ((path.empty() ? fstat(STDIN_FILENO, &status) : stat(path.c_str(), &status)) != 0 ||
        !S_ISREG(status.st_mode) ||
        (mode == ProgressMode::Auto && static_cast<std::uint64_t>(status.st_size) <= kMinimumBytes))
        return nullptr;
    return std::make_unique<ProgressBar>(static_cast<std::uint64_t>(status.st_size));
}

// With total_ 0 any doneBytes counts as 100 percent, so the division never meets a zero divisor.
void ProgressBar::Show(std::uint64_t doneBytes) {
    // The file may grow while it is read; the bar stops at its end.
    const int percent = doneBytes >= total_ ? 100 : static_cast<int>(doneBytes * 100 / total_);
    if (percent == shownPercent_)
        return;
    shownPercent_ = percent;
    // Rounded down: 99 percent fills 39 of the 40 places, so the last one fills only at 100.
    const int filled = percent * kBarWidth / 100;
    const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                            std::string(static_cast<std::size_t>(kBarWidth - filled), '.');
    std::fprintf(stderr, "\r[%s] %3d%%", bar.c_str(), percent);
    std::fflush(stderr);
}

void ProgressBar::Finish() {
    // Shows 100 percent even if fewer bytes were reported; nothing is redrawn if it already stands
    // there.
    Show(total_);
    std::fputc('\n', stderr);
}

} // namespace tarvolin
