// The duplicate filter over temporary files on the benchmark list, against
// DistinctLines in memory. The argument is the memory budget in MiB: a budget
// larger than the list's distinct lines runs in memory, a small one spills
// many runs and merges them in passes.
#include "BenchData.h"
#include "DistinctLines.h"
#include "SpilledDuplicates.h"

#include <benchmark/benchmark.h>

namespace tarvolin {
namespace {

const TLineList& Lines() {
    static const TLineList lines = MakeBenchLines();
    return lines;
}

std::size_t ByteCount(const TLineList& lines) {
    std::size_t bytes = 0;
    for (const auto& line : lines)
        bytes += line.size() + 1;
    return bytes;
}

void BM_SpilledDuplicates(benchmark::State& state) {
    const TLineList& lines = Lines();
    const std::size_t budget = static_cast<std::size_t>(state.range(0)) << 20;
    std::uint64_t kept = 0;
    std::uint64_t spills = 0;
    for (auto _ : state) {
        SpilledDuplicates filter(budget);
        for (const auto& line : lines)
            filter.Add(line, 0);
        kept = 0;
        filter.Finish([&](std::string_view, std::uint8_t) { ++kept; });
        spills = filter.Spills();
    }
    state.counters["kept_lines"] = static_cast<double>(kept);
    state.counters["runs"] = static_cast<double>(spills);
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines.size()),
                                                   benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ByteCount(lines)));
}
BENCHMARK(BM_SpilledDuplicates)->Arg(1024)->Arg(16)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DistinctLinesInMemory(benchmark::State& state) {
    const TLineList& lines = Lines();
    std::uint64_t kept = 0;
    for (auto _ : state) {
        DistinctLines set;
        for (const auto& line : lines)
            set.Insert(line);
        kept = set.Size();
    }
    state.counters["kept_lines"] = static_cast<double>(kept);
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines.size()),
                                                   benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ByteCount(lines)));
}
BENCHMARK(BM_DistinctLinesInMemory)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tarvolin

BENCHMARK_MAIN();
