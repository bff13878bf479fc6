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

std::string RunReport(const TProcessOptions& options, const TRunCounts& counts, double seconds,
                      TReportStyle style);

} // namespace tarvolin
