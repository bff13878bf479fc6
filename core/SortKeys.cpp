#include "SortKeys.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/utf16.h>

#include "LineRoutines.h"

#include <cstring>
#include <vector>

namespace tarvolin {

namespace {

bool IsWhiteAt(std::string_view text, std::size_t at, TextMode mode, std::size_t& length) {
    const TextChar c = CharAt(mode, text, at);
    length = c.length;
    return IsWhiteChar(c.code);
}

// The value of a decimal digit of the text mode, -1 for any other character.
int DigitValue(std::int32_t code) {
    if (code < 0x80)
        return code >= '0' && code <= '9' ? code - '0' : -1;
    if (u_charType(code) != U_DECIMAL_DIGIT_NUMBER)
        return -1;
    return u_charDigitValue(code);
}

// Numbers of any size as bytes that compare as the numbers do and of which
// none starts another: one byte below 0xF0, else 0xF0 + (count - 1) followed
// by count bytes, most significant first.
void AppendOrdered(std::uint64_t value, std::string& key) {
    if (value < 0xF0) {
        key += static_cast<char>(value);
        return;
    }
    int count = 1;
    while (count < 8 && (value >> (8 * count)) != 0)
        ++count;
    key += static_cast<char>(0xF0 + count - 1);
    for (int i = count - 1; i >= 0; --i)
        key += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Calls visit(begin, end) for each field of line from the first until it
// returns true: fields separated by separator, or where it is empty by runs of
// white space, with white space at both ends of the line ignored.
template <class Visit>
void VisitFields(std::string_view line, std::string_view separator, TextMode mode, Visit&& visit) {
    if (!separator.empty()) {
        std::size_t begin = 0;
        for (;;) {
            const std::size_t at = line.find(separator, begin);
            const std::size_t end = at == std::string_view::npos ? line.size() : at;
            if (visit(begin, end) || at == std::string_view::npos)
                return;
            begin = at + separator.size();
        }
    }
    std::size_t length = 0;
    std::size_t at = 0;
    for (;;) {
        while (at < line.size() && IsWhiteAt(line, at, mode, length))
            at += length;
        if (at == line.size())
            return;
        const std::size_t begin = at;
        while (at < line.size() && !IsWhiteAt(line, at, mode, length))
            at += length;
        if (visit(begin, at))
            return;
    }
}

void AppendFolded(std::string_view text, std::size_t at, std::size_t length, TextMode mode,
                  bool ignoreCase, std::string& out) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (!ignoreCase || (mode == TextMode::SingleByte && byte >= 0x80)) {
        out.append(text.substr(at, length));
        return;
    }
    if (byte < 0x80) {
        out += AsciiLowerChar(static_cast<char>(byte));
        return;
    }
    const TextChar c = CharAt(mode, text, at);
    if (c.code < 0) {
        out.append(text.substr(at, length));
        return;
    }
    char encoded[4];
    out.append(encoded, EncodeUtf8(u_foldCase(c.code, U_FOLD_CASE_DEFAULT), encoded));
}

// Decimal magnitudes as digit characters, most significant first.
void AddSmall(std::string& digits, std::uint64_t value) {
    unsigned __int128 carry = value;
    for (std::size_t i = digits.size(); i > 0 && carry != 0; --i) {
        carry += static_cast<unsigned>(digits[i - 1] - '0');
        digits[i - 1] = static_cast<char>('0' + static_cast<int>(carry % 10));
        carry /= 10;
    }
    for (; carry != 0; carry /= 10)
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(carry % 10)));
}

// digits > value.
void SubtractSmall(std::string& digits, std::uint64_t value) {
    std::uint64_t borrow = 0;
    for (std::size_t i = digits.size(); i > 0 && (value != 0 || borrow != 0); --i) {
        const std::int64_t d = (digits[i - 1] - '0') - static_cast<std::int64_t>(value % 10) -
                               static_cast<std::int64_t>(borrow);
        value /= 10;
        borrow = d < 0;
        digits[i - 1] = static_cast<char>('0' + (d < 0 ? d + 10 : d));
    }
    const std::size_t first = digits.find_first_not_of('0');
    digits.erase(0, first == std::string::npos ? digits.size() - 1 : first);
}

std::string Decimal(unsigned __int128 value) {
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    return digits;
}

// A signed integer of any size: 0x01 and the inverted magnitude below zero,
// 0x02 for zero, 0x03 and the magnitude above it; a magnitude is its count of
// digits (AppendOrdered) and the digits.
void AppendSigned(bool negative, const std::string& magnitude, std::string& key) {
    if (magnitude == "0" || magnitude.empty()) {
        key += '\x02';
        return;
    }
    std::string body;
    AppendOrdered(magnitude.size(), body);
    for (const char d : magnitude)
        body += static_cast<char>(d - '0');
    key += negative ? '\x01' : '\x03';
    for (const char b : body)
        key += negative ? static_cast<char>(~b) : b;
}

} // namespace

std::string_view KeyField(std::string_view line, std::int64_t field, std::string_view separator,
                          TextMode mode) {
    if (field == 0)
        return line;
    std::int64_t wanted = field;
    if (field < 0) {
        // Counted from the end: the fields are counted first.
        std::int64_t count = 0;
        VisitFields(line, separator, mode, [&](std::size_t, std::size_t) {
            ++count;
            return false;
        });
        wanted = count + field + 1;
        if (wanted < 1)
            return {};
    }
    std::string_view found;
    std::int64_t seen = 0;
    VisitFields(line, separator, mode, [&](std::size_t begin, std::size_t end) {
        if (++seen < wanted)
            return false;
        found = line.substr(begin, end - begin);
        return true;
    });
    return found;
}

std::string_view ComparedText(std::string_view text, TextMode mode, bool ignoreCase,
                              bool ignoreSpace, std::string& scratch) {
    if (!ignoreCase && !ignoreSpace)
        return text;
    scratch.clear();
    bool pendingSpace = false;
    std::size_t length = 0;
    for (std::size_t at = 0; at < text.size(); at += length) {
        if (ignoreSpace && IsWhiteAt(text, at, mode, length)) {
            pendingSpace = !scratch.empty();
            continue;
        }
        length = CharAt(mode, text, at).length;
        if (pendingSpace) {
            scratch += ' ';
            pendingSpace = false;
        }
        AppendFolded(text, at, length, mode, ignoreCase, scratch);
    }
    return scratch;
}

void AppendNaturalKey(std::string_view text, TextMode mode, std::string& key) {
    // Run types: the end 0, a digit run 1, another run 2. A digit run is its
    // count of significant digits and their values; another run its bytes,
    // 0 written as 0 1, ended by 0 0. After the end come the leading zeros of
    // each digit run, for keys whose runs are all equal in value.
    std::string zeros;
    const std::size_t n = text.size();
    // The digit's value and length at text[at], -1 for a character that is none.
    const auto digitAt = [&](std::size_t at, std::size_t& length) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80 || mode == TextMode::SingleByte) {
            length = 1;
            return byte >= '0' && byte <= '9' ? byte - '0' : -1;
        }
        const TextChar c = Utf8CharAt(text, at);
        length = c.length;
        return DigitValue(c.code);
    };
    std::size_t at = 0;
    std::size_t length = 0;
    while (at < n) {
        if (digitAt(at, length) >= 0) {
            // First the run's extent, leading zeros and significant digits.
            std::uint64_t leading = 0;
            std::uint64_t significant = 0;
            std::size_t end = at;
            for (int digit; end < n && (digit = digitAt(end, length)) >= 0; end += length) {
                if (digit == 0 && significant == 0)
                    ++leading;
                else
                    ++significant;
            }
            key += '\x01';
            AppendOrdered(significant, key);
            bool started = false;
            for (int digit; at < end; at += length) {
                digit = digitAt(at, length);
                started = started || digit != 0;
                if (started)
                    key += static_cast<char>(digit);
            }
            AppendOrdered(leading, zeros);
            continue;
        }
        key += '\x02';
        const std::size_t begin = at;
        while (at < n && digitAt(at, length) < 0)
            at += length;
        const std::string_view run = text.substr(begin, at - begin);
        if (run.find('\0') == std::string_view::npos) {
            key += run;
        } else {
            for (const char c : run) {
                key += c;
                if (c == '\0')
                    key += '\x01';
            }
        }
        key += '\0';
        key += '\0';
    }
    key += '\0';
    key += zeros;
}

void AppendNumericKey(std::string_view text, TextMode mode, std::string& key) {
    // Classes: below zero 1, zero 2, above zero 3, no number 4. A number not
    // zero is 0.ddd x 10^E: E (AppendSigned), then its significant digits
    // without trailing zeros, each as its value + 1, ended by 0; below zero
    // all of it inverted, so that larger magnitudes come first.
    std::size_t at = 0;
    std::size_t length = 0;
    while (at < text.size() && IsWhiteAt(text, at, mode, length))
        at += length;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    std::string digits;
    std::size_t integerDigits = 0;
    const auto readDigits = [&] {
        std::size_t count = 0;
        while (at < text.size()) {
            const TextChar c = CharAt(mode, text, at);
            const int digit = DigitValue(c.code);
            if (digit < 0)
                break;
            digits += static_cast<char>('0' + digit);
            at += c.length;
            ++count;
        }
        return count;
    };
    integerDigits = readDigits();
    if (at < text.size() && text[at] == '.') {
        ++at;
        readDigits();
    }
    if (digits.empty()) {
        key += '\x04';
        return;
    }
    bool exponentNegative = false;
    std::string exponent;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        std::size_t e = at + 1;
        if (e < text.size() && (text[e] == '+' || text[e] == '-')) {
            exponentNegative = text[e] == '-';
            ++e;
        }
        const std::size_t before = digits.size();
        at = e;
        if (readDigits() > 0)
            exponent = digits.substr(before);
        digits.resize(before);
    }
    const std::size_t leading = digits.find_first_not_of('0');
    if (leading == std::string::npos) {
        key += '\x02';
        return;
    }
    const std::size_t last = digits.find_last_not_of('0');
    // E = exponent + (integer digits - leading zeros).
    const auto shift =
        static_cast<std::int64_t>(integerDigits) - static_cast<std::int64_t>(leading);
    const std::size_t firstExponentDigit = exponent.find_first_not_of('0');
    exponent.erase(0,
                   firstExponentDigit == std::string::npos ? exponent.size() : firstExponentDigit);
    bool powerNegative;
    std::string power;
    if (exponent.size() <= 18) {
        __int128 value = exponent.empty() ? 0 : std::stoll(exponent);
        value = (exponentNegative ? -value : value) + shift;
        powerNegative = value < 0;
        power = Decimal(static_cast<unsigned __int128>(value < 0 ? -value : value));
    } else {
        // The exponent's magnitude is beyond any shift: it keeps its sign.
        powerNegative = exponentNegative;
        power = exponent;
        const bool sameSign = (shift < 0) == exponentNegative;
        const std::uint64_t magnitude = shift < 0 ? static_cast<std::uint64_t>(-(shift + 1)) + 1
                                                  : static_cast<std::uint64_t>(shift);
        if (sameSign || shift == 0)
            AddSmall(power, magnitude);
        else
            SubtractSmall(power, magnitude);
    }
    std::string body;
    AppendSigned(powerNegative, power, body);
    for (std::size_t i = leading; i <= last; ++i)
        body += static_cast<char>(digits[i] - '0' + 1);
    body += '\0';
    key += negative ? '\x01' : '\x03';
    for (const char b : body)
        key += negative ? static_cast<char>(~b) : b;
}

void AppendBigEndian(std::uint64_t value, std::string& key) {
    for (int i = 7; i >= 0; --i)
        key += static_cast<char>((value >> (8 * i)) & 0xFF);
}

CollationError::CollationError(std::string_view id)
    : std::runtime_error("unknown collation '" + std::string(id) + "'") {}

CollationKeys::CollationKeys(std::string_view id, bool ignoreCase) : collator_(nullptr) {
    const std::string locale = id.empty() ? DefaultCollation() : std::string(id);
    UErrorCode status = U_ZERO_ERROR;
    collator_ = ucol_open(locale.c_str(), &status);
    if (U_FAILURE(status))
        throw CollationError(id);
    // ICU opens any ID, falling back to the root collation; an ID given by
    // the user whose language ICU does not know is refused instead.
    const char* valid = ucol_getLocaleByType(collator_, ULOC_VALID_LOCALE, &status);
    if (!id.empty() && id != "root" &&
        (U_FAILURE(status) || !valid || std::strcmp(valid, "root") == 0)) {
        ucol_close(collator_);
        throw CollationError(id);
    }
    if (ignoreCase)
        ucol_setStrength(collator_, UCOL_SECONDARY);
}

CollationKeys::~CollationKeys() {
    ucol_close(collator_);
}

std::unique_ptr<CollationKeys> CollationKeys::Clone() const {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* copy = ucol_clone(collator_, &status);
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("cannot copy the collation: ") + u_errorName(status));
    return std::unique_ptr<CollationKeys>(new CollationKeys(copy));
}

void CollationKeys::Append(std::string_view text, TextMode mode, std::string& key) {
    utf16_.clear();
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            utf16_ += static_cast<char16_t>(byte);
            ++at;
            continue;
        }
        const TextChar c = CharAt(mode, text, at);
        at += c.length;
        if (c.code < 0) {
            // A lone low surrogate: no well-formed text holds one.
            utf16_ += static_cast<char16_t>(0xDC00 + byte);
        } else if (c.code <= 0xFFFF) {
            utf16_ += static_cast<char16_t>(c.code);
        } else {
            utf16_ += static_cast<char16_t>(U16_LEAD(c.code));
            utf16_ += static_cast<char16_t>(U16_TRAIL(c.code));
        }
    }
    const std::size_t start = key.size();
    std::size_t room = 4 * utf16_.size() + 16;
    for (;;) {
        key.resize(start + room);
        const int32_t length = ucol_getSortKey(
            collator_, reinterpret_cast<const UChar*>(utf16_.data()),
            static_cast<int32_t>(utf16_.size()), reinterpret_cast<uint8_t*>(key.data() + start),
            static_cast<int32_t>(room));
        if (length <= 0) {
            key.resize(start);
            return;
        }
        if (static_cast<std::size_t>(length) <= room) {
            // Without the terminating zero, which no other byte of a key is.
            key.resize(start + static_cast<std::size_t>(length) - 1);
            return;
        }
        room = static_cast<std::size_t>(length);
    }
}

} // namespace tarvolin
