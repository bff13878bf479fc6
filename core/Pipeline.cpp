#include "Pipeline.h"

#include "LineText.h"

#include <algorithm>
#include <cstring>

namespace tarvolin {

// ------------------------------------------------------------------ chunk

namespace {

// A chunk's buffer starts small, as most chunks of lines are, and grows
// with its lines; one that long lines grew is given back beyond the larger
// size, so that chunks waiting their turn hold little memory.
constexpr std::size_t kChunkBufferBytes = std::size_t{16} << 10;
constexpr std::size_t kKeptChunkBufferBytes = std::size_t{1} << 20;

} // namespace

LineChunk::LineChunk()
    : buffer_(std::make_unique_for_overwrite<char[]>(kChunkBufferBytes)),
      capacity_(kChunkBufferBytes) {}

void LineChunk::Grow(std::size_t bytes) {
    const std::size_t capacity = std::max(capacity_ * 2, used_ + bytes);
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (used_ > 0)
        std::memcpy(grown.get(), buffer_.get(), used_);
    buffer_ = std::move(grown);
    capacity_ = capacity;
}

void LineChunk::Set(std::size_t i, std::string_view text) {
    Place& place = places_[i];
    if (text.size() > place.size) {
        // text must not lie in this buffer, which growing moves.
        if (used_ + text.size() > capacity_)
            Grow(text.size());
        place.first = used_;
        used_ += text.size();
    }
    place.size = text.size();
    if (!text.empty())
        std::memmove(buffer_.get() + place.first, text.data(), text.size());
}

void LineChunk::Clear() {
    count_ = 0;
    used_ = 0;
    if (capacity_ > kKeptChunkBufferBytes) {
        buffer_ = std::make_unique_for_overwrite<char[]>(kChunkBufferBytes);
        capacity_ = kChunkBufferBytes;
    }
}

// ----------------------------------------------------------------- engine

LineEngine::LineEngine(const TProcessOptions& options, std::pmr::memory_resource* memory)
    : options_(options), mode_(options.textMode),
      separator_(FirstChar(options.cutSeparatorText, options.textMode)),
      removeDuplicates_(options.active[okLineFilters] && options.removeDuplicates),
      replacer_(options.searchText, options.replaceText),
      replaceAlwaysChanges_(replacer_.AlwaysChanges()),
      roomBefore_(options.active[okAffix] && !options.affixAtEnd ? options.affixText.size() : 0),
      roomAfter_(options.active[okAffix] && options.affixAtEnd ? options.affixText.size() : 0),
      keptLines_(memory) {}

// Flattened, as FinishChunk: with the counting, the compiler would call the
// small string and case routines out of line, a fifth more instructions a line.
[[gnu::flatten]] std::size_t LineEngine::TransformChunk(LineChunk& chunk,
                                                        std::span<std::uint16_t> staying,
                                                        std::uint64_t firstLine) {
    counts_.linesIn += chunk.Size();
    std::size_t count = 0;
    for (std::size_t i = 0; i < chunk.Size(); ++i) {
        lineNumber_ = firstLine ? firstLine + i : 0;
        if (Transform(chunk, i))
            staying[count++] = static_cast<std::uint16_t>(i);
    }
    return count;
}

[[gnu::flatten]] std::size_t LineEngine::FinishChunk(LineChunk& chunk, std::span<std::uint8_t> tags,
                                                     std::span<std::uint16_t> staying) {
    std::size_t count = staying.size();
    if (removeDuplicates_)
        count = RemoveDuplicates(chunk, staying, tags);
    // The lines that stay are listed by place and moved once, at the end.
    std::size_t kept = 0;
    for (const std::uint16_t i : staying.first(count)) {
        if (options_.active[okConvertCase])
            ConvertCase(chunk, i);
        if (kept != i) {
            chunk.Swap(kept, i);
            if (!tags.empty())
                std::swap(tags[kept], tags[i]);
        }
        ++kept;
    }
    counts_.linesOut += kept;
    return kept;
}

void LineEngine::FinishHeldLine(std::string& line) {
    if (options_.active[okConvertCase])
        ConvertCase(line);
    ++counts_.linesOut;
}

std::size_t LineEngine::RemoveDuplicates(LineChunk& chunk, std::span<std::uint16_t> staying,
                                         std::span<std::uint8_t> tags) {
    // Looking a line up waits on memory for its slot in the table: the slot is
    // fetched kAhead lines before the line's turn.
    constexpr std::size_t kAhead = 16;
    std::array<std::uint32_t, kChunkLines> hashes;
    const std::size_t n = staying.size();
    const auto fetchSlot = [&](std::size_t i) {
        if (i < n) {
            hashes[i] = DistinctLines::HashOf(chunk.Line(staying[i]));
            keptLines_.Prefetch(hashes[i]);
        }
    };
    for (std::size_t i = 0; i < kAhead; ++i)
        fetchSlot(i);
    std::size_t kept = 0;
    std::size_t held = 0;
    for (std::size_t i = 0; i < n; ++i) {
        fetchSlot(i + kAhead);
        const std::string_view line = chunk.Line(staying[i]);
        if (held_) {
            if (!keptLines_.Contains(line, hashes[i])) {
                held_->Hold(line, tags.empty() ? 0 : tags[staying[i]]);
                ++held;
            }
        } else if (keptLines_.Insert(line, hashes[i])) {
            staying[kept++] = staying[i];
        }
    }
    counts_.lines[csRemoveDuplicates] += n - kept - held;
    return kept;
}

bool LineEngine::Transform(LineChunk& chunk, std::size_t i) {
    const auto& o = options_;
    const auto& active = o.active;

    if (active[okAffix]) {
        // The chunk left room for it beside the line.
        const std::string_view affix = o.affixText;
        counts_.lines[csAffix] += !affix.empty();
        if (!affix.empty()) {
            const std::size_t size = chunk.Line(i).size();
            chunk.Widen(i, roomBefore_, roomAfter_);
            CopyBytes(chunk.Data(i) + (o.affixAtEnd ? size : 0), affix.data(), affix.size());
        }
    }
    // Most operations cut the line down: they narrow a view of its bytes,
    // which the chunk takes as the line at the end.
    std::string_view view = chunk.Line(i);
    if (active[okDeleteChars]) {
        const std::size_t size = view.size();
        view = DeleteChars(view);
        counts_.lines[csDeleteChars] += view.size() != size;
    }
    if (active[okReplace])
        if (const std::size_t first = replacer_.Find(view); first != std::string_view::npos)
            Replace(chunk, i, view, first);
    // With no separator character there is nothing to cut at: the line stays.
    if (active[okCutAtChar] && !separator_.empty()) {
        const std::size_t size = view.size();
        view = DelimitedField(view, o.cutRemoveRight ? 0 : 1, separator_, mode_);
        counts_.lines[csCutAtChar] += view.size() != size;
    }
    if (active[okDropIfContains] && !o.dropText.empty() &&
        FindText(view, o.dropText) != std::string_view::npos) {
        ++counts_.lines[csDropIfContains];
        return false;
    }
    if (active[okLineFilters] && !ApplyFilters(chunk, i, view))
        return false;
    chunk.SetToView(i, view);
    return true;
}

void LineEngine::Replace(LineChunk& chunk, std::size_t i, std::string_view& view,
                         std::size_t first) {
    bool cutShort = false;
    bool changed = true;
    if (replacer_.ReplacesInPlace()) {
        // Each replacement keeps the length and leaves its part different.
        chunk.SetToView(i, view);
        replacer_.ReplaceInPlace(chunk.Data(i), view.size(), first);
        view = chunk.Line(i);
    } else {
        scratch_.assign(view);
        scratch_ = replacer_.Replace(std::move(scratch_), first, &cutShort);
        // Each replacement changes the length by the same amount and a single
        // pass leaves every replaced part different: otherwise only the line
        // as it was tells.
        changed = replaceAlwaysChanges_ || scratch_ != view;
        chunk.SetToView(i, view);
        chunk.Set(i, scratch_);
        view = chunk.Line(i);
    }
    if (cutShort && counts_.replaceCutShort++ == 0)
        counts_.firstReplaceCutShort = lineNumber_;
    counts_.lines[csReplace] += changed;
}

std::string_view LineEngine::DeleteChars(std::string_view line) {
    if (!deleteCount_)
        deleteCount_ = ReadInteger(options_.deleteCountText);
    const std::int64_t n = *deleteCount_;
    if (n <= 0)
        return line;
    const auto count = static_cast<std::uint64_t>(n);
    return options_.deleteFromEnd
               ? line.substr(0, line.size() - BytesOfLastChars(line, count, mode_))
               : line.substr(BytesOfFirstChars(line, count, mode_));
}

bool LineEngine::ApplyFilters(LineChunk& chunk, std::size_t i, std::string_view& view) {
    const auto& o = options_;
    if (o.keepAlphaNumeric) {
        // The kept characters are written over the line where it lies.
        chunk.SetToView(i, view);
        char* const kept = chunk.Data(i);
        const std::size_t size = view.size();
        view = std::string_view(kept, KeepAlphaNumericTo(view, kept, mode_));
        counts_.lines[csKeepAlphaNumeric] += view.size() != size;
    }
    if (o.stripWhitespace) {
        const std::size_t size = view.size();
        view = OuterWhiteStripped(view, mode_);
        counts_.lines[csStrip] += view.size() != size;
    }
    // White space alone counts as empty, though a kept line is not trimmed.
    if (o.removeEmpty && IsAllWhite(view, mode_)) {
        ++counts_.lines[csRemoveEmpty];
        return false;
    }
    return true;
}

bool LineEngine::ConvertSingleByteCase(char* line, std::size_t size) const {
    // Only A-Z and a-z change: the rest of the line in lower case, the chosen
    // letter in the chosen case.
    if (options_.caseLower)
        return SetAsciiCase<false>(line, size).changed;
    if (options_.caseTarget == ctAllLetters)
        return SetAsciiCase<true>(line, size).changed;
    const bool first = options_.caseTarget == ctFirstLetter;
    char& target = first ? line[0] : line[size - 1];
    const bool rest = SetAsciiCase<false>(first ? line + 1 : line, size - 1).changed;
    const char raised = AsciiUpperChar(target);
    const bool changed = raised != target;
    target = raised;
    return rest || changed;
}

void LineEngine::ConvertCase(LineChunk& chunk, std::size_t i) {
    const std::string_view line = chunk.Line(i);
    if (line.empty())
        return;
    if (mode_ == TextMode::SingleByte || ModeOfLine(line, mode_) == TextMode::SingleByte) {
        counts_.lines[csConvertCase] += ConvertSingleByteCase(chunk.Data(i), line.size());
        return;
    }
    // Lowering and raising may bring a letter back, and change a character's
    // length: only the line as it was tells whether it changed.
    scratch_.assign(line);
    ApplyCase(scratch_);
    counts_.lines[csConvertCase] += scratch_ != line;
    chunk.Set(i, scratch_);
}

void LineEngine::ConvertCase(std::string& line) {
    if (line.empty())
        return;
    if (mode_ == TextMode::SingleByte || ModeOfLine(line, mode_) == TextMode::SingleByte) {
        counts_.lines[csConvertCase] += ConvertSingleByteCase(line.data(), line.size());
        return;
    }
    before_.assign(line);
    ApplyCase(line);
    counts_.lines[csConvertCase] += line != before_;
}

void LineEngine::ApplyCase(std::string& line) const {
    if (line.empty())
        return;
    // The rest of the line in lower case, the chosen characters in the chosen case.
    const bool lower = options_.caseLower;
    SetCase(line, false, mode_);
    // Upper case of the lower case: 'İ' becomes 'i' and then 'I'.
    if (options_.caseTarget == ctAllLetters) {
        if (!lower)
            SetCase(line, true, mode_);
        return;
    }
    const bool first = options_.caseTarget == ctFirstLetter;
    const TextChar c = first ? CharAt(mode_, line, 0) : CharBefore(mode_, line, line.size());
    const std::int32_t changed = lower ? LowerChar(c.code) : UpperChar(c.code);
    if (changed == c.code)
        return;
    char encoded[U8_MAX_LENGTH];
    const std::size_t length = EncodeUtf8(changed, encoded);
    const std::size_t at = first ? 0 : line.size() - c.length;
    if (length == c.length)
        std::memcpy(line.data() + at, encoded, length);
    else
        line.replace(at, c.length, encoded, length);
}

bool StepTaken(const TProcessOptions& options, TCountedStep step) {
    const auto& a = options.active;
    switch (step) {
    case csAffix:
        return a[okAffix];
    case csDeleteChars:
        return a[okDeleteChars];
    case csReplace:
        return a[okReplace];
    case csCutAtChar:
        return a[okCutAtChar];
    case csDropIfContains:
        return a[okDropIfContains];
    case csKeepAlphaNumeric:
        return a[okLineFilters] && options.keepAlphaNumeric;
    case csStrip:
        return a[okLineFilters] && options.stripWhitespace;
    case csRemoveEmpty:
        return a[okLineFilters] && options.removeEmpty;
    case csRemoveDuplicates:
        return a[okLineFilters] && options.removeDuplicates;
    case csConvertCase:
        return a[okConvertCase];
    }
    return false;
}

bool StepRemovesLines(TCountedStep step) {
    return step == csDropIfContains || step == csRemoveEmpty || step == csRemoveDuplicates;
}

bool AnyOperationActive(const TProcessOptions& options) {
    return std::find(options.active.begin(), options.active.end(), true) != options.active.end();
}

bool RunChangesLines(const TProcessOptions& options) {
    return AnyOperationActive(options) || options.sortFilter.AnyActive();
}

} // namespace tarvolin
