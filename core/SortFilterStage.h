// The second stage of the engine as one object: lines go in, in input order,
// and come out of its sink, substituted, filtered, without duplicates, sorted
// and reversed as the options say. Substitute and keep/drop work line by line,
// and so does unique first when no count, sort or reverse follows (until its
// distinct lines outgrow a budget): such lines reach the sink at once. Every
// other step holds lines until Finish.
#pragma once

#include "LinePattern.h"
#include "RunProgress.h"
#include "SortFilter.h"
#include "SortRuns.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>

namespace tarvolin {

// The stage's patterns, compiled once for every stage object made with them
// (the window's preview makes one for each change of the options).
struct StagePatterns {
    // Throws PatternError for the first pattern or replacement, in stage
    // order, that does not compile.
    explicit StagePatterns(const TSortFilterOptions& options);

    std::shared_ptr<const CompiledPattern> substitute;
    Replacement replacement;
    std::shared_ptr<const CompiledPattern> keep;
    std::shared_ptr<const CompiledPattern> drop;
};

// Receives the stage's lines in their final order, each with its tag.
using StageSink = std::function<void(std::string_view line, std::uint8_t tag)>;

class SortFilterStage {
public:
    // patterns: made from these options (null: compiled here). Throws
    // PatternError and CollationError before any line, for patterns compiled
    // here and for the collation. Held lines and tables take their memory
    // from memory, from this thread and, on a large run where two cores may
    // be used, from threads of the stage's own at the same time: the default
    // resource is safe for that.
    SortFilterStage(const TSortFilterOptions& options, StageSink sink,
                    std::pmr::memory_resource* memory = std::pmr::get_default_resource(),
                    std::shared_ptr<const StagePatterns> patterns = nullptr);
    ~SortFilterStage();
    SortFilterStage(const SortFilterStage&) = delete;
    SortFilterStage& operator=(const SortFilterStage&) = delete;

    // Once the lines held for the sort or the reverse, or the distinct lines
    // of the duplicates step, take more than budget bytes (half each where
    // both hold lines at once), they go as a sorted run to a holder made by
    // makeHolder (one for each kind of run, when it is first needed); Finish
    // merges the runs back. The output and the counts are the same as
    // without a budget. Call before the first Add. The holders' own buffers
    // are beyond the budget.
    void SpillTo(SortRunHolders makeHolder, std::size_t budget);

    // The next line, its 1-based number in the input (for the message of a
    // pattern's match limit) and the caller's tag, which stays with it
    // through every step (its line break kind, say). Throws MatchLimitError
    // for a line on which a pattern needs too much work.
    void Add(std::string_view line, std::uint64_t lineNumber, std::uint8_t tag = 0);

    // Lines with their numbers, each with its tag (0 where tags is empty):
    // the same as Add on each in turn, but quicker where the duplicates step
    // looks lines up, as it asks for their places together.
    void AddBatch(std::span<const std::string_view> lines,
                  std::span<const std::uint64_t> lineNumbers,
                  std::span<const std::uint8_t> tags = {});

    // Hands every held line to the sink. Call once, after the last Add; the
    // counts are complete after it. With a progress, ends with RunCancelled
    // when a cancel is asked for (the sink may have had some lines then).
    void Finish(RunProgress* progress = nullptr);

    const TSortFilterCounts& Counts() const;
    // Bytes held now for duplicates, the sort and the reverse.
    std::size_t MemoryUsed() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tarvolin
