// What a run did, in words: the lines in, the lines each active step changed
// or removed, the lines out and the time. The command line writes it after a
// run (--stats) and the window shows it on the result panel.
#pragma once

#include "Pipeline.h"

#include <string>

namespace tarvolin {

enum class TReportStyle {
    CommandLine, // "replace changed: 999", plain numbers, a line break after each line
    Window,      // "Search and replace: 999 changed", thousands grouped, the panels' captions
};

// The sort and filter stage's lines come after the operations', when a step
// of it is on.
std::string RunReport(const TProcessOptions& options, const TRunCounts& counts, double seconds,
                      TReportStyle style);

// A line for each active step of the sort and filter stage, in stage order,
// each followed by a line break: SortFilterStatsLines for the command line,
// "Sort: 1,000 sorted" and the like for the window.
std::string SortFilterReport(const TSortFilterOptions& options, const TSortFilterCounts& counts,
                             TReportStyle style);

} // namespace tarvolin
