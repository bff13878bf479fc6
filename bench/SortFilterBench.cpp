// The sort and filter stage over the benchmark list: each sort kind, unique
// first, count and keep-matching with a simple pattern, in UTF-8 mode (the
// list's bytes above 127 are malformed there) and for the text sort also in
// single-byte mode. Lines go in as the command line hands them over and come
// out appended to one text; the time is the stage's alone, without reading
// or splitting. held_MB is what the stage held before Finish. The stage's
// memory is the command line's: huge pages where the system gives them.
#include "BenchData.h"
#include "HugePages.h"
#include "SortFilterStage.h"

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

void RunStage(benchmark::State& state, TSortFilterOptions options) {
    const TLineList& lines = Lines();
    std::string output;
    output.reserve(ByteCount(lines) * 2);
    std::size_t held = 0;
    std::uint64_t out = 0;
    HugePageMemory memory;
    for (auto _ : state) {
        output.clear();
        SortFilterStage stage(
            options,
            [&](std::string_view line, std::uint8_t) {
                output.append(line);
                output += '\n';
            },
            &memory);
        // In batches, as the command line hands its lines over.
        constexpr std::size_t kBatch = 256;
        std::vector<std::uint64_t> numbers(lines.size());
        for (std::size_t i = 0; i < numbers.size(); ++i)
            numbers[i] = i + 1;
        const std::vector<std::string_view> views(lines.begin(), lines.end());
        for (std::size_t at = 0; at < lines.size(); at += kBatch) {
            const std::size_t n = std::min(kBatch, lines.size() - at);
            stage.AddBatch(std::span(views).subspan(at, n), std::span(numbers).subspan(at, n));
        }
        held = stage.MemoryUsed();
        stage.Finish();
        out = stage.Counts().linesOut;
        benchmark::DoNotOptimize(output.data());
    }
    state.counters["lines_out"] = static_cast<double>(out);
    state.counters["held_MB"] = static_cast<double>(held) / 1e6;
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines.size()),
                                                   benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ByteCount(lines)));
}

TSortFilterOptions Options(TextMode mode = TextMode::Utf8) {
    TSortFilterOptions options;
    options.textMode = mode;
    return options;
}

void BM_Sort(benchmark::State& state) {
    TSortFilterOptions options =
        Options(state.range(1) == 0 ? TextMode::SingleByte : TextMode::Utf8);
    options.sort = static_cast<TSortKind>(state.range(0));
    options.collation = "en";
    options.seed = 1;
    RunStage(state, options);
}

void BM_UniqueFirst(benchmark::State& state) {
    TSortFilterOptions options = Options();
    options.unique = TUniqueKind::First;
    RunStage(state, options);
}

void BM_Count(benchmark::State& state) {
    TSortFilterOptions options = Options();
    options.count = true;
    RunStage(state, options);
}

void BM_KeepMatching(benchmark::State& state) {
    TSortFilterOptions options = Options();
    options.keepMatching = "@mail";
    RunStage(state, options);
}

void BM_SortTextReversed(benchmark::State& state) {
    TSortFilterOptions options = Options();
    options.sort = TSortKind::Text;
    options.reverse = true;
    RunStage(state, options);
}

constexpr int kText = static_cast<int>(TSortKind::Text);
constexpr int kRandom = static_cast<int>(TSortKind::Random);

BENCHMARK(BM_Sort)
    ->ArgNames({"kind", "utf8"})
    ->Args({kText, 0})
    ->ArgsProduct({benchmark::CreateDenseRange(kText, kRandom, 1), {1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SortTextReversed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UniqueFirst)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Count)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KeepMatching)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace tarvolin

BENCHMARK_MAIN();
