// The duplicate filter for a stream whose distinct lines outgrow the memory:
// lines gather in a bounded buffer that, when full, goes to temporary files as
// a sorted run; at the end the runs are merged to find each line's first
// occurrence, and the lines are handed back in input order.
#pragma once

#include "DistinctLines.h"
#include "Pipeline.h"
#include "TempFile.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace tarvolin {

// Lines come in input order; Finish hands back the first occurrence of each,
// in input order. A batch weeds out its own duplicates as they come, so lines
// that repeat close together never reach the disk. At most three temporary
// files are open at any time, however many runs there are.
class SpilledDuplicates : public HeldLines {
public:
    // memoryBudget: the bytes this object may use for its buffers; beyond it
    // come only a few small fixed ones (file and merge buffers) and a single
    // line larger than the budget. Temporary files go to TempFolder(), made
    // when the lines first outgrow the budget. checkStop is called between
    // pieces of the long work (a spill, every few thousand lines of a merge)
    // and may throw to end it; the temporary files go all the same.
    explicit SpilledDuplicates(std::size_t memoryBudget, std::function<void()> checkStop = {});
    ~SpilledDuplicates() override;
    SpilledDuplicates(const SpilledDuplicates&) = delete;
    SpilledDuplicates& operator=(const SpilledDuplicates&) = delete;

    // tag is carried along unchanged (the caller's line break kind). Throws
    // FileError when a temporary file fails, std::length_error for a line of
    // 4 GiB or more.
    void Add(std::string_view line, std::uint8_t tag);
    void Hold(std::string_view line, std::uint8_t tag) override { Add(line, tag); }

    // Calls onKept(line, tag) for each first occurrence among the added lines,
    // in the order they were added. Call once, after the last Add.
    void
    Finish(const std::function<void(std::string_view line, std::uint8_t tag)>& onKept) override;

    std::uint64_t Added() const { return added_; }
    // Valid after Finish.
    std::uint64_t Removed() const override { return removed_; }
    // How often the buffer was written out as a sorted run; 0 when all lines
    // fitted and no temporary file was made.
    std::uint64_t Spills() const { return runs_.size(); }

private:
    bool Fits(std::size_t length) const;
    std::unique_ptr<TempFile> NewFile() const;
    void Spill();
    std::uint64_t
    MergeRuns(const std::function<void(std::string_view line, std::uint8_t tag)>& onKept);

    std::size_t budget_;
    std::function<void()> checkStop_;
    bool finished_ = false;
    std::uint64_t added_ = 0;
    std::uint64_t removed_ = 0;

    // The batch: the distinct lines since the last spill, in input order,
    // each with its tag; gone while the runs are merged.
    std::unique_ptr<DistinctLines> batch_;

    // Every line that was not a duplicate within its batch gets the next
    // number: its place in candidates_.
    std::uint64_t firstNumber_ = 0;
    std::unique_ptr<TempFile> candidates_; // [u32 length][u8 tag][bytes], in input order
    std::unique_ptr<TempFile> runFile_;    // sorted runs: [u32 length][u64 number][bytes]
    std::vector<FileRegion> runs_;
};

} // namespace tarvolin
