// A batch of any number of lines through one engine, chunk by chunk, as a
// line stream takes them on one thread: the kept lines (and their tags) at
// the front, in order; returns how many.
#pragma once

#include "Pipeline.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <utility>

namespace tarvolin {

inline std::size_t ProcessBatch(LineEngine& engine, std::span<std::string> lines,
                                std::span<std::uint8_t> tags = {}) {
    std::size_t kept = 0;
    std::array<std::uint16_t, LineEngine::kChunkLines> staying;
    LineChunk chunk;
    for (std::size_t start = 0; start < lines.size(); start += LineEngine::kChunkLines) {
        const std::size_t size = std::min(LineEngine::kChunkLines, lines.size() - start);
        chunk.Clear();
        for (std::size_t i = 0; i < size; ++i)
            chunk.Add(lines[start + i], engine.RoomBefore(), engine.RoomAfter());
        const auto chunkTags = tags.empty() ? tags : tags.subspan(start, size);
        const std::size_t count = engine.TransformChunk(chunk, staying);
        const std::size_t chunkKept =
            engine.FinishChunk(chunk, chunkTags, std::span(staying).first(count));
        for (std::size_t i = 0; i < chunkKept; ++i, ++kept) {
            lines[kept] = chunk.Line(i);
            if (!tags.empty())
                tags[kept] = chunkTags[i];
        }
    }
    return kept;
}

} // namespace tarvolin
