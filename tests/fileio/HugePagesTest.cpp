#include "HugePages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace tarvolin {
namespace {

// Two threads take and give back pieces of every size from one resource at
// the same time, as the sort and filter stage's two threads do: each piece
// keeps what its thread wrote into it, and huge ones lie on huge pages.
TEST(HugePageMemory, ServesTwoThreadsAtOnce) {
    HugePageMemory memory;
    const auto work = [&memory](unsigned char mark, bool& intact) {
        intact = true;
        struct Piece {
            unsigned char* data;
            std::size_t size;
        };
        std::vector<Piece> pieces;
        for (int round = 0; round < 200; ++round) {
            const std::size_t size =
                round % 4 == 0 ? (std::size_t{2} << 20) + round * 4096 : 64 + round * 97;
            auto* data = static_cast<unsigned char*>(memory.allocate(size));
            if (size >= (std::size_t{2} << 20) &&
                reinterpret_cast<std::uintptr_t>(data) % (std::size_t{2} << 20) != 0)
                intact = false;
            std::memset(data, mark, size);
            pieces.push_back({data, size});
            if (round % 3 == 2) {
                const Piece piece = pieces[pieces.size() / 2];
                for (std::size_t i = 0; i < piece.size; i += 511)
                    intact = intact && piece.data[i] == mark;
                memory.deallocate(piece.data, piece.size);
                pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(pieces.size() / 2));
            }
        }
        for (const Piece& piece : pieces) {
            for (std::size_t i = 0; i < piece.size; i += 511)
                intact = intact && piece.data[i] == mark;
            memory.deallocate(piece.data, piece.size);
        }
    };
    bool firstIntact = false;
    bool secondIntact = false;
    std::thread other([&] { work(0xA5, secondIntact); });
    work(0x5A, firstIntact);
    other.join();
    EXPECT_TRUE(firstIntact);
    EXPECT_TRUE(secondIntact);
}

} // namespace
} // namespace tarvolin
