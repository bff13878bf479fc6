#include "DistinctLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory_resource>
#include <string>
#include <vector>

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

// Counts what the set takes and gives back.
class CountingMemory : public std::pmr::memory_resource {
public:
    std::size_t held = 0;
    std::size_t largest = 0;

private:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override {
        held += bytes;
        largest = std::max(largest, bytes);
        return std::pmr::new_delete_resource()->allocate(bytes, alignment);
    }
    void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override {
        held -= bytes;
        std::pmr::new_delete_resource()->deallocate(p, bytes, alignment);
    }
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
        return this == &other;
    }
};

TEST(DistinctLines, PacksLinesOfEveryLengthThroughGrowingBlocks) {
    // Lengths from none to past the packing limit, enough of them to fill the
    // small first blocks and several full-sized ones; the memory is the caller's.
    CountingMemory memory;
    {
        DistinctLines set(&memory);
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < 6000; ++i)
            lines.push_back(std::string(i % 5000, static_cast<char>('a' + i % 26)) +
                            std::to_string(i));
        for (const std::string& line : lines)
            ASSERT_TRUE(set.Insert(line));
        for (const std::string& line : lines)
            ASSERT_FALSE(set.Insert(line));
        for (const std::string& line : lines)
            ASSERT_TRUE(set.Insert(line + "."));
        EXPECT_EQ(set.Size(), 12000u);
        EXPECT_GE(memory.largest, std::size_t{2} << 20);
    }
    EXPECT_EQ(memory.held, 0u);
}

} // namespace
} // namespace tarvolin
