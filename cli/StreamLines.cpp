#include "StreamLines.h"

#include "LineText.h"
#include "ProgressBar.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace tarvolin {

namespace {
constexpr std::size_t kChunkBytes = 1 << 20;
} // namespace

void StreamLines(int inputFd, const TProcessOptions& options, std::string_view lineEnd,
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
    for (;;) {
        const ssize_t got = read(inputFd, chunk.get(), kChunkBytes);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error(std::string("Read error. ") + std::strerror(errno));
        }
        if (got == 0)
            break;
        splitter.Feed(std::string_view(chunk.get(), static_cast<std::size_t>(got)), onLine);
        done += static_cast<std::uint64_t>(got);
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
