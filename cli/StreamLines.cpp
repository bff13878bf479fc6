#include "StreamLines.h"

#include "LineText.h"
#include "ProgressBar.h"

#include <memory>
#include <string>

namespace tarvolin {

namespace {
constexpr std::size_t kChunkBytes = 1 << 20;
} // namespace

void StreamLines(const ByteSource& source, const TProcessOptions& options, std::string_view lineEnd,
                 const ByteSink& sink, ProgressBar* progress) {
    LineEngine engine(options);
    LineSplitter splitter;
    std::string line;
    std::string output;
    output.reserve(kChunkBytes + kChunkBytes / 4);

    const auto onLine = [&](std::string_view text) {
        line.assign(text);
        if (!engine.Process(line))
            return;
        output.append(line);
        output.append(lineEnd);
        if (output.size() >= kChunkBytes) {
            sink(output);
            output.clear();
        }
    };

    const auto chunk = std::make_unique_for_overwrite<char[]>(kChunkBytes);
    std::uint64_t done = 0;
    while (const std::size_t got = source(chunk.get(), kChunkBytes)) {
        splitter.Feed(std::string_view(chunk.get(), got), onLine);
        done += got;
        if (progress)
            progress->Show(done);
    }
    splitter.Finish(onLine);
    if (!output.empty())
        sink(output);
    if (progress)
        progress->Finish();
}

} // namespace tarvolin
