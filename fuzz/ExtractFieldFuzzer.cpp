// The routines that pick characters out of one line: ExtractDelimitedField
// against its rule carried out literally, KeepAlphaNumeric and StripOuterWhite
// against what they must keep.
// Input: the separator, a byte whose lowest bit is the skip, then the line.
#include "FuzzSupport.h"
#include "LineRoutines.h"

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using tarvolin::IsWhite;

// Step by step as the rule says, however slow.
std::string ExtractByTheRule(std::string_view line, int skip, char separator) {
    std::string s = tarvolin::StripOuterWhite(line);
    const std::string pair(2, separator);
    for (std::size_t p; (p = s.find(pair)) != std::string::npos;)
        s.erase(p, 1);
    int i = 0;
    for (std::size_t p; i < skip && (p = s.find(separator)) != std::string::npos; ++i)
        s.erase(0, p + 1);
    if (i < skip)
        s.clear();
    if (const std::size_t p = s.find(separator); p != std::string::npos)
        s.resize(p);
    return s;
}

void CheckKeepAlphaNumeric(std::string_view line) {
    // Exactly the ASCII letters and digits, in their order. The C locale's
    // isalnum is the ASCII one.
    const std::string kept = tarvolin::KeepAlphaNumeric(line);
    std::size_t next = 0;
    for (const char c : line) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            FUZZ_CHECK(next < kept.size() && kept[next] == c);
            ++next;
        }
    }
    FUZZ_CHECK(next == kept.size());
}

void CheckStripOuterWhite(std::string_view line) {
    const std::string stripped = tarvolin::StripOuterWhite(line);
    const std::size_t at = line.find(stripped);
    FUZZ_CHECK(at != std::string_view::npos);
    const auto allWhite = [](std::string_view part) {
        for (const char c : part)
            if (!IsWhite(static_cast<unsigned char>(c)))
                return false;
        return true;
    };
    FUZZ_CHECK(stripped.empty() || (!IsWhite(static_cast<unsigned char>(stripped.front())) &&
                                    !IsWhite(static_cast<unsigned char>(stripped.back()))));
    if (!stripped.empty()) {
        FUZZ_CHECK(allWhite(line.substr(0, at)));
        FUZZ_CHECK(allWhite(line.substr(at + stripped.size())));
    } else {
        FUZZ_CHECK(allWhite(line));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const char separator = static_cast<char>(data[0]);
    const int skip = data[1] & 1;
    const std::string_view line(reinterpret_cast<const char*>(data + 2), size - 2);

    const std::string field = tarvolin::ExtractDelimitedField(line, skip, separator);
    FUZZ_CHECK(field == ExtractByTheRule(line, skip, separator));
    FUZZ_CHECK(field.find(separator) == std::string::npos);

    CheckKeepAlphaNumeric(line);
    CheckStripOuterWhite(line);
    return 0;
}
