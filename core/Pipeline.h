// The Process run: every active operation over every line, in a fixed order.
#pragma once

#include "DistinctLines.h"
#include "LineRoutines.h"

#include <array>
#include <optional>
#include <span>
#include <string>

namespace tarvolin {

// The operations in pipeline order. The order never depends on the screen's
// order or on the order of activation.
enum TOperationKind {
    okAffix,
    okDeleteChars,
    okReplace,
    okCutAtChar,
    okDropIfContains,
    okLineFilters,
    okConvertCase
};
constexpr int kOperationCount = 7;

enum TCaseTarget { ctFirstLetter, ctAllLetters, ctLastLetter };

struct TProcessOptions {
    std::array<bool, kOperationCount> active{};
    // How the lines' bytes and the texts below are read as characters.
    TextMode textMode = TextMode::SingleByte;

    std::string affixText;
    bool affixAtEnd = false;

    std::string deleteCountText;
    bool deleteFromEnd = false;

    std::string searchText;
    std::string replaceText;

    std::string cutSeparatorText; // only its first character counts (FirstChar)
    bool cutRemoveRight = false;  // true: keep the field before the separator

    std::string dropText;

    bool keepAlphaNumeric = false;
    bool stripWhitespace = false;
    bool removeEmpty = false;
    bool removeDuplicates = false;

    TCaseTarget caseTarget = ctFirstLetter;
    bool caseLower = false;
};

inline constexpr const char* kStatusCompleted = "Process completed";
inline constexpr const char* kStatusNoLines = "No lines affected";

struct TProcessResult {
    TLineList lines;
    std::string statusText;
};

// Runs the operations over one line at a time, so that a list in memory and a
// stream of any length give the same results. It remembers the lines kept by
// the duplicate filter; everything else is per line.
class LineEngine {
public:
    // The duplicate filter keeps its lines in memory.
    explicit LineEngine(const TProcessOptions& options,
                        std::pmr::memory_resource* memory = std::pmr::get_default_resource());

    // Transforms the lines in place and gathers those that stay at the front,
    // in their order; returns how many stay. Successive calls continue one
    // list: a line equal to one kept by an earlier call is a duplicate. The
    // result is that of Process on each line; batches only let the duplicate
    // filter look lines up while others are on their way from memory.
    // Throws InvalidIntegerError on the first line when the delete count is
    // not an integer.
    std::size_t ProcessBatch(std::span<std::string> lines);

    // One line; false when an operation removed it.
    bool Process(std::string& line) { return ProcessBatch({&line, 1}) == 1; }

private:
    // Everything before the duplicate filter; false when the line is removed.
    bool Transform(std::string& line);
    // The part of the line, a view into it, that deleting keeps.
    std::string_view DeleteChars(std::string_view line);
    // Narrows view, a part of line, and may write over that part.
    bool ApplyFilters(std::string& line, std::string_view& view) const;
    // Of the lines of a chunk at the places listed, keeps those not seen
    // before, listed at the front; returns how many.
    std::size_t RemoveDuplicates(std::span<std::string> chunk, std::span<std::uint16_t> staying);
    void ConvertCase(std::string& line) const;

    const TProcessOptions& options_;
    std::optional<std::int32_t> deleteCount_; // read at the first line only
    TextMode mode_;
    std::string_view separator_; // the first character of the separator text
    bool removeDuplicates_;
    TextReplacer replacer_;
    DistinctLines keptLines_;
};

TProcessResult RunPipeline(const TLineList& lines, const TProcessOptions& options);
// The same, consuming the caller's list to spare a copy of every line.
TProcessResult RunPipeline(TLineList&& lines, const TProcessOptions& options);

} // namespace tarvolin
