// How far a long run has come, and the user's wish to stop it. The run works
// on one thread while the window that shows it and takes the cancel is on
// another, so everything here may be called from either.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>

namespace tarvolin {

// Thrown by a run that was cancelled, at a point where it can be undone.
class RunCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "Run cancelled"; }
};

class RunProgress {
public:
    // A run of this many stages, each of which may declare its own amount of
    // work; the fraction done grows across them.
    explicit RunProgress(int stages = 1) : stages_(std::max(stages, 1)) {}

    // The next stage, of total units (bytes, say).
    void StartStage(std::uint64_t total) {
        const int stage = started_.load() + 1;
        done_ = 0;
        total_ = total;
        started_ = stage;
        Check();
    }
    // Throws RunCancelled once a cancel was asked for.
    void Advance(std::uint64_t units) {
        done_ += units;
        Check();
    }
    void Check() {
        if (listener_)
            listener_(*this);
        if (Cancelled())
            throw RunCancelled();
    }

    void Cancel() { cancelled_ = true; }
    bool Cancelled() const { return cancelled_; }
    // From 0 to 1.
    double Fraction() const {
        const int started = started_;
        if (started == 0)
            return 0;
        const std::uint64_t total = total_;
        const double inStage =
            total == 0 ? 1.0
                       : std::min(1.0, static_cast<double>(done_) / static_cast<double>(total));
        return std::min(1.0, (started - 1 + inStage) / stages_);
    }

    // Told how far the run has come each time it checks for a cancel, on the
    // thread that does the work, before the run starts; it may cancel there
    // (as the user would at that moment).
    void SetListener(std::function<void(RunProgress&)> listener) {
        listener_ = std::move(listener);
    }

private:
    const int stages_;
    std::atomic<int> started_{0};
    std::atomic<std::uint64_t> total_{0};
    std::atomic<std::uint64_t> done_{0};
    std::atomic<bool> cancelled_{false};
    std::function<void(RunProgress&)> listener_;
};

} // namespace tarvolin
