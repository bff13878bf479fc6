// The benchmark list: 1,000,000 varied lines, the same on every run.
#pragma once

#include "LineRoutines.h"

#include <cstddef>

namespace tarvolin {

inline constexpr std::size_t kBenchLineCount = 1'000'000;

enum class BenchList {
    // Mostly ASCII, with Windows-1252 bytes above 127 (malformed bytes in UTF-8).
    Standard,
    // Well-formed UTF-8; about half the lines hold accented Latin, Cyrillic,
    // Greek, CJK or emoji.
    MixedScripts,
};

// Addresses, key/value pairs, paths, blank and white-space lines, duplicates
// and other characters, from a fixed seed.
TLineList MakeBenchLines(std::size_t count = kBenchLineCount, BenchList list = BenchList::Standard);

} // namespace tarvolin
