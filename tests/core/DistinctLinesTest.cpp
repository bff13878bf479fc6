/*
 * Exercises a set of byte strings that reports whether each inserted line is new, keeps lines in
 * insertion order and can hold a number beside each one. The tests go from plain membership
 * through growth and very long lines to references, payloads, clearing and memory accounting.
 * Several hand the set a counting memory resource, which must outlive it because the set gives its
 * blocks back when it is destroyed. References from InsertRef and ForEach are what the payload and
 * line lookups take.
 */
#include "DistinctLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory_resource>
#include <string>
#include <vector>

namespace tarvolin {
namespace {

// The six lines counted at the end are "abc", "ABC", "abc " with its space, the empty line and the
// two with a zero byte.
TEST(DistinctLines, KnowsEachLineOnceByExactBytes) {
    DistinctLines set;
    EXPECT_TRUE(set.Insert("abc"));
    EXPECT_FALSE(set.Insert("abc"));
    EXPECT_TRUE(set.Insert("ABC"));
    EXPECT_TRUE(set.Insert("abc "));
    EXPECT_TRUE(set.Insert(""));
    EXPECT_FALSE(set.Insert(""));
    // The explicit length keeps the bytes after the zero; a plain literal would end there, and
    // both lines would be just "a".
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
    // The 50000 numbers, the big line and the big line with "y" added.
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
        // The greatest single request, not a running total, so a test can tell how large the
        // blocks became.
        largest = std::max(largest, bytes);
        return std::pmr::new_delete_resource()->allocate(bytes, alignment);
    }
    void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override {
        held -= bytes;
        std::pmr::new_delete_resource()->deallocate(p, bytes, alignment);
    }
    // Only the same object counts as equal, since memory given back through another counter would
    // leave both totals wrong.
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
        return this == &other;
    }
};

// Each line ends in its own number after a run of letters, so the 6000 lines differ even where
// their lengths repeat. Adding "." makes 6000 more, hence 12000.
TEST(DistinctLines, PacksLinesOfEveryLengthThroughGrowingBlocks) {
    // Lengths from none to past the packing limit, enough of them to fill the
    // small first blocks and several full-sized ones; the memory is the caller's.
    CountingMemory memory;
    {
        // The inner scope destroys the set before the count of held bytes is compared with zero.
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

TEST(DistinctLines, VisitsLinesInTheirOrderWithTheirPayloads) {
    // Long lines are kept apart, yet come in their place; a payload stays with its line.
    DistinctLines set(std::pmr::get_default_resource(), 5);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < 3000; ++i)
        lines.push_back(i % 500 == 7 ? std::string(10000 + i, 'L') : "line " + std::to_string(i));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto [ref, inserted] = set.InsertRef(lines[i]);
        ASSERT_TRUE(inserted);
        EXPECT_EQ(set.Payload(ref), 0u);
        // These values need 40 bits, just what the five bytes asked for in the constructor can
        // hold, so a payload cut to 32 bits would show.
        set.SetPayload(ref, 0xFF'0000'0000u + i);
    }
    // Inserting a known line gives the reference of the stored one and must leave its payload
    // alone.
    const auto [again, inserted] = set.InsertRef(lines[1234]);
    EXPECT_FALSE(inserted);
    EXPECT_EQ(set.Payload(again), 0xFF'0000'0000u + 1234);

    std::size_t i = 0;
    set.ForEach([&](DistinctLines::LineRef ref) {
        // A failed assertion leaves only the lambda, and the visit goes on; it still keeps
        // lines[i] from being read past the end. The check after the loop catches a visit that
        // ends too early.
        ASSERT_LT(i, lines.size());
        EXPECT_EQ(set.Line(ref), lines[i]);
        EXPECT_EQ(set.Payload(ref), 0xFF'0000'0000u + i);
        ++i;
    });
    EXPECT_EQ(i, lines.size());
}

TEST(DistinctLines, ClearKeepsItsMemoryForTheNextLines) {
    CountingMemory memory;
    DistinctLines set(&memory, 1);
    // The rounds use the prefixes 0, 1 and 0 again, so the third succeeds only if Clear really
    // forgot the first round's lines.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 20000; ++i)
            ASSERT_TRUE(
                set.Insert("round " + std::to_string(round % 2) + " line " + std::to_string(i)));
        EXPECT_EQ(set.Size(), 20000u);
        const std::size_t held = memory.held;
        set.Clear();
        EXPECT_EQ(set.Size(), 0u);
        EXPECT_EQ(memory.held, held); // nothing given back, nothing new taken
        std::size_t visited = 0;
        set.ForEach([&](DistinctLines::LineRef) { ++visited; });
        EXPECT_EQ(visited, 0u);
    }
    EXPECT_TRUE(set.Insert("round 0 line 0"));
}

TEST(DistinctLines, MemoryAfterInsertBoundsWhatTheNextLineTakes) {
    CountingMemory memory;
    DistinctLines set(&memory, 8);
    for (std::size_t i = 0; i < 40000; ++i) {
        const std::string line =
            i % 997 == 0 ? std::string(20000, 'x') + std::to_string(i) : std::to_string(i * 7919);
        // The bound must be asked for before the insert, as it has to cover any growth that this
        // line causes. Every 997th line has over 20000 bytes, so long lines are tested among the
        // short ones.
        const std::size_t bound = set.MemoryAfterInsert(line.size());
        set.Insert(line);
        ASSERT_LE(set.MemoryUsed(), bound) << i;
        // What was really taken may exceed the set's own figure by at most 1 MiB.
        ASSERT_LE(memory.held, set.MemoryUsed() + (std::size_t{1} << 20)) << i;
    }
}

} // namespace
} // namespace tarvolin
