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

    // Every way of cutting the text in two must not change the lines.
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
        TLineList streamed;
        LineSplitter splitter;
        const auto collect = [&](std::string_view line) { streamed.emplace_back(line); };
        splitter.Feed(std::string_view(c.text).substr(0, cut), collect);
        splitter.Feed(std::string_view(c.text).substr(cut), collect);
        splitter.Finish(collect);
        EXPECT_EQ(streamed, c.lines) << "cut at " << cut;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Breaks, SplitLinesTest,
    testing::Values(SplitCase{"", {}}, SplitCase{"a", {"a"}}, SplitCase{"a\r\n", {"a"}},
                    SplitCase{"\r\n", {""}}, SplitCase{"a\r\nb", {"a", "b"}},
                    SplitCase{"a\nb\rc\r\n", {"a", "b", "c"}}, SplitCase{"\r\r\n\n", {"", "", ""}},
                    SplitCase{"a\n\rb", {"a", "", "b"}},
                    SplitCase{std::string("x\0y\r\n", 5), {std::string("x\0y", 3)}}));

TEST(JoinLines, EndsEveryLineWithTheBreak) {
    EXPECT_EQ(JoinLines({"a", "", "b"}), "a\r\n\r\nb\r\n");
    EXPECT_EQ(JoinLines({}), "");
    EXPECT_EQ(JoinLines({"a", "b"}, "\n"), "a\nb\n");
}

TEST(NormalizeLineBreaks, MakesEveryBreakCrLfAndKeepsTheEnd) {
    EXPECT_EQ(NormalizeLineBreaks("a\nb\rc\r\nd"), "a\r\nb\r\nc\r\nd");
    EXPECT_EQ(NormalizeLineBreaks("\n\r"), "\r\n\r\n");
    EXPECT_EQ(NormalizeLineBreaks("\r\n\r\n"), "\r\n\r\n");
    EXPECT_EQ(NormalizeLineBreaks(std::string("\xef\xbb\xbf\0", 4)),
              std::string("\xef\xbb\xbf\0", 4));
}

} // namespace
} // namespace tarvolin
