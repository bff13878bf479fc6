// RunPipeline in UTF-8 mode on any bytes, against the rules carried out on
// lists of characters decoded here (with ICU's data asked directly), against
// the streaming path (lines split in pieces, run in batches), and for what it
// must do with malformed bytes: keep them exactly, or remove them with their
// line or as the characters an operation removes.
// Input: ReadPipelineInput's; the text mode is always UTF-8.
#include "EngineBatch.h"
#include "FuzzSupport.h"
#include "LineText.h"
#include "Pipeline.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace tarvolin;

// A character: its bytes, and its code point or -1 for a malformed byte.
struct Char {
    std::string bytes;
    std::int32_t code;
    bool operator==(const Char& other) const { return bytes == other.bytes; }
};
using Chars = std::vector<Char>;

Chars Decode(std::string_view text) {
    Chars chars;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    for (std::size_t at = 0; at < text.size();) {
        std::size_t next = at;
        std::int32_t code;
        U8_NEXT(bytes, next, text.size(), code);
        if (code < 0)
            next = at + 1; // each byte of a malformed sequence on its own
        chars.push_back({std::string(text.substr(at, next - at)), code});
        at = next;
    }
    return chars;
}

std::string Encode(const Chars& chars) {
    std::string text;
    for (const Char& c : chars)
        text += c.bytes;
    return text;
}

Char WithCode(std::int32_t code) {
    std::string bytes(U8_MAX_LENGTH, '\0');
    std::size_t length = 0;
    U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(bytes.data()), length, code);
    bytes.resize(length);
    return {bytes, code};
}

bool White(const Char& c) {
    return c.code >= 0 && (c.code <= 32 || u_isUWhiteSpace(c.code));
}

bool LetterOrDigit(const Char& c) {
    return c.code >= 0 && (U_GET_GC_MASK(c.code) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK));
}

Chars Strip(Chars s) {
    while (!s.empty() && White(s.back()))
        s.pop_back();
    const auto first = std::find_if_not(s.begin(), s.end(), White);
    return Chars(first, s.end());
}

// The field rule step by step, on characters.
Chars Field(const Chars& line, int skip, const Char& separator) {
    Chars s = Strip(line);
    for (std::size_t i = 0; i + 1 < s.size();) {
        if (s[i] == separator && s[i + 1] == separator)
            s.erase(s.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
    int i = 0;
    for (; i < skip; ++i) {
        const auto sep = std::find(s.begin(), s.end(), separator);
        if (sep == s.end())
            break;
        s.erase(s.begin(), sep + 1);
    }
    if (i < skip)
        s.clear();
    s.erase(std::find(s.begin(), s.end(), separator), s.end());
    return s;
}

Char CaseOf(const Char& c, bool upper) {
    if (c.code < 0)
        return c;
    const std::int32_t mapped = upper ? u_toupper(c.code) : u_tolower(c.code);
    return mapped == c.code ? c : WithCode(mapped);
}

Chars ConvertCase(const Chars& line, const TProcessOptions& o) {
    if (line.empty())
        return line;
    Chars t;
    for (const Char& c : line)
        t.push_back(CaseOf(c, false));
    Chars x;
    for (const Char& c : t)
        x.push_back(CaseOf(c, !o.caseLower));
    switch (o.caseTarget) {
    case ctFirstLetter:
        t.front() = x.front();
        return t;
    case ctAllLetters:
        return x;
    case ctLastLetter:
        t.back() = x.back();
        return t;
    }
    return line;
}

// Each active operation over every line in turn, on characters.
TLineList RunByTheRules(const TLineList& lines, const TProcessOptions& o) {
    TLineList w = lines;
    const Chars separator = Decode(o.cutSeparatorText);
    for (int k = 0; k < kOperationCount; ++k) {
        if (!o.active[k])
            continue;
        TLineList out;
        for (const std::string& text : w) {
            Chars line = Decode(text);
            switch (static_cast<TOperationKind>(k)) {
            case okAffix:
                out.push_back(o.affixAtEnd ? text + o.affixText : o.affixText + text);
                break;
            case okDeleteChars: {
                const std::int64_t n = ReadInteger(o.deleteCountText);
                const auto count = static_cast<std::size_t>(
                    std::clamp<std::int64_t>(n, 0, static_cast<std::int64_t>(line.size())));
                if (o.deleteFromEnd)
                    line.resize(line.size() - count);
                else
                    line.erase(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(count));
                out.push_back(Encode(line));
                break;
            }
            case okReplace:
                out.push_back(ReplaceUntilAbsent(text, o.searchText, o.replaceText));
                break;
            case okCutAtChar:
                out.push_back(separator.empty()
                                  ? text
                                  : Encode(Field(line, o.cutRemoveRight ? 0 : 1, separator[0])));
                break;
            case okDropIfContains:
                if (o.dropText.empty() || text.find(o.dropText) == std::string::npos)
                    out.push_back(text);
                break;
            case okLineFilters: {
                if (o.keepAlphaNumeric)
                    std::erase_if(line, [](const Char& c) { return !LetterOrDigit(c); });
                if (o.stripWhitespace)
                    line = Strip(line);
                if (o.removeEmpty && Strip(line).empty())
                    break;
                const std::string kept = Encode(line);
                if (o.removeDuplicates && std::find(out.begin(), out.end(), kept) != out.end())
                    break;
                out.push_back(kept);
                break;
            }
            case okConvertCase:
                out.push_back(Encode(ConvertCase(line, o)));
                break;
            }
        }
        w = std::move(out);
    }
    return w;
}

std::string MalformedBytes(std::string_view text) {
    std::string bytes;
    for (const Char& c : Decode(text))
        if (c.code < 0)
            bytes += c.bytes;
    return bytes;
}

bool IsSubsequence(std::string_view part, std::string_view whole) {
    std::size_t next = 0;
    for (const char c : whole)
        if (next < part.size() && part[next] == c)
            ++next;
    return next == part.size();
}

// Without an affix or a replacement, which bring bytes of their own, every
// malformed byte of a line that stays is one of its input line's, in order;
// keeping letters and digits removes them all.
void CheckMalformedBytesKept(const TLineList& lines, const TProcessOptions& o) {
    if (o.active[okAffix] || o.active[okReplace])
        return;
    LineEngine engine(o);
    for (const std::string& line : lines) {
        std::string out = line;
        if (ProcessBatch(engine, {&out, 1}) == 0)
            continue;
        const std::string malformed = MalformedBytes(out);
        FUZZ_CHECK(IsSubsequence(malformed, MalformedBytes(line)));
        if (o.active[okLineFilters] && o.keepAlphaNumeric)
            FUZZ_CHECK(malformed.empty());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    PipelineInput in =
        ReadPipelineInput(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1),
                          static_cast<char>(data[0]));
    TProcessOptions& o = in.options;
    o.textMode = TextMode::Utf8;

    const TLineList lines = SplitLines(in.text);
    TProcessResult result;
    const Outcome piped = CheckAgainstReference(in, lines, RunByTheRules, result);
    if (std::holds_alternative<TLineList>(piped))
        CheckMalformedBytesKept(lines, o);
    return 0;
}
