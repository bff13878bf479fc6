/*
 * Checks TempFile, a scratch file that is appended to and read back at any offset, for both ways
 * of keeping its name out of the folder, and then how TMPDIR chooses that folder. Appended bytes
 * gather in a buffer and go to disk when it fills or on Flush, and reads have to see both parts as
 * one. The tests also count open descriptors and list the folder to show that nothing stays
 * behind. Failing writes run in a child process, where a file size limit can be set without
 * touching the other tests.
 */
#include "TempFile.h"
#include "FileIO.h"

#include "MessageInChild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvolin {
namespace {

namespace fs = std::filesystem;

// Repeatable bytes that depend on position and seed. The i >> 8 term keeps the pattern from
// repeating every 256 bytes: with seed 0, byte 0 is 0 and byte 256 is 1, so a read from a wrong
// block is noticed.
std::string Pattern(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
    return bytes;
}

// The iterator's own descriptor is counted too, but equally in each call, so differences between
// two counts are right.
std::size_t OpenFileCount() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

class TempFileTest : public testing::TestWithParam<TempFileKind> {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tarvolin-tempfile-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The order is left as the folder gives it, which is enough because the tests compare only
    // with an empty list.
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path dir_;
};

TEST_P(TempFileTest, ReadsBackAnyRangeOfWhatWasAppended) {
    constexpr std::size_t kBuffer = 4096;
    TempFile file(dir_, kBuffer, GetParam());
    std::string expected;
    // Small pieces that gather in the buffer, one larger than it that goes out
    // directly, and a tail still in the buffer when it is read.
    std::vector<std::string> pieces;
    // The sizes run 0, 37, 74 and so on, wrapping at 300, and add up to 6,060 bytes, so the
    // 4,096-byte buffer fills on the way. The first piece is empty.
    for (unsigned i = 0; i < 40; ++i)
        pieces.push_back(Pattern(i * 37 % 300, i));
    pieces.push_back(Pattern(3 * kBuffer + 5, 99));
    pieces.push_back("");
    for (unsigned i = 0; i < 5; ++i)
        pieces.push_back(Pattern(100 + i, 200 + i));
    for (const std::string& piece : pieces) {
        file.Append(piece);
        expected += piece;
        // Size counts bytes still in the buffer as well, so it has to be right after every Append
        // and not only after a write.
        ASSERT_EQ(file.Size(), expected.size());
    }

    // 6,060 bytes of small pieces, 12,293 of the large one and 510 of the tail make 18,863. The
    // first range starts at 18,563, inside the tail that begins at 18,353.
    const std::size_t size = expected.size();
    const std::vector<std::pair<std::size_t, std::size_t>> ranges = {
        {size - 300, 300},        // only bytes not written out yet
        {0, size},                // everything
        {0, 0},                   // nothing
        {size, 0},                // nothing, at the end
        {kBuffer - 1, 2},         // across a write
        {5000, 3 * kBuffer + 20}, // longer than the buffer
        {size - 1, 1},
    };
    for (const auto& [offset, length] : ranges) {
        std::string got(length, '\0');
        file.Read(offset, got.data(), length);
        EXPECT_EQ(got, expected.substr(offset, length)) << offset << "+" << length;
    }

    // Cleared, the file starts anew and reads back only what came after.
    file.Clear();
    EXPECT_EQ(file.Size(), 0u);
    file.Append("again");
    std::string got(5, '\0');
    // Offsets count from 0 again after Clear; bytes from before must not show through.
    file.Read(0, got.data(), 5);
    EXPECT_EQ(got, "again");
}

TEST_P(TempFileTest, LeavesNoNameInTheFolderNorAnOpenFile) {
    const std::size_t openBefore = OpenFileCount();
    {
        TempFile file(dir_, 1024, GetParam());
        file.Append(Pattern(100'000, 1));
        // Flush brings the last buffered bytes to the file, so the folder is looked at when all
        // 100,000 have been written. Exactly one more descriptor is open then, and none once the
        // object is gone.
        file.Flush();
        EXPECT_EQ(Listing(), std::vector<std::string>{});
        EXPECT_EQ(OpenFileCount(), openBefore + 1);
    }
    EXPECT_EQ(Listing(), std::vector<std::string>{});
    EXPECT_EQ(OpenFileCount(), openBefore);
}

TEST_P(TempFileTest, ReadingBeyondTheEndFails) {
    TempFile file(dir_, 1024, GetParam());
    file.Append("abc");
    char bytes[4];
    // Three bytes are stored. The ranges start inside and run over, start right at the end, or lie
    // far beyond it. A range that is only partly there fails as a whole instead of giving a short
    // read.
    for (const auto& [offset, length] :
         std::vector<std::pair<std::size_t, std::size_t>>{{0, 4}, {2, 2}, {3, 1}, {100, 1}}) {
        try {
            file.Read(offset, bytes, length);
            ADD_FAILURE() << "read " << offset << "+" << length;
        } catch (const FileError& e) {
            EXPECT_STREQ(e.what(), "Temporary file read error");
        }
    }
}

TEST_P(TempFileTest, AFolderThatCannotHoldItIsNamed) {
    const fs::path regularFile = dir_ / "file";
    // The temporary stream closes at the end of the statement, so the file is complete when it is
    // used as a folder below.
    std::ofstream(regularFile) << "x";
    ASSERT_TRUE(fs::is_regular_file(regularFile));
    const std::vector<std::pair<fs::path, std::string>> cases = {
        {dir_ / "missing", "No such file or directory"},
        {dir_ / "missing" / "deeper", "No such file or directory"},
        {regularFile, "Not a directory"},
    };
    // A constructor that throws gets no destructor call, so it has to close by itself whatever it
    // opened; the count after all three failures shows that it did.
    const std::size_t openBefore = OpenFileCount();
    for (const auto& [folder, reason] : cases) {
        try {
            TempFile file(folder, 16, GetParam());
            ADD_FAILURE() << folder;
        } catch (const FileError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Cannot create a temporary file in \"" + folder.string() + "\". " + reason);
        }
    }
    EXPECT_EQ(OpenFileCount(), openBefore);
}

// A write refused part-way, as on a full disk: beyond the file size limit
// every write fails with EFBIG.
TEST_P(TempFileTest, AFailedWriteIsReported) {
    const TempFileKind kind = GetParam();
    const std::vector<std::function<void(TempFile&)>> ways = {
        // pieces gathered in the buffer, written out as it fills
        [](TempFile& file) {
            for (int i = 0; i < 100; ++i)
                file.Append(Pattern(1000, i));
        },
        // one piece larger than the buffer
        [](TempFile& file) { file.Append(Pattern(100'000, 2)); },
        // the last pieces written out on Flush
        [](TempFile& file) {
            file.Append(Pattern(60'000, 3));
            // The first piece exceeds the 8,192-byte buffer, and these 6,000 bytes fit into it.
            // Together they make 66,000, over the limit of 65,536, so the write on Flush gets
            // 5,536 bytes through at most and the rest is refused.
            file.Append(Pattern(6'000, 4));
            file.Flush();
        },
    };
    for (const auto& way : ways) {
        const std::string message = MessageInChild([&] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{64 * 1024, RLIM_INFINITY};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // The file is made inside the child, after the limit is set. The Flush after the
            // chosen way catches a write error that would otherwise still wait in the buffer.
            TempFile file(dir_, 8192, kind);
            way(file);
            file.Flush();
        });
        EXPECT_EQ(message, "Temporary file write error. File too large");
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, TempFileTest,
                         testing::Values(TempFileKind::Nameless, TempFileKind::UnlinkedName),
                         [](const testing::TestParamInfo<TempFileKind>& info) {
                             return info.param == TempFileKind::Nameless ? "Nameless"
                                                                         : "UnlinkedName";
                         });

// An unset TMPDIR (no value in tmpdir) and one set to an empty string are separate cases, and both
// have to lead to /tmp.
struct FolderCase {
    const char* name;
    std::optional<std::string> tmpdir; // unset when empty
    std::string folder;
};

class TempFolderTest : public testing::TestWithParam<FolderCase> {
protected:
    void SetUp() override {
        // The value is copied into a string before the variable is changed, because setenv may
        // invalidate the pointer that getenv returned.
        if (const char* was = std::getenv("TMPDIR"))
            saved_ = was;
        const FolderCase& c = GetParam();
        if (c.tmpdir)
            ::setenv("TMPDIR", c.tmpdir->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    // Puts back the value, or the absence of one, so later tests in this process see the
    // environment as it was.
    void TearDown() override {
        if (saved_)
            ::setenv("TMPDIR", saved_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    std::optional<std::string> saved_;
};

TEST_P(TempFolderTest, TmpdirNamesTheFolder) {
    const FolderCase& c = GetParam();
    EXPECT_EQ(TempFolder(), c.folder);
    // A folder that exists must be usable by a TempFile made without arguments. Otherwise the
    // constructor has to fail and name the folder exactly as TMPDIR gave it, without falling back
    // to /tmp.
    if (fs::is_directory(c.folder)) {
        TempFile file;
        file.Append("x");
        EXPECT_EQ(file.Size(), 1u);
    } else {
        try {
            TempFile file;
            ADD_FAILURE() << "made in " << c.folder;
        } catch (const FileError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot create a temporary file in \"" + c.folder +
                                                 "\". No such file or directory");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, TempFolderTest,
                         testing::Values(FolderCase{"Unset", std::nullopt, "/tmp"},
                                         FolderCase{"Empty", "", "/tmp"},
                                         FolderCase{"TrailingSlash", "/tmp/", "/tmp/"},
                                         FolderCase{"Missing", "/tmp/tarvolin-no-such-folder/x",
                                                    "/tmp/tarvolin-no-such-folder/x"}),
                         [](const testing::TestParamInfo<FolderCase>& info) {
                             return info.param.name;
                         });

} // namespace
} // namespace tarvolin
