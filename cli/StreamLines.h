// Runs the pipeline over a stream of any length, a batch of lines at a time.
#pragma once

#include "Pipeline.h"

#include <functional>
#include <string_view>

namespace tarvolin {

class ProgressBar;

// Fills up to size bytes of buffer; 0 only at the end of the input.
using ByteSource = std::function<std::size_t(char* buffer, std::size_t size)>;
// Receives the output in large pieces.
using ByteSink = std::function<void(std::string_view)>;

// Reads source to its end, splits it into lines as the window loads a file, and
// hands every remaining line followed by lineEnd to sink. Memory stays at a
// small batch of lines (or the longest line) plus the lines the duplicate
// filter has kept.
void StreamLines(const ByteSource& source, const TProcessOptions& options, std::string_view lineEnd,
                 const ByteSink& sink, ProgressBar* progress);

} // namespace tarvolin
