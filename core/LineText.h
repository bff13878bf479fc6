// Between text with line breaks and lists of lines. A line break is CR LF, a
// lone CR or a lone LF; a break at the very end starts no further line.
#pragma once

#include "LineRoutines.h"

#include <string>
#include <string_view>

namespace tarvolin {

inline constexpr std::string_view kCrLf = "\r\n";

TLineList SplitLines(std::string_view text);

// Every line followed by lineEnd.
std::string JoinLines(const TLineList& lines, std::string_view lineEnd = kCrLf);

// Every CR LF, lone CR and lone LF becomes CR LF; all other bytes stay.
std::string NormalizeLineBreaks(std::string_view text);

// Splits text that arrives in pieces, with the same lines as SplitLines on the
// whole: a CR at the end of one piece may be the first half of a CR LF.
class LineSplitter {
public:
    template <class OnLine> void Feed(std::string_view chunk, OnLine&& onLine) {
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            const char c = chunk[i];
            if (afterCr_) {
                afterCr_ = false;
                if (c == '\n')
                    continue;
            }
            if (c == '\r' || c == '\n') {
                afterCr_ = c == '\r';
                onLine(std::string_view(line_));
                line_.clear();
                hasLine_ = false;
            } else {
                // Append the run up to the next break at once.
                std::size_t end = chunk.find_first_of("\r\n", i);
                if (end == std::string_view::npos)
                    end = chunk.size();
                line_.append(chunk.substr(i, end - i));
                hasLine_ = true;
                i = end - 1;
            }
        }
    }

    // Delivers the last line when the text did not end with a break.
    template <class OnLine> void Finish(OnLine&& onLine) {
        if (hasLine_)
            onLine(std::string_view(line_));
        line_.clear();
        hasLine_ = false;
        afterCr_ = false;
    }

private:
    std::string line_;
    bool hasLine_ = false;
    bool afterCr_ = false;
};

} // namespace tarvolin
