// The sort and filter stage's sorted runs in temporary files: runs written
// together lie in one file, each a region of it, so that a few files hold any
// number of runs; the stage merges them, reading each through a small buffer.
#pragma once

#include "SortRuns.h"
#include "TempFile.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tarvolin {

class SpilledSortRuns : public SortRunHolder {
public:
    static constexpr std::size_t kMaxReaders = 32;

    // memoryBudget: what the buffers may take, the one runs are written
    // through and one for each of the runs read at once. The files go to
    // TempFolder(), made when the first run begins. checkStop is called every
    // few thousand items written or read and may throw to end the run; the
    // files go all the same.
    explicit SpilledSortRuns(std::size_t memoryBudget, std::function<void()> checkStop = {});
    ~SpilledSortRuns() override;
    SpilledSortRuns(const SpilledSortRuns&) = delete;
    SpilledSortRuns& operator=(const SpilledSortRuns&) = delete;

    // Throw FileError, with the system's reason, when a file cannot be made
    // or written.
    void BeginRun() override;
    void Add(const SortItem& item) override;
    void EndRun() override;
    std::size_t MaxReaders() const override { return kMaxReaders; }
    // The runs that follow go to a new file; the file of the runs taken
    // stays open until every reader of it is done or gone. The readers throw
    // FileError as Add does.
    std::vector<std::unique_ptr<SortRunReader>> TakeRuns() override;

    // Runs ended so far.
    std::uint64_t RunsWritten() const { return runsWritten_; }

    // The stop check the holder shares with its readers.
    class Steps;

private:
    std::size_t writeBuffer_;
    std::size_t readBuffer_;
    std::shared_ptr<Steps> steps_;
    std::shared_ptr<TempFile> file_; // where runs go now
    std::vector<FileRegion> runs_;   // ended, not taken
    std::uint64_t begin_ = 0;        // of the run being written
    bool open_ = false;
    std::uint64_t runsWritten_ = 0;
    std::string header_;
};

} // namespace tarvolin
