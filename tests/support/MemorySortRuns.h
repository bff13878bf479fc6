// Sorted runs kept in memory, for tests of the sort beyond its budget: the
// same interface the command line fills with temporary files.
#pragma once

#include "SortRuns.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvolin {

class MemorySortRuns : public SortRunHolder {
public:
    struct Stored {
        std::string key;
        std::uint64_t sequence;
        std::string line;
        std::uint8_t tag;
    };

    void BeginRun() override { runs.emplace_back(); }
    void Add(const SortItem& item) override {
        runs.back().push_back(
            {std::string(item.key), item.sequence, std::string(item.line), item.tag});
    }
    void EndRun() override {}
    std::vector<std::unique_ptr<SortRunReader>> ReadRuns() override {
        std::vector<std::unique_ptr<SortRunReader>> readers;
        for (const auto& run : runs)
            readers.push_back(std::make_unique<Reader>(run));
        return readers;
    }

    std::vector<std::vector<Stored>> runs;

private:
    class Reader : public SortRunReader {
    public:
        explicit Reader(const std::vector<Stored>& run) : run_(run) {}
        bool Next(SortItem& item) override {
            if (next_ == run_.size())
                return false;
            const Stored& stored = run_[next_++];
            item = {stored.key, stored.sequence, stored.line, stored.tag};
            return true;
        }

    private:
        const std::vector<Stored>& run_;
        std::size_t next_ = 0;
    };
};

} // namespace tarvolin
