// Sorted runs kept in memory, for tests of the stage beyond its budget: the
// same interface the command line fills with temporary files. Every holder a
// maker makes reports to one log, which the test keeps.
#pragma once

#include "SortRuns.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvolin {

struct MemorySortRunsLog {
    std::size_t holders = 0;
    std::size_t runs = 0; // ended, in all holders
    // The most readers of one holder read at the same time.
    std::size_t mostRead = 0;
    // Whether a reader was asked for more after its end, or read while
    // another reader of the holder was past MaxReaders.
    bool misuse = false;
};

class MemorySortRuns : public SortRunHolder {
public:
    struct Stored {
        std::string key;
        std::uint64_t sequence;
        std::string line;
        std::uint8_t tag;
        std::uint64_t count;
    };

    explicit MemorySortRuns(MemorySortRunsLog& log, std::size_t maxReaders = SIZE_MAX)
        : log_(log), maxReaders_(maxReaders) {
        ++log_.holders;
    }

    // Holders for a stage that all report to log.
    static SortRunHolders Maker(MemorySortRunsLog& log, std::size_t maxReaders = SIZE_MAX) {
        return [&log, maxReaders] { return std::make_unique<MemorySortRuns>(log, maxReaders); };
    }

    void BeginRun() override {
        if (open_)
            throw std::logic_error("BeginRun within a run");
        open_ = true;
        runs_.emplace_back();
    }
    void Add(const SortItem& item) override {
        if (!open_)
            throw std::logic_error("Add outside a run");
        runs_.back().push_back(
            {std::string(item.key), item.sequence, std::string(item.line), item.tag, item.count});
    }
    void EndRun() override {
        open_ = false;
        ++log_.runs;
    }
    std::size_t MaxReaders() const override { return maxReaders_; }
    std::vector<std::unique_ptr<SortRunReader>> TakeRuns() override {
        if (open_)
            throw std::logic_error("TakeRuns within a run");
        std::vector<std::unique_ptr<SortRunReader>> readers;
        for (; taken_ < runs_.size(); ++taken_)
            readers.push_back(std::make_unique<Reader>(*this, runs_[taken_]));
        return readers;
    }

private:
    class Reader : public SortRunReader {
    public:
        Reader(MemorySortRuns& holder, const std::vector<Stored>& run)
            : holder_(holder), run_(run) {}
        ~Reader() override {
            if (next_ > 0 && !ended_)
                --holder_.reading_;
        }
        bool Next(SortItem& item) override {
            if (ended_) {
                holder_.log_.misuse = true;
                return false;
            }
            if (next_ == 0) {
                ++holder_.reading_;
                holder_.log_.mostRead = std::max(holder_.log_.mostRead, holder_.reading_);
                if (holder_.reading_ > holder_.maxReaders_)
                    holder_.log_.misuse = true;
            }
            if (next_ == run_.size()) {
                ended_ = true;
                --holder_.reading_;
                return false;
            }
            const Stored& stored = run_[next_++];
            item = {stored.key, stored.sequence, stored.line, stored.tag, stored.count};
            return true;
        }

    private:
        MemorySortRuns& holder_;
        const std::vector<Stored>& run_;
        std::size_t next_ = 0;
        bool ended_ = false;
    };

    MemorySortRunsLog& log_;
    std::size_t maxReaders_;
    std::deque<std::vector<Stored>> runs_; // a deque: readers keep their runs' places
    std::size_t taken_ = 0;
    std::size_t reading_ = 0;
    bool open_ = false;
};

} // namespace tarvolin
