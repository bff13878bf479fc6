#include "Pipeline.h"

#include "LineText.h"

#include <algorithm>
#include <cstring>

namespace tarvolin {

namespace {

// Puts a kept line, and its tag, at its place among the kept ones. Swapping
// rather than moving leaves every string's buffer in the list for reuse.
void MoveToFront(std::span<std::string> lines, std::span<std::uint8_t> tags, std::size_t place,
                 std::size_t from) {
    if (place == from)
        return;
    std::swap(lines[place], lines[from]);
    if (!tags.empty())
        std::swap(tags[place], tags[from]);
}

} // namespace

LineEngine::LineEngine(const TProcessOptions& options, std::pmr::memory_resource* memory)
    : options_(options), mode_(options.textMode),
      separator_(FirstChar(options.cutSeparatorText, options.textMode)),
      removeDuplicates_(options.active[okLineFilters] && options.removeDuplicates),
      replacer_(options.searchText, options.replaceText),
      replaceAlwaysChanges_(replacer_.AlwaysChanges()), keptLines_(memory) {}

// Flattened, as FinishChunk: with the counting, the compiler would call the
// small string and case routines out of line, a fifth more instructions a line.
[[gnu::flatten]] std::size_t LineEngine::TransformChunk(std::span<std::string> chunk,
                                                        std::span<std::uint16_t> staying,
                                                        std::uint64_t firstLine) {
    counts_.linesIn += chunk.size();
    std::size_t count = 0;
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        lineNumber_ = firstLine ? firstLine + i : 0;
        if (Transform(chunk[i]))
            staying[count++] = static_cast<std::uint16_t>(i);
    }
    return count;
}

[[gnu::flatten]] std::size_t LineEngine::FinishChunk(std::span<std::string> chunk,
                                                     std::span<std::uint8_t> tags,
                                                     std::span<std::uint16_t> staying) {
    std::size_t count = staying.size();
    if (removeDuplicates_)
        count = RemoveDuplicates(chunk, staying, tags);
    // The lines that stay are listed by place and moved once, at the end: a
    // string swap costs more than a few list entries.
    std::size_t kept = 0;
    for (const std::uint16_t i : staying.first(count)) {
        if (options_.active[okConvertCase])
            ConvertCase(chunk[i]);
        MoveToFront(chunk, tags, kept++, i);
    }
    counts_.linesOut += kept;
    return kept;
}

void LineEngine::FinishHeldLine(std::string& line) {
    if (options_.active[okConvertCase])
        ConvertCase(line);
    ++counts_.linesOut;
}

std::size_t LineEngine::RemoveDuplicates(std::span<std::string> chunk,
                                         std::span<std::uint16_t> staying,
                                         std::span<std::uint8_t> tags) {
    // Looking a line up waits on memory for its slot in the table: the slot is
    // fetched kAhead lines before the line's turn.
    constexpr std::size_t kAhead = 16;
    std::array<std::uint32_t, kChunkLines> hashes;
    const std::size_t n = staying.size();
    const auto fetchSlot = [&](std::size_t i) {
        if (i < n) {
            hashes[i] = DistinctLines::HashOf(chunk[staying[i]]);
            keptLines_.Prefetch(hashes[i]);
        }
    };
    for (std::size_t i = 0; i < kAhead; ++i)
        fetchSlot(i);
    std::size_t kept = 0;
    std::size_t held = 0;
    for (std::size_t i = 0; i < n; ++i) {
        fetchSlot(i + kAhead);
        const std::string& line = chunk[staying[i]];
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

bool LineEngine::Transform(std::string& line) {
    const auto& o = options_;
    const auto& active = o.active;

    if (active[okAffix]) {
        counts_.lines[csAffix] += !o.affixText.empty();
        if (o.affixAtEnd)
            line.append(o.affixText);
        else
            line.insert(0, o.affixText);
    }
    // Most operations cut the line down: they narrow a view of it, and the
    // line itself is cut once, when it has to be.
    std::string_view view = line;
    const auto cutToView = [&line, &view] {
        const auto first = static_cast<std::size_t>(view.data() - line.data());
        line.resize(first + view.size());
        line.erase(0, first);
        view = line;
    };
    if (active[okDeleteChars]) {
        const std::size_t size = view.size();
        view = DeleteChars(view);
        counts_.lines[csDeleteChars] += view.size() != size;
    }
    if (active[okReplace]) {
        // Positions in the view are positions in the line once it is cut to it.
        if (const std::size_t first = replacer_.Find(view); first != std::string_view::npos) {
            cutToView();
            // Each replacement changes the length by the same amount and a
            // single pass leaves every replaced part different: otherwise
            // only the line as it was tells.
            const bool compare = !replaceAlwaysChanges_;
            if (compare)
                before_.assign(line);
            bool cutShort = false;
            line = replacer_.Replace(std::move(line), first, &cutShort);
            view = line;
            if (cutShort && counts_.replaceCutShort++ == 0)
                counts_.firstReplaceCutShort = lineNumber_;
            counts_.lines[csReplace] += !compare || line != before_;
        }
    }
    // With no separator character there is nothing to cut at: the line stays.
    if (active[okCutAtChar] && !separator_.empty()) {
        const std::size_t size = view.size();
        view = DelimitedField(view, o.cutRemoveRight ? 0 : 1, separator_, mode_);
        counts_.lines[csCutAtChar] += view.size() != size;
    }
    if (active[okDropIfContains] && !o.dropText.empty() &&
        view.find(o.dropText) != std::string_view::npos) {
        ++counts_.lines[csDropIfContains];
        return false;
    }
    if (active[okLineFilters] && !ApplyFilters(line, view))
        return false;
    cutToView();
    return true;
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

bool LineEngine::ApplyFilters(std::string& line, std::string_view& view) {
    const auto& o = options_;
    if (o.keepAlphaNumeric) {
        char* const kept = line.data() + (view.data() - line.data());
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

namespace {

// Whether text holds a byte of A-Z (a-z): a loop the compiler vectorises.
template <char First> bool HasAsciiLetter(std::string_view text) {
    unsigned char found = 0;
    for (const char c : text)
        found |= static_cast<unsigned char>(static_cast<unsigned char>(c) - First) < 26;
    return found != 0;
}

bool IsAsciiLower(char c) {
    return static_cast<unsigned char>(static_cast<unsigned char>(c) - 'a') < 26;
}

} // namespace

void LineEngine::ConvertCase(std::string& line) {
    // Where only A-Z and a-z change (single bytes, or no character of more
    // than a byte), the letters tell whether the line will change; otherwise
    // only the line as it was tells, since lowering and raising may bring a
    // letter back.
    if (!line.empty() &&
        (mode_ == TextMode::SingleByte || ModeOfLine(line, mode_) == TextMode::SingleByte)) {
        const bool lower = options_.caseLower;
        bool changed;
        if (options_.caseTarget == ctAllLetters) {
            changed = lower ? HasAsciiLetter<'A'>(line) : HasAsciiLetter<'a'>(line);
        } else if (lower) {
            changed = HasAsciiLetter<'A'>(line);
        } else {
            // The rest lowered, the chosen letter raised.
            const bool first = options_.caseTarget == ctFirstLetter;
            const std::string_view all = line;
            const char target = first ? line.front() : line.back();
            changed = IsAsciiLower(target) ||
                      HasAsciiLetter<'A'>(first ? all.substr(1) : all.substr(0, all.size() - 1));
        }
        ApplyCase(line);
        counts_.lines[csConvertCase] += changed;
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

namespace {} // namespace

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
