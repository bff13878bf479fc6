/*
 * Builds a reproducible list of test lines from small word tables and one pseudo-random generator.
 * A loop draws a kind for each line, then lambdas draw its words and numbers and join the parts.
 * As the draws come from a single sequence, their order is part of the result: one draw more or
 * less changes the lines after it. In the mixed list, a flag drawn once per line opens or closes
 * the non-ASCII words.
 */
#include "BenchData.h"

#include <random>
#include <string>
#include <string_view>

namespace tarvolin {

// The draws do not depend on count, so a shorter list is the beginning of a longer one of the same
// kind; a count of 0 gives an empty list.
TLineList MakeBenchLines(std::size_t count, BenchList list) {
    // The last word is split into two literals because a hex escape takes every hex digit after
    // it: in one piece, the a would become part of the escape.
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
    // The first eight words are ASCII, the rest of each script.
    static const char* const mixedWords[] = {"alpha",
                                             "Bravo",
                                             "charlie",
                                             "DELTA",
                                             "echo",
                                             "lorem",
                                             "ipsum",
                                             "x-ray",
                                             "caf\u00e9",
                                             "na\u00efve",
                                             "\u00c4rger",
                                             "stra\u00dfe",
                                             "\u0130stanbul",
                                             "\u041f\u0440\u0438\u0432\u0435\u0442",
                                             "\u043c\u0438\u0440",
                                             "\u0395\u03bb\u03bb\u03ac\u03b4\u03b1",
                                             "\u03c9\u03bc\u03ad\u03b3\u03b1",
                                             "\u6771\u4eac",
                                             "\u65e5\u672c\u8a9e",
                                             "\U0001F600",
                                             "\U0001F389ok"};
    static const char* const domains[] = {"example.org", "mail.test", "host.invalid"};
    std::mt19937 random(20261215);
    // n must not be 0, as the remainder would divide by zero. Taking the remainder gives the same
    // picks with every standard library, which std::uniform_int_distribution does not promise.
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    // In the mixed list, a line draws from all words or from the ASCII ones only.
    bool scripts = false;
    const auto word = [&] {
        if (list == BenchList::Standard)
            return std::string_view(words[pick(std::size(words))]);
        return std::string_view(mixedWords[pick(scripts ? std::size(mixedWords) : 8)]);
    };
    const auto highBytes = [&] {
        if (list == BenchList::Standard)
            return " \xa9 \xfc";
        return scripts ? " \u00a9 \u00fc" : " (c) u";
    };

    // Built by appending: GCC 12 warns falsely (-Wrestrict) on chains of operator+.
    const auto join = [](std::initializer_list<std::string_view> parts) {
        // The parts may be views of temporary strings made by number, which live until the end of
        // the caller's statement; the line returned owns its bytes.
        std::string line;
        for (auto part : parts)
            line.append(part);
        return line;
    };
    const auto number = [&](std::size_t n) { return std::to_string(pick(n)); };

    TLineList lines;
    lines.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (list == BenchList::MixedScripts)
            scripts = pick(2) == 0;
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
            // Each pass adds exactly one line, so i is also the number of lines so far and pick(i)
            // finds an earlier one. The first line has none before it and becomes a single word.
            lines.push_back(i ? lines[pick(i)] : std::string(word()));
            break;
        case 7: // padded words with punctuation
            lines.push_back(join({"  ", word(), ", ", word(), " - ", word(), "!  "}));
            break;
        default: // bytes above 127 and separators
            // The number follows the high bytes without a space: a mixed line without scripts can
            // read alpha/echo/lorem (c) u42 Bravo.
            lines.push_back(
                join({word(), "/", word(), "/", word(), highBytes(), number(100), " ", word()}));
            break;
        }
    }
    return lines;
}

} // namespace tarvolin
