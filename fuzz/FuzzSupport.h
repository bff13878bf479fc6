// What the fuzz targets share: reporting a broken property and reading fields
// out of the input.
#pragma once

#include "LineStream.h"
#include "Pipeline.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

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

// The options of a run and its text, as the pipeline targets read them: a
// delimiter byte, then flags, affix text, delete count, search text,
// replacement, cut separator and drop text separated by it, then the text,
// whose lines are split as the editor's are. Flags are letters: ADRCXFV switch
// on the operations in pipeline order; s suffix, e from the ending, r keep the
// field before the separator, k w m u the four filters, l lower case, a all
// letters, t last letter; a digit feeds the text to the splitter in pieces of
// that size.
struct PipelineInput {
    TProcessOptions options;
    std::size_t pieceSize = 0; // 0: the text in one piece
    std::string_view text;
};

inline PipelineInput ReadPipelineInput(std::string_view rest, char delimiter) {
    PipelineInput in;
    TProcessOptions& o = in.options;
    constexpr std::string_view operationLetters = "ADRCXFV";
    for (const char c : TakeField(rest, delimiter)) {
        if (const std::size_t k = operationLetters.find(c); k != std::string_view::npos)
            o.active[k] = true;
        else if (c >= '1' && c <= '9')
            in.pieceSize = static_cast<std::size_t>(c - '0');
        o.affixAtEnd |= c == 's';
        o.deleteFromEnd |= c == 'e';
        o.cutRemoveRight |= c == 'r';
        o.keepAlphaNumeric |= c == 'k';
        o.stripWhitespace |= c == 'w';
        o.removeEmpty |= c == 'm';
        o.removeDuplicates |= c == 'u';
        o.caseLower |= c == 'l';
        if (c == 'a')
            o.caseTarget = ctAllLetters;
        if (c == 't')
            o.caseTarget = ctLastLetter;
    }
    o.affixText = TakeField(rest, delimiter);
    o.deleteCountText = TakeField(rest, delimiter);
    o.searchText = TakeField(rest, delimiter);
    o.replaceText = TakeField(rest, delimiter);
    o.cutSeparatorText = TakeField(rest, delimiter);
    o.dropText = TakeField(rest, delimiter);
    in.text = rest;
    return in;
}

// The lines of a run, or the message of the error that stopped it.
using Outcome = std::variant<TLineList, std::string>;

template <class Run> Outcome Capture(Run&& run) {
    try {
        return run();
    } catch (const InvalidIntegerError& error) {
        return std::string(error.what());
    }
}

// The lines a line stream leaves of text fed in pieces of pieceSize (0: in
// one piece).
inline TLineList StreamedInPieces(std::string_view text, std::size_t pieceSize,
                                  const TProcessOptions& o) {
    ListSink sink;
    LineStream stream(o, sink);
    const std::size_t step = pieceSize == 0 ? std::max<std::size_t>(text.size(), 1) : pieceSize;
    for (std::size_t at = 0; at < text.size(); at += step)
        stream.Feed(text.substr(at, step));
    stream.Finish();
    return std::move(sink.lines);
}

// The comparison both pipeline targets make: Process over the lines of the
// input as a list, as the reference (the rules written out plainly) gives
// them, and as a stream fed the text in pieces. Returns the list run's
// outcome, its result in result.
template <class Reference>
Outcome CheckAgainstReference(const PipelineInput& in, const TLineList& lines,
                              Reference&& reference, TProcessResult& result) {
    const Outcome piped = Capture([&] {
        result = RunPipeline(lines, in.options);
        return result.lines;
    });
    FUZZ_CHECK(piped == Capture([&] { return reference(lines, in.options); }));
    FUZZ_CHECK(piped ==
               Capture([&] { return StreamedInPieces(in.text, in.pieceSize, in.options); }));
    return piped;
}

} // namespace tarvolin
