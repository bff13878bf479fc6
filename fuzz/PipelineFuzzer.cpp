// RunPipeline with options taken from the input, against the run as the rules
// describe it (operation after operation over the whole list), against the
// line-by-line engine, and for the properties its output must have.
// Input: ReadPipelineInput's.
#include "FuzzSupport.h"
#include "LineText.h"
#include "Pipeline.h"

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <variant>

namespace {

using namespace tarvolin;

// Lowers the whole line first and then takes only the target letters from x. For "aBC" with
// caseLower off, t is "abc" and x is "ABC", so ctFirstLetter gives "Abc" and ctLastLetter "abC".
// An empty line returns early because front, back and size() - 1 need at least one character.
std::string ConvertCaseByTheRule(const std::string& line, const TProcessOptions& o) {
    if (line.empty())
        return line;
    const std::string t = AsciiLower(line);
    const std::string x = o.caseLower ? AsciiLower(t) : AsciiUpper(t);
    switch (o.caseTarget) {
    case ctFirstLetter:
        return x.front() + t.substr(1);
    case ctAllLetters:
        return x;
    case ctLastLetter:
        return t.substr(0, t.size() - 1) + x.back();
    }
    return line;
}

// Each active operation over every line in turn, each making a new list.
TLineList RunByTheRules(const TLineList& lines, const TProcessOptions& o) {
    // w is the complete result of the operations so far; the next one reads it and fills out.
    TLineList w = lines;
    for (int k = 0; k < kOperationCount; ++k) {
        if (!o.active[k])
            continue;
        TLineList out;
        for (const std::string& line : w) {
            const auto length = static_cast<std::int64_t>(line.size());
            switch (static_cast<TOperationKind>(k)) {
            case okAffix:
                out.push_back(o.affixAtEnd ? line + o.affixText : o.affixText + line);
                break;
            case okDeleteChars: {
                // Read per line, so a count that is no integer throws only if a line gets this
                // far; with an empty list there is no error. Both numbers are signed 64-bit: 3
                // characters less a count of 5 is -2 and does not wrap.
                const std::int64_t n = ReadInteger(o.deleteCountText);
                out.push_back(o.deleteFromEnd ? CopyByPosition(line, 1, length - n)
                                              : CopyByPosition(line, n + 1, length));
                break;
            }
            case okReplace:
                out.push_back(ReplaceUntilAbsent(line, o.searchText, o.replaceText));
                break;
            // Only the first byte of the separator text counts. For "a;b;c" cut at ';', skip 0
            // gives "a" and skip 1 gives "b".
            case okCutAtChar:
                // Our choice for an empty separator field: nothing to cut at.
                out.push_back(o.cutSeparatorText.empty()
                                  ? line
                                  : ExtractDelimitedField(line, o.cutRemoveRight ? 0 : 1,
                                                          o.cutSeparatorText[0]));
                break;
            case okDropIfContains:
                // find gives 0 for an empty text, so without the first test an empty dropText
                // would drop every line.
                if (o.dropText.empty() || line.find(o.dropText) == std::string::npos)
                    out.push_back(line);
                break;
            case okLineFilters: {
                // The filters build on each other in this order. With keepAlphaNumeric, "--" has
                // become empty by the time removeEmpty looks, and "a-b" after "ab" counts as a
                // duplicate. Stripping inside the removeEmpty test only judges the line; what is
                // kept retains its outer blanks unless stripWhitespace is on. Each break leaves
                // the switch without adding the line.
                std::string l = line;
                if (o.keepAlphaNumeric)
                    l = KeepAlphaNumeric(l);
                if (o.stripWhitespace)
                    l = StripOuterWhite(l);
                if (o.removeEmpty && StripOuterWhite(l).empty())
                    break;
                if (o.removeDuplicates && AlreadyInOutput(l, out))
                    break;
                out.push_back(l);
                break;
            }
            case okConvertCase:
                out.push_back(ConvertCaseByTheRule(line, o));
                break;
            }
        }
        w = std::move(out);
    }
    return w;
}

bool HoldsBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

bool AllDistinct(const TLineList& lines) {
    // The set folds equal lines into one, so the sizes agree only when no line repeats.
    return std::set<std::string>(lines.begin(), lines.end()).size() == lines.size();
}

// Feeding in pieces must give the same lines as splitting the whole text. With pieces of 2,
// "a\r\nb" arrives as "a\r" and "\nb", so a pair of break characters can fall across two calls.
// pieceSize must be above 0, or the loop would not advance.
void CheckSplitInPieces(std::string_view text, std::size_t pieceSize, const TLineList& lines) {
    TLineList split;
    LineSplitter splitter;
    const auto keep = [&split](std::string_view line) { split.emplace_back(line); };
    for (std::size_t at = 0; at < text.size(); at += pieceSize)
        splitter.Feed(text.substr(at, pieceSize), keep);
    splitter.Finish(keep);
    FUZZ_CHECK(split == lines);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    // The first byte is the delimiter and the rest holds the fields. in.text is a view into data,
    // so no copy is made and it must not outlive this call.
    const PipelineInput in =
        ReadPipelineInput(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1),
                          static_cast<char>(data[0]));
    const TProcessOptions& o = in.options;

    const TLineList lines = SplitLines(in.text);
    if (in.pieceSize > 0)
        CheckSplitInPieces(in.text, in.pieceSize, lines);
    for (const std::string& line : lines)
        FUZZ_CHECK(!HoldsBreak(line));

    TProcessResult result;
    // Compares the list run with the plain rules and with the streamed run. An invalid count must
    // give the same message in all three; result is then left unfilled, so the checks below are
    // skipped.
    const Outcome piped = CheckAgainstReference(in, lines, RunByTheRules, result);
    if (!std::holds_alternative<TLineList>(piped))
        return 0;

    FUZZ_CHECK(result.statusText == (result.lines.empty() ? kStatusNoLines : kStatusCompleted));
    // Only the affix and the replacement bring in text of their own.
    if (!HoldsBreak(o.affixText) && !HoldsBreak(o.replaceText))
        for (const std::string& line : result.lines)
            FUZZ_CHECK(!HoldsBreak(line));
    if (o.active[okLineFilters] && o.removeDuplicates) {
        // Setting the case runs after the filters and may make kept lines
        // equal again ('Ab' and 'ab'); before it no two are.
        TProcessOptions filtersLast = o;
        // Setting the case is the last operation, so with it off the filters' output is the final
        // one. The operations before them stay on, which gives the filters the same lines as in
        // the first run.
        filtersLast.active[okConvertCase] = false;
        FUZZ_CHECK(AllDistinct(o.active[okConvertCase] ? RunPipeline(lines, filtersLast).lines
                                                       : result.lines));
    }
    return 0;
}
