#include "DistinctLines.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvolin {
namespace {

TEST(DistinctLines, KnowsEachLineOnceByExactBytes) {
    DistinctLines set;
    EXPECT_TRUE(set.Insert("abc"));
    EXPECT_FALSE(set.Insert("abc"));
    EXPECT_TRUE(set.Insert("ABC"));
    EXPECT_TRUE(set.Insert("abc "));
    EXPECT_TRUE(set.Insert(""));
    EXPECT_FALSE(set.Insert(""));
    EXPECT_TRUE(set.Insert(std::string("a\0b", 3)));
    EXPECT_TRUE(set.Insert(std::string("a\0c", 3)));
    EXPECT_FALSE(set.Insert(std::string("a\0b", 3)));
    EXPECT_EQ(set.Size(), 6u);
}

TEST(DistinctLines, KeepsEveryLineThroughGrowthAndLargeLines) {
    DistinctLines set;
    const std::string big(3 << 20, 'x'); // larger than one storage block
    EXPECT_TRUE(set.Insert(big));
    for (int i = 0; i < 50000; ++i)
        ASSERT_TRUE(set.Insert(std::to_string(i)));
    for (int i = 0; i < 50000; i += 7)
        ASSERT_FALSE(set.Insert(std::to_string(i)));
    EXPECT_FALSE(set.Insert(big));
    EXPECT_TRUE(set.Insert(big + "y"));
    EXPECT_EQ(set.Size(), 50002u);
}

} // namespace
} // namespace tarvolin
