#include "LineText.h"

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

struct SplitCase {
    std::string text;
    TLineList lines;
};

class SplitLinesTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitLinesTest, WholeAndInPiecesGiveTheSameLines) {
    const auto& c = GetParam();
    EXPECT_EQ(SplitLines(c.text), c.lines);
    EXPECT_EQ(CrLfLines(c.text), JoinLines(c.lines));

    // Every way of cutting the text in two must not change the lines, and
    // each line's break, put back, must give the text byte for byte.
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
        // Cuts at 0 and at the size make one piece empty. Cutting "a\r\nb" after the CR gives
        // "a\r" and "\nb", and the splitter must still report a single CrLf.
        TLineList streamed;
        std::string rebuilt;
        LineSplitter splitter;
        const auto collect = [&](std::string_view line, LineBreak brk) {
            streamed.emplace_back(line);
            rebuilt.append(line).append(BreakText(brk));
        };
        splitter.Feed(std::string_view(c.text).substr(0, cut), collect);
        splitter.Feed(std::string_view(c.text).substr(cut), collect);
        // Needed for a text such as "a": until the input is known to be over, more of the line
        // could follow.
        splitter.Finish(collect);
        EXPECT_EQ(streamed, c.lines) << "cut at " << cut;
        EXPECT_EQ(rebuilt, c.text) << "cut at " << cut;
    }
}

// "\r\r\n\n" is CR, CR LF, LF, hence three empty lines, while LF CR is two breaks. The text with a
// NUL carries an explicit length, as a plain literal would end there.
INSTANTIATE_TEST_SUITE_P(
    Breaks, SplitLinesTest,
    testing::Values(SplitCase{"", {}}, SplitCase{"a", {"a"}}, SplitCase{"a\r\n", {"a"}},
                    SplitCase{"\r\n", {""}}, SplitCase{"a\r\nb", {"a", "b"}},
                    SplitCase{"a\nb\rc\r\n", {"a", "b", "c"}}, SplitCase{"\r\r\n\n", {"", "", ""}},
                    SplitCase{"a\n\rb", {"a", "", "b"}}, SplitCase{"a\r", {"a"}},
                    SplitCase{"\r\r", {"", ""}}, SplitCase{"\r\n\r", {"", ""}},
                    SplitCase{std::string("x\0y\r\n", 5), {std::string("x\0y", 3)}},
                    SplitCase{"abcdefghijklmnopq\rABCDEFGH\n\r\n12345678",
                              {"abcdefghijklmnopq", "ABCDEFGH", "", "12345678"}}));

TEST(FindLineBreak, FindsTheFirstBreakAtEveryPlace) {
    // Bytes one bit away from CR or LF, and with the top bit set, are no breaks.
    const std::string filler = "\x0c\x0e\x0b\x8d\x8a\x2d\x1a\xff";
    for (std::size_t length = 0; length <= 24; ++length) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i)
            text += filler[i % filler.size()];
        const char* const begin = text.data();
        // With no break the result is the end pointer, also for the empty range.
        EXPECT_EQ(FindLineBreak(begin, begin + length), begin + length);
        for (std::size_t at = 0; at < length; ++at)
            for (const char brk : {'\r', '\n'}) {
                std::string withBreak = text;
                withBreak[at] = brk;
                withBreak += "\r\n"; // a later break does not count
                const char* const p = withBreak.data();
                EXPECT_EQ(FindLineBreak(p, p + withBreak.size()) - p, static_cast<long>(at))
                    << "length " << length;
            }
    }
}

TEST(AllBreaksCrLf, FindsALoneBreakAtEveryPlace) {
    // Lines of every length up to past a few blocks of the check, CR LF each,
    // between bytes one bit away from CR or LF.
    const std::string filler = "\x0c\x0e\x0b\x8d\x8a\x2d\x1a\xff";
    for (std::size_t length = 0; length <= 140; ++length) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i)
            text += i % 7 == 5 ? std::string(kCrLf) : std::string(1, filler[i % filler.size()]);
        EXPECT_TRUE(AllBreaksCrLf(text)) << "length " << length;
        EXPECT_FALSE(AllBreaksCrLf(text + '\r')) << "length " << length;
        EXPECT_FALSE(AllBreaksCrLf(text + "\n\r")) << "length " << length;
        // A lone CR or LF put in, or half of a CR LF taken out, anywhere.
        for (std::size_t at = 0; at < text.size(); ++at) {
            const bool half = text[at] == '\r' || text[at] == '\n';
            for (const char brk : half ? std::string("x") : std::string("\r\n")) {
                std::string lone = text;
                lone[at] = brk;
                EXPECT_FALSE(AllBreaksCrLf(lone)) << "length " << length << " at " << at;
            }
        }
    }
}

TEST(JoinLines, EndsEveryLineWithTheBreak) {
    EXPECT_EQ(JoinLines({"a", "", "b"}), "a\r\n\r\nb\r\n");
    EXPECT_EQ(JoinLines({}), "");
    EXPECT_EQ(JoinLines({"a", "b"}, "\n"), "a\nb\n");
}

TEST(NormalizeLineBreaks, MakesEveryBreakCrLfAndKeepsTheEnd) {
    EXPECT_EQ(NormalizeLineBreaks("a\nb\rc\r\nd"), "a\r\nb\r\nc\r\nd");
    EXPECT_EQ(NormalizeLineBreaks("\n\r"), "\r\n\r\n");
    EXPECT_EQ(NormalizeLineBreaks("\r\n\r\n"), "\r\n\r\n");
    // The explicit length keeps the NUL in the string; it and the bytes before it must pass
    // through unchanged.
    EXPECT_EQ(NormalizeLineBreaks(std::string("\xef\xbb\xbf\0", 4)),
              std::string("\xef\xbb\xbf\0", 4));
}

} // namespace
} // namespace tarvolin
