// Where the sort and filter stage puts lines beyond its memory budget: it
// sorts what it holds into a run, hands the run to a holder, and at the end
// merges every run with the lines still in memory. The sort keeps its lines
// so, and the duplicates step its distinct lines (sorted by the text it
// compares, with their counts) and then the lines it keeps (by their place).
// A holder only keeps runs and gives them back as they were; the order, the
// merge and how many runs are merged at once are the stage's. The command
// line keeps them in temporary files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
    // For the duplicates step: the occurrences the item stands for; 0 in the
    // sort's runs.
    std::uint64_t count = 0;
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

    // How many runs may be read at the same time. More are merged in groups
    // of at most this many, a group at a time, into new runs of the same
    // holder, until few enough are left for the last merge.
    virtual std::size_t MaxReaders() const = 0;

    // One reader for each run ended since the last call, in the order the
    // runs came. The holder keeps those runs no longer: their room goes once
    // their readers are gone, and runs begun afterwards are new ones. Of the
    // readers, only up to MaxReaders() are read at the same time; the others
    // have not begun or are done, and should hold no buffer then.
    virtual std::vector<std::unique_ptr<SortRunReader>> TakeRuns() = 0;
};

// Makes an empty holder, once for each kind of run the stage writes: the
// sort's, the duplicates' distinct lines and their kept lines.
using SortRunHolders = std::function<std::unique_ptr<SortRunHolder>()>;

} // namespace tarvolin
