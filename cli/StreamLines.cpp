#include "StreamLines.h"

#include "HugePageMemory.h"
#include "LineText.h"
#include "ProgressBar.h"

#include <memory_resource>
#include <span>
#include <string>
#include <vector>

namespace tarvolin {

namespace {
// Input is read, and output written, in pieces of about a huge page each,
// taken from memory that offers huge pages: a page fault per 4 KiB would cost
// more than the copying.
constexpr std::size_t kChunkBytes = 2 << 20;
constexpr std::size_t kOutputBytes = 1 << 20;
// A batch goes to the engine when it holds this many lines or bytes, whichever
// comes first, and a line's buffer stays for the next line only up to a size:
// memory stays bounded by the longest line, not by a batch of them.
constexpr std::size_t kBatchLines = 256;
constexpr std::size_t kBatchBytes = 256 << 10;
constexpr std::size_t kReusedCapacity = 64 << 10;
} // namespace

void StreamLines(const ByteSource& source, const TProcessOptions& options, std::string_view lineEnd,
                 const ByteSink& sink, ProgressBar* progress) {
    HugePageMemory memory;
    LineEngine engine(options, &memory);
    LineSplitter splitter;
    // The lines go to the engine in batches; their strings are reused.
    std::vector<std::string> batch(kBatchLines);
    std::size_t filled = 0;
    std::size_t filledBytes = 0;
    std::pmr::string output(&memory);
    output.reserve(kChunkBytes);

    const auto flushBatch = [&] {
        const auto lines = std::span(batch).first(filled);
        for (const std::string& line : lines.first(engine.ProcessBatch(lines))) {
            output.append(line);
            output.append(lineEnd);
        }
        for (std::string& line : lines)
            if (line.capacity() > kReusedCapacity)
                std::string().swap(line);
        filled = 0;
        filledBytes = 0;
        if (output.size() >= kOutputBytes) {
            sink(output);
            output.clear();
        }
    };
    const auto onLine = [&](std::string_view text) {
        batch[filled++].assign(text);
        filledBytes += text.size();
        if (filled == kBatchLines || filledBytes >= kBatchBytes)
            flushBatch();
    };

    std::pmr::vector<char> chunk(kChunkBytes, &memory);
    std::uint64_t done = 0;
    while (const std::size_t got = source(chunk.data(), chunk.size())) {
        splitter.Feed(std::string_view(chunk.data(), got), onLine);
        done += got;
        if (progress)
            progress->Show(done);
    }
    splitter.Finish(onLine);
    flushBatch();
    if (!output.empty())
        sink(output);
    if (progress)
        progress->Finish();
}

} // namespace tarvolin
