#include "Pipeline.h"

#include <algorithm>

namespace tarvolin {

LineEngine::LineEngine(const TProcessOptions& options) : options_(options) {}

bool LineEngine::Process(std::string& line) {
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
    if (active[okReplace] && !o.searchText.empty() && line.find(o.searchText) != std::string::npos)
        line = ReplaceUntilAbsent(std::move(line), o.searchText, o.replaceText);
    // With no separator character there is nothing to cut at: the line stays.
    if (active[okCutAtChar] && !o.cutSeparatorText.empty()) {
        const std::string_view field =
            DelimitedField(line, o.cutRemoveRight ? 0 : 1, o.cutSeparatorText[0]);
        const auto first = static_cast<std::size_t>(field.data() - line.data());
        line.resize(first + field.size());
        line.erase(0, first);
    }
    if (active[okDropIfContains] && !o.dropText.empty() &&
        line.find(o.dropText) != std::string::npos)
        return false;
    if (active[okLineFilters] && !ApplyFilters(line))
        return false;
    if (active[okConvertCase])
        ConvertCase(line);
    return true;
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

bool LineEngine::ApplyFilters(std::string& line) {
    const auto& o = options_;
    if (o.keepAlphaNumeric) {
        auto kept = std::remove_if(line.begin(), line.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return !IsAsciiLetter(u) && !IsAsciiDigit(u);
        });
        line.erase(kept, line.end());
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
    if (o.removeDuplicates && !keptLines_.Insert(line))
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
    if (AnyActive(options)) {
        LineEngine engine(options);
        std::size_t kept = 0;
        for (std::string& line : lines) {
            if (engine.Process(line)) {
                if (&lines[kept] != &line)
                    lines[kept] = std::move(line);
                ++kept;
            }
        }
        lines.resize(kept);
    }
    return Finish(std::move(lines));
}

TProcessResult RunPipeline(const TLineList& lines, const TProcessOptions& options) {
    if (!AnyActive(options))
        return Finish(lines);
    // Room for the affix up front spares a second allocation per line.
    const std::size_t growth = options.active[okAffix] ? options.affixText.size() : 0;
    LineEngine engine(options);
    TLineList out;
    out.reserve(lines.size());
    for (const std::string& line : lines) {
        std::string work;
        work.reserve(line.size() + growth);
        work.append(line);
        if (engine.Process(work))
            out.push_back(std::move(work));
    }
    return Finish(std::move(out));
}

} // namespace tarvolin
