// RunPipeline over the benchmark lists: each operation alone, then all seven,
// in each text mode. The arguments name the mode (0 single-byte, 1 UTF-8) and
// the list (0 the benchmark list, 1 the mixed scripts); the two modes of a
// list run one after the other, so that both meet the same state of the heap.
#include "BenchData.h"
#include "Pipeline.h"

#include <benchmark/benchmark.h>

namespace tarvolin {
namespace {

const TLineList& Lines(std::int64_t list) {
    static const TLineList standard = MakeBenchLines();
    static const TLineList mixed = MakeBenchLines(kBenchLineCount, BenchList::MixedScripts);
    return list == 0 ? standard : mixed;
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

void RunOnce(benchmark::State& state, TProcessOptions options, std::int64_t mode,
             std::int64_t list) {
    options.textMode = mode == 0 ? TextMode::SingleByte : TextMode::Utf8;
    const TLineList& lines = Lines(list);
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
    RunOnce(state, OptionsFor(static_cast<int>(state.range(2))), state.range(0), state.range(1));
}

void BM_AllSeven(benchmark::State& state) {
    RunOnce(state, OptionsFor(-1), state.range(0), state.range(1));
}

void BM_AllFilters(benchmark::State& state) {
    auto options = OptionsFor(okLineFilters);
    options.keepAlphaNumeric = true;
    RunOnce(state, options, state.range(0), state.range(1));
}

// The longest a line takes to replace within the budget: 'ba' -> 'ab' moves
// each of 32,768 'a's before 32,768 'b's, 2^30 steps on a line of 64 KiB.
void BM_ReplaceOneLineAtTheBudget(benchmark::State& state) {
    const std::string line =
        std::string(kReplaceExactLength / 2, 'b') + std::string(kReplaceExactLength / 2, 'a');
    for (auto _ : state)
        benchmark::DoNotOptimize(ReplaceUntilAbsent(line, "ba", "ab"));
}

BENCHMARK(BM_ReplaceOneLineAtTheBudget)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Operation)
    ->ArgNames({"utf8", "list", "kind"})
    ->ArgsProduct({{0, 1}, {0, 1}, benchmark::CreateDenseRange(okAffix, okConvertCase, 1)})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllFilters)
    ->ArgNames({"utf8", "list"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllSeven)
    ->ArgNames({"utf8", "list"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tarvolin

BENCHMARK_MAIN();
