// What the fuzz targets share: reporting a broken property and reading fields
// out of the input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

// A broken property is a finding: say which one and abort, so that libFuzzer
// keeps the input that broke it.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition);  \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

namespace tarvolin {

// The text up to the delimiter (all of it when there is none); rest moves behind it.
inline std::string_view TakeField(std::string_view& rest, char delimiter) {
    const std::size_t end = rest.find(delimiter);
    const std::string_view field = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    return field;
}

} // namespace tarvolin
