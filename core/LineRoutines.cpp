#include "LineRoutines.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tarvolin {

InvalidIntegerError::InvalidIntegerError(std::string_view text)
    : std::runtime_error("'" + std::string(text) + "' is not a valid integer value") {}

// ASCII is looked at byte by byte: most lines start and end with it.
std::size_t LeadingWhiteBytes(std::string_view line, TextMode mode) {
    std::size_t first = 0;
    for (;;) {
        while (first < line.size() && IsWhite(static_cast<unsigned char>(line[first])))
            ++first;
        if (first == line.size() || mode == TextMode::SingleByte ||
            static_cast<unsigned char>(line[first]) < 0x80)
            return first;
        const TextChar c = Utf8CharAt(line, first);
        if (!IsWhiteChar(c.code))
            return first;
        first += c.length;
    }
}

namespace {

// Bytes of white space at the end of line, after the first ones.
std::size_t TrailingWhiteBytes(std::string_view line, std::size_t first, TextMode mode) {
    std::size_t last = line.size();
    for (;;) {
        while (last > first && IsWhite(static_cast<unsigned char>(line[last - 1])))
            --last;
        if (last == first || mode == TextMode::SingleByte ||
            static_cast<unsigned char>(line[last - 1]) < 0x80)
            return line.size() - last;
        const TextChar c = CharBefore(mode, line, last);
        if (!IsWhiteChar(c.code))
            return line.size() - last;
        last -= c.length;
    }
}

// SetCase for one case. ASCII is changed in place; from the first character
// whose encoding changes in length on, the line is built anew.
template <bool Upper> void SetCaseOf(std::string& line, TextMode mode) {
    const auto ascii = [](char c) { return Upper ? AsciiUpperChar(c) : AsciiLowerChar(c); };
    // ASCII first, in one pass: that is all for lines read as single bytes.
    if (!SetAsciiCase<Upper>(line.data(), line.size()).highBytes ||
        ModeOfLine(line, mode) == TextMode::SingleByte)
        return;
    std::size_t at = 0;
    std::string rebuilt;
    bool rebuilding = false;
    while (at < line.size()) {
        if (static_cast<unsigned char>(line[at]) < 0x80) {
            const char c = ascii(line[at]);
            if (rebuilding)
                rebuilt.push_back(c);
            else
                line[at] = c;
            ++at;
            continue;
        }
        const TextChar c = Utf8CharAt(line, at);
        const std::int32_t mapped = Upper ? UpperChar(c.code) : LowerChar(c.code);
        char encoded[U8_MAX_LENGTH];
        const std::size_t length = mapped == c.code ? 0 : EncodeUtf8(mapped, encoded);
        if (!rebuilding && length != 0 && length != c.length) {
            rebuilding = true;
            rebuilt.reserve(line.size() + line.size() / 8);
            rebuilt.append(line, 0, at);
        }
        if (rebuilding)
            length == 0 ? rebuilt.append(line, at, c.length) : rebuilt.append(encoded, length);
        else if (length != 0)
            std::memcpy(line.data() + at, encoded, length);
        at += c.length;
    }
    if (rebuilding)
        line.swap(rebuilt);
}

} // namespace

void SetCase(std::string& line, bool upper, TextMode mode) {
    upper ? SetCaseOf<true>(line, mode) : SetCaseOf<false>(line, mode);
}

namespace {

// Where the separator character first occurs in text at or after from, a
// character's start. A well-formed character can only be found where one
// starts; a lone byte from 128 up in UTF-8 may also be part of another
// character, and is looked for character by character.
std::size_t FindLoneByte(std::string_view text, char separator, std::size_t from) {
    for (std::size_t at = from; at < text.size();) {
        const std::size_t length = CharAt(TextMode::Utf8, text, at).length;
        if (length == 1 && text[at] == separator)
            return at;
        at += length;
    }
    return std::string_view::npos;
}

inline std::size_t FindSeparator(std::string_view text, std::string_view separator,
                                 std::size_t from, TextMode mode) {
    if (separator.size() == 1) {
        if (mode == TextMode::SingleByte || static_cast<unsigned char>(separator[0]) < 0x80)
            return FindByte(text, separator[0], from); // a character wherever it stands
        return FindLoneByte(text, separator[0], from);
    }
    return FindText(text, separator, from);
}

bool StartsWithSeparator(std::string_view text, std::size_t at, std::string_view separator,
                         TextMode mode) {
    return text.substr(at).starts_with(separator) &&
           CharAt(mode, text, at).length == separator.size();
}

} // namespace

std::string_view UnicodeWhiteStripped(std::string_view line, TextMode mode) {
    const std::size_t leading = LeadingWhiteBytes(line, mode);
    return line.substr(leading, line.size() - leading - TrailingWhiteBytes(line, leading, mode));
}

std::string StripOuterWhite(std::string_view line, TextMode mode) {
    return std::string(OuterWhiteStripped(line, mode));
}

std::string AsciiUpper(std::string line) {
    SetAsciiCase<true>(line.data(), line.size());
    return line;
}

std::string AsciiLower(std::string line) {
    SetAsciiCase<false>(line.data(), line.size());
    return line;
}

namespace {

constexpr auto kIsAsciiAlphaNumeric = [] {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = IsAsciiLetter(static_cast<unsigned char>(c)) ||
                   IsAsciiDigit(static_cast<unsigned char>(c));
    return table;
}();

} // namespace

std::size_t KeepAlphaNumericTo(std::string_view line, char* kept, TextMode mode) {
    // Every ASCII byte is written and only a kept one advances the end: no
    // branch to mispredict on mixed text.
    std::size_t end = 0;
    if (ModeOfLine(line, mode) == TextMode::SingleByte) {
        // Eight bytes a turn: the loop's own count was as much as the work.
        std::size_t at = 0;
        for (; at + 8 <= line.size(); at += 8) {
            for (std::size_t i = 0; i < 8; ++i) {
                const char c = line[at + i];
                kept[end] = c;
                end += kIsAsciiAlphaNumeric[static_cast<unsigned char>(c)];
            }
        }
        for (; at < line.size(); ++at) {
            kept[end] = line[at];
            end += kIsAsciiAlphaNumeric[static_cast<unsigned char>(line[at])];
        }
        return end;
    }
    for (std::size_t at = 0; at < line.size();) {
        const auto c = static_cast<unsigned char>(line[at]);
        if (c < 0x80) {
            kept[end] = static_cast<char>(c);
            end += kIsAsciiAlphaNumeric[c];
            ++at;
            continue;
        }
        const TextChar other = Utf8CharAt(line, at);
        if (IsLetterOrDigitChar(other.code)) {
            std::memmove(kept + end, line.data() + at, other.length);
            end += other.length;
        }
        at += other.length;
    }
    return end;
}

std::string KeepAlphaNumeric(std::string_view line, TextMode mode) {
    std::string kept(line);
    kept.resize(KeepAlphaNumericTo(line, kept.data(), mode));
    return kept;
}

std::string_view DelimitedField(std::string_view line, int skip, std::string_view separator,
                                TextMode mode) {
    const std::string_view s = OuterWhiteStripped(line, mode);
    const std::string_view none = s.substr(s.size());
    // Split into fields with runs of separators counting as one. Collapsing a run
    // keeps its last separator, so a leading run still leaves an empty first field.
    std::size_t pos = 0;
    for (int i = 0; i < skip; ++i) {
        const std::size_t sep = FindSeparator(s, separator, pos, mode);
        if (sep == std::string_view::npos)
            return none;
        pos = sep + separator.size();
        while (StartsWithSeparator(s, pos, separator, mode))
            pos += separator.size();
        if (pos == s.size())
            return none;
    }
    const std::size_t end = FindSeparator(s, separator, pos, mode);
    return s.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
}

std::string ExtractDelimitedField(std::string_view line, int skip, std::string_view separator,
                                  TextMode mode) {
    return std::string(DelimitedField(line, skip, separator, mode));
}

std::string ExtractDelimitedField(std::string_view line, int skip, char separator) {
    return ExtractDelimitedField(line, skip, std::string_view(&separator, 1), TextMode::SingleByte);
}

std::size_t ReplaceLengthLimit(std::size_t n, std::size_t r) {
    return std::max(kReplaceExactLength, 16 * (n + r));
}

std::size_t ReplaceStepLimit(std::size_t longest) {
    const std::size_t squared = std::min(longest, kReplaceExactLength) + 64;
    return squared * squared + 16 * longest;
}

std::string ReplaceOnePass(std::string_view line, std::string_view search,
                           std::string_view replacement) {
    if (search.empty())
        return std::string(line);
    std::string out;
    out.reserve(line.size());
    std::size_t pos = 0;
    for (std::size_t hit; (hit = FindText(line, search, pos)) != std::string_view::npos;
         pos = hit + search.size()) {
        out.append(line, pos, hit - pos);
        out.append(replacement);
    }
    out.append(line, pos);
    return out;
}

TextReplacer::TextReplacer(std::string_view search, std::string_view replacement)
    : search_(search), replacement_(replacement) {
    if (search.empty())
        way_ = Way::Unchanged;
    // A replacement that holds the search text re-forms it forever.
    else if (replacement.find(search) != std::string_view::npos)
        way_ = Way::OnePass;
    // An occurrence that a replacement forms with its neighbours must start
    // inside it, or start before it and run across its first char. When the
    // search text's first char is not in the replacement and the replacement's
    // first char is nowhere in the search text but at its start, neither can
    // happen, and restarting finds just what one pass finds.
    else if (!replacement.empty() && replacement.find(search.front()) == std::string_view::npos &&
             search.find(replacement.front(), 1) == std::string_view::npos)
        way_ = replacement.size() == search.size() ? Way::InPlace : Way::OnePass;
    else
        way_ = Way::Restarting;
}

std::string TextReplacer::Replace(std::string line, std::size_t first, bool* cutShort) const {
    if (first == std::string::npos)
        return line;
    switch (way_) {
    case Way::OnePass:
        return ReplaceOnePass(line, search_, replacement_);
    case Way::InPlace:
        ReplaceInPlace(line.data(), line.size(), first);
        return line;
    default:
        return Restarting(line, first, cutShort);
    }
}

void TextReplacer::ReplaceInPlace(char* line, std::size_t size, std::size_t first) const {
    const std::string_view text(line, size);
    for (std::size_t at = first; at != std::string_view::npos;
         at = FindText(text, search_, at + search_.size()))
        std::memcpy(line + at, replacement_.data(), replacement_.size());
}

std::string TextReplacer::Restarting(const std::string& line, std::size_t first,
                                     bool* cutShort) const {
    const std::string_view search = search_;
    const std::string_view replacement = replacement_;
    // Restarting the search at the line's start after each replacement is the
    // rule, but nothing before the replaced text can start an occurrence unless
    // it reaches into the replacement. So the replacement is moved char by char
    // from a stack (reversed) onto the output, and an occurrence is replaced the
    // moment it completes at the output's end: that is always the leftmost one.
    // Once the output's last m-1 chars are untouched text of the line again, the
    // next occurrence is found in the line itself, at the speed of find().
    const std::size_t lengthLimit = ReplaceLengthLimit(line.size(), replacement.size());
    std::size_t longest = line.size();
    std::size_t stepLimit = ReplaceStepLimit(longest);
    const std::size_t m = search.size();
    const char last = search.back();

    std::string out(line, 0, first);
    std::string pending;
    std::size_t rest = first; // the line's next byte not yet moved to the output
    std::size_t steps = 0;
    std::size_t carry = 0; // bytes of the line to move singly before finding in bulk
    bool runaway = false;

    const auto replaceAtEnd = [&] {
        pending.append(replacement.rbegin(), replacement.rend());
        carry = m - 1;
        const std::size_t length = out.size() + pending.size() + (line.size() - rest);
        if (length > longest) {
            longest = length;
            stepLimit = ReplaceStepLimit(longest);
        }
        runaway = ++steps > stepLimit || length > lengthLimit;
    };
    // Moves one byte to the output; true when that completes an occurrence.
    const auto moveCompletes = [&](char c) {
        out.push_back(c);
        if (c != last || out.size() < m ||
            std::memcmp(out.data() + out.size() - m, search.data(), m) != 0)
            return false;
        out.resize(out.size() - m);
        return true;
    };

    rest = first + m;
    replaceAtEnd();
    while (!runaway) {
        if (!pending.empty()) {
            const char c = pending.back();
            pending.pop_back();
            if (moveCompletes(c))
                replaceAtEnd();
        } else if (carry > 0 && rest < line.size()) {
            --carry;
            if (moveCompletes(line[rest++]))
                replaceAtEnd();
        } else {
            // The output's last m-1 bytes are line[rest-m+1, rest): any occurrence
            // left starts there or later.
            const std::size_t q =
                rest < line.size() ? FindText(line, search, rest - (m - 1)) : std::string::npos;
            if (q == std::string::npos) {
                out.append(line, rest);
                return out;
            }
            if (q >= rest)
                out.append(line, rest, q - rest);
            else
                out.resize(out.size() - (rest - q));
            rest = q + m;
            replaceAtEnd();
        }
    }
    if (cutShort)
        *cutShort = true;
    return ReplaceOnePass(line, search, replacement);
}

std::string ReplaceUntilAbsent(std::string line, std::string_view search,
                               std::string_view replacement) {
    return TextReplacer(search, replacement)(std::move(line));
}

bool AlreadyInOutput(std::string_view line, const TLineList& list) {
    return std::find(list.begin(), list.end(), line) != list.end();
}

std::string CopyByPosition(std::string_view line, std::int64_t start, std::int64_t count,
                           TextMode mode) {
    if (start < 1)
        start = 1;
    if (count <= 0)
        return {};
    const std::size_t skipped =
        BytesOfFirstChars(line, static_cast<std::uint64_t>(start - 1), mode);
    const std::string_view rest = line.substr(skipped);
    return std::string(
        rest.substr(0, BytesOfFirstChars(rest, static_cast<std::uint64_t>(count), mode)));
}

namespace {

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::int32_t ReadInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }

    bool hex = false;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        i += 1;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }

    if (i == text.size())
        throw InvalidIntegerError(text);

    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit =
            hex ? HexDigitValue(text[i]) : (IsAsciiDigit(text[i]) ? text[i] - '0' : -1);
        if (digit < 0)
            throw InvalidIntegerError(text);
        value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
        if (value > 0xFFFFFFFFull)
            throw InvalidIntegerError(text);
    }

    if (hex) {
        // All 32 bits are the value's; a minus negates it in 32 bits.
        auto bits = static_cast<std::uint32_t>(value);
        if (negative)
            bits = 0u - bits;
        return static_cast<std::int32_t>(bits);
    }
    const std::uint64_t limit = negative ? 2147483648ull : 2147483647ull;
    if (value > limit)
        throw InvalidIntegerError(text);
    return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(value)
                                              : static_cast<std::int64_t>(value));
}

} // namespace tarvolin
