// The benchmark list: 1,000,000 varied lines, the same on every run.
#pragma once

#include "LineRoutines.h"

#include <cstddef>

namespace tarvolin {

inline constexpr std::size_t kBenchLineCount = 1'000'000;

// Addresses, key/value pairs, paths, blank and white-space lines, duplicates
// and bytes above 127, from a fixed seed.
TLineList MakeBenchLines(std::size_t count = kBenchLineCount);

} // namespace tarvolin
