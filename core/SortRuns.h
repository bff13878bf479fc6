// Where the sort puts lines beyond its memory budget: it sorts what it holds
// into a run, hands the run to a holder, and at the end merges every run with
// the lines still in memory. A holder only keeps runs and gives them back as
// they were; the order and the merge are the sort's. The command line keeps
// them in temporary files.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace tarvolin {

// One line of a sorted run.
struct SortItem {
    // What the sort compares (memcmp); empty where it compares the line itself.
    std::string_view key;
    // The line's place in the input: larger for later lines, equal for none.
    std::uint64_t sequence = 0;
    std::string_view line;
    std::uint8_t tag = 0; // the caller's value that travels with the line
};

class SortRunReader {
public:
    virtual ~SortRunReader() = default;
    // The run's next item, false after its last. The item's texts stay valid
    // until the next call.
    virtual bool Next(SortItem& item) = 0;
};

class SortRunHolder {
public:
    virtual ~SortRunHolder() = default;
    // A new run, whose items come in order through Add until EndRun.
    virtual void BeginRun() = 0;
    virtual void Add(const SortItem& item) = 0;
    virtual void EndRun() = 0;
    // After the last run: one reader for each run, in the order the runs
    // came; all are read at once, a little of each at a time.
    virtual std::vector<std::unique_ptr<SortRunReader>> ReadRuns() = 0;
};

} // namespace tarvolin
