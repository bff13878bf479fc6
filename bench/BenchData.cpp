#include "BenchData.h"

#include <random>
#include <string>
#include <string_view>

namespace tarvolin {

TLineList MakeBenchLines(std::size_t count) {
    static const char* const words[] = {"alpha",
                                        "Bravo",
                                        "charlie",
                                        "DELTA",
                                        "echo",
                                        "lorem",
                                        "ipsum",
                                        "x-ray",
                                        "k\xe9z",
                                        "\xe7"
                                        "a"};
    static const char* const domains[] = {"example.org", "mail.test", "host.invalid"};
    std::mt19937 random(20261215);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const auto word = [&] { return std::string_view(words[pick(std::size(words))]); };

    // Built by appending: GCC 12 warns falsely (-Wrestrict) on chains of operator+.
    const auto join = [](std::initializer_list<std::string_view> parts) {
        std::string line;
        for (auto part : parts)
            line.append(part);
        return line;
    };
    const auto number = [&](std::size_t n) { return std::to_string(pick(n)); };

    TLineList lines;
    lines.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        switch (pick(10)) {
        case 0:
        case 1: // address
            lines.push_back(join(
                {word(), ".", word(), number(100000), "@", domains[pick(std::size(domains))]}));
            break;
        case 2:
        case 3: // key/value pair
            lines.push_back(join({word(), "_", word(), " = ", word(), " ", number(100000), "; ",
                                  word(), "/", word()}));
            break;
        case 4: // path
            lines.push_back(join({"/home/", word(), "/lorem/", word(), "/", word(), "/", word(),
                                  "/file", number(5000), ".txt"}));
            break;
        case 5: // blank or white space
            lines.push_back(pick(2) ? "" : "  \t ");
            break;
        case 6: // duplicate of an earlier line
            lines.push_back(i ? lines[pick(i)] : std::string(word()));
            break;
        case 7: // padded words with punctuation
            lines.push_back(join({"  ", word(), ", ", word(), " - ", word(), "!  "}));
            break;
        default: // bytes above 127 and separators
            lines.push_back(
                join({word(), "/", word(), "/", word(), " \xa9 \xfc", number(100), " ", word()}));
            break;
        }
    }
    return lines;
}

} // namespace tarvolin
