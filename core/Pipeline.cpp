#include "Pipeline.h"

#include <algorithm>

namespace tarvolin {

namespace {

// Lines looked up in the duplicate set together: enough to keep the memory busy,
// few enough that their hashes stay in registers and cache.
constexpr std::size_t kLookupWindow = 32;

constexpr auto kIsAlphaNumeric = [] {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = IsAsciiLetter(static_cast<unsigned char>(c)) ||
                   IsAsciiDigit(static_cast<unsigned char>(c));
    return table;
}();

} // namespace

LineEngine::LineEngine(const TProcessOptions& options, std::pmr::memory_resource* memory)
    : options_(options),
      removeDuplicates_(options.active[okLineFilters] && options.removeDuplicates),
      replacer_(options.searchText, options.replaceText), keptLines_(memory) {}

std::size_t LineEngine::ProcessBatch(std::span<std::string> lines) {
    std::size_t kept = 0;
    for (std::size_t start = 0; start < lines.size(); start += kLookupWindow) {
        const std::size_t end = std::min(lines.size(), start + kLookupWindow);
        // Swapping rather than moving keeps each string's buffer for reuse.
        std::size_t passed = kept;
        for (std::size_t i = start; i < end; ++i)
            if (Transform(lines[i]))
                std::swap(lines[passed++], lines[i]);
        const auto window = lines.subspan(kept, passed - kept);
        const std::size_t distinct = removeDuplicates_ ? RemoveDuplicates(window) : window.size();
        if (options_.active[okConvertCase])
            for (std::string& line : window.first(distinct))
                ConvertCase(line);
        kept += distinct;
    }
    return kept;
}

std::size_t LineEngine::RemoveDuplicates(std::span<std::string> lines) {
    std::array<std::uint32_t, kLookupWindow> hashes;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        hashes[i] = DistinctLines::HashOf(lines[i]);
        keptLines_.Prefetch(hashes[i]);
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (keptLines_.Insert(lines[i], hashes[i]))
            std::swap(lines[kept++], lines[i]);
    return kept;
}

bool LineEngine::Transform(std::string& line) {
    const auto& o = options_;
    const auto& active = o.active;

    if (active[okAffix]) {
        if (o.affixAtEnd)
            line.append(o.affixText);
        else
            line.insert(0, o.affixText);
    }
    if (active[okDeleteChars])
        DeleteChars(line);
    if (active[okReplace])
        line = replacer_(std::move(line));
    // With no separator character there is nothing to cut at: the line stays.
    if (active[okCutAtChar] && !o.cutSeparatorText.empty()) {
        const std::string_view field =
            DelimitedField(line, o.cutRemoveRight ? 0 : 1, o.cutSeparatorText[0]);
        const auto first = static_cast<std::size_t>(field.data() - line.data());
        line.resize(first + field.size());
        line.erase(0, first);
    }
    if (active[okDropIfContains] && !o.dropText.empty() &&
        FindText(line, o.dropText) != std::string::npos)
        return false;
    return !active[okLineFilters] || ApplyFilters(line);
}

void LineEngine::DeleteChars(std::string& line) {
    if (!deleteCount_)
        deleteCount_ = ReadInteger(options_.deleteCountText);
    const std::int64_t n = *deleteCount_;
    const auto length = static_cast<std::int64_t>(line.size());
    if (n <= 0)
        return;
    if (n >= length) {
        line.clear();
    } else if (options_.deleteFromEnd) {
        line.resize(static_cast<std::size_t>(length - n));
    } else {
        line.erase(0, static_cast<std::size_t>(n));
    }
}

bool LineEngine::ApplyFilters(std::string& line) const {
    const auto& o = options_;
    if (o.keepAlphaNumeric) {
        // Every byte is written and only a kept one advances the end: no branch
        // to mispredict on mixed text.
        std::size_t end = 0;
        for (const char c : line) {
            line[end] = c;
            end += kIsAlphaNumeric[static_cast<unsigned char>(c)];
        }
        line.resize(end);
    }
    if (o.stripWhitespace) {
        const auto white = [](char c) { return IsWhite(static_cast<unsigned char>(c)); };
        line.erase(std::find_if_not(line.rbegin(), line.rend(), white).base(), line.end());
        line.erase(line.begin(), std::find_if_not(line.begin(), line.end(), white));
    }
    // White space alone counts as empty, though a kept line is not trimmed.
    if (o.removeEmpty && std::all_of(line.begin(), line.end(),
                                     [](char c) { return IsWhite(static_cast<unsigned char>(c)); }))
        return false;
    return true;
}

void LineEngine::ConvertCase(std::string& line) const {
    if (line.empty())
        return;
    line = AsciiLower(std::move(line));
    const auto setCase = [this](char c) {
        return options_.caseLower ? AsciiLowerChar(c) : AsciiUpperChar(c);
    };
    switch (options_.caseTarget) {
    case ctFirstLetter:
        line.front() = setCase(line.front());
        break;
    case ctAllLetters:
        if (!options_.caseLower)
            line = AsciiUpper(std::move(line));
        break;
    case ctLastLetter:
        line.back() = setCase(line.back());
        break;
    }
}

namespace {

bool AnyActive(const TProcessOptions& options) {
    return std::find(options.active.begin(), options.active.end(), true) != options.active.end();
}

TProcessResult Finish(TLineList lines) {
    TProcessResult result;
    result.lines = std::move(lines);
    result.statusText = result.lines.empty() ? kStatusNoLines : kStatusCompleted;
    return result;
}

} // namespace

TProcessResult RunPipeline(TLineList&& lines, const TProcessOptions& options) {
    if (AnyActive(options))
        lines.resize(LineEngine(options).ProcessBatch(lines));
    return Finish(std::move(lines));
}

TProcessResult RunPipeline(const TLineList& lines, const TProcessOptions& options) {
    if (!AnyActive(options))
        return Finish(lines);
    // Copied a few lines at a time, so that the result never holds a copy of
    // every line at once. Room for the affix up front spares a second
    // allocation per line.
    constexpr std::size_t kStep = 256;
    const std::size_t growth = options.active[okAffix] ? options.affixText.size() : 0;
    LineEngine engine(options);
    TLineList out;
    out.reserve(lines.size());
    for (std::size_t start = 0; start < lines.size(); start += kStep) {
        const std::size_t kept = out.size();
        for (std::size_t i = start; i < std::min(lines.size(), start + kStep); ++i) {
            std::string& work = out.emplace_back();
            work.reserve(lines[i].size() + growth);
            work.append(lines[i]);
        }
        out.resize(kept + engine.ProcessBatch(std::span(out).subspan(kept)));
    }
    return Finish(std::move(out));
}

} // namespace tarvolin
