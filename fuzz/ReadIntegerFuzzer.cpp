// ReadInteger against a second, independent reading of its grammar: leading
// spaces, an optional sign, then decimal digits or hexadecimal ones behind
// "$", "x", "X", "0x" or "0X", all in 32 bits.
#include "FuzzSupport.h"
#include "LineRoutines.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

bool IsDigitIn(char c, int base) {
    if (c >= '0' && c <= '9')
        return true;
    return base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

std::optional<std::int32_t> ReadByGrammar(std::string_view text) {
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return std::nullopt;
    text.remove_prefix(start);

    bool negative = false;
    if (text.starts_with('-') || text.starts_with('+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    for (std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
        if (text.starts_with(prefix)) {
            base = 16;
            text.remove_prefix(prefix.size());
            break;
        }
    }
    if (text.empty())
        return std::nullopt;
    for (char c : text)
        if (!IsDigitIn(c, base))
            return std::nullopt;

    // Leading zeros carry no value; more than 8 hexadecimal or 10 decimal
    // digits beyond them cannot fit.
    const std::size_t first = text.find_first_not_of('0');
    const std::string_view digits = first == std::string_view::npos ? "0" : text.substr(first);
    if (digits.size() > (base == 16 ? 8u : 10u))
        return std::nullopt;
    std::uint64_t magnitude = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);

    constexpr std::int64_t twoTo32 = std::int64_t{1} << 32;
    std::int64_t value =
        negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    if (base == 16) {
        // The 32 bits are taken as a signed number, a minus negating them in 32 bits.
        value = ((value % twoTo32) + twoTo32) % twoTo32;
        if (value > INT32_MAX)
            value -= twoTo32;
    }
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::int32_t> expected = ReadByGrammar(text);
    try {
        const std::int32_t value = tarvolin::ReadInteger(text);
        FUZZ_CHECK(expected.has_value());
        FUZZ_CHECK(value == *expected);
    } catch (const tarvolin::InvalidIntegerError& error) {
        FUZZ_CHECK(!expected.has_value());
        // what() is a C string, so a NUL in the text ends the message there.
        const std::string message = "'" + std::string(text) + "' is not a valid integer value";
        FUZZ_CHECK(std::string_view(error.what()) == message.c_str());
    }
    return 0;
}
