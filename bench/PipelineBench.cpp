// RunPipeline over the benchmark list: each operation alone, then all seven.
#include "BenchData.h"
#include "Pipeline.h"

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
        bytes += line.size() + 2; // as CR LF text
    return bytes;
}

TProcessOptions OptionsFor(int kind) {
    TProcessOptions o;
    o.affixText = "pre-";
    o.deleteCountText = "2";
    o.searchText = "lorem";
    o.replaceText = "ipsum";
    o.cutSeparatorText = "@";
    o.cutRemoveRight = true; // keep the text before the first separator
    o.dropText = "DELTA";
    o.keepAlphaNumeric = false;
    o.stripWhitespace = true;
    o.removeEmpty = true;
    o.removeDuplicates = true;
    o.caseTarget = ctFirstLetter;
    if (kind < 0)
        o.active.fill(true);
    else
        o.active[kind] = true;
    return o;
}

void RunOnce(benchmark::State& state, const TProcessOptions& options) {
    const TLineList& lines = Lines();
    std::size_t kept = 0;
    for (auto _ : state) {
        auto result = RunPipeline(lines, options);
        kept = result.lines.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["kept_lines"] = static_cast<double>(kept);
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines.size()),
                                                   benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ByteCount(lines)));
}

void BM_Operation(benchmark::State& state) {
    RunOnce(state, OptionsFor(static_cast<int>(state.range(0))));
}

void BM_AllSeven(benchmark::State& state) {
    RunOnce(state, OptionsFor(-1));
}

void BM_AllFilters(benchmark::State& state) {
    auto options = OptionsFor(okLineFilters);
    options.keepAlphaNumeric = true;
    RunOnce(state, options);
}

BENCHMARK(BM_Operation)
    ->ArgName("kind")
    ->DenseRange(okAffix, okConvertCase)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllFilters)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllSeven)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tarvolin

BENCHMARK_MAIN();
