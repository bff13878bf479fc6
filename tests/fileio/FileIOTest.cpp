/*
 * Checks reading, saving and waiting in FileIO against real files in a fresh folder under /tmp,
 * with plain standard streams as the independent witness of what is on disk. A test prepares a
 * file, acts through the whole-file functions or through FileReader and SafeFileWriter, then
 * compares contents, permissions and the folder's listing. A streamed save calls Read until it
 * returns 0, Write for each piece and Commit last; until Commit the earlier file has to stay as it
 * was. Cases that expect an error text or need a resource limit go through MessageInChild, which
 * hands the message back as a string.
 */
#include "FileIO.h"

#include "MessageInChild.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvolin {
namespace {

namespace fs = std::filesystem;

std::string AllByteValues() {
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<char>(i));
    return bytes;
}

void WriteRaw(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Binary mode and stream buffer iterators keep line ends, zero bytes and white space, so a
// comparison with the result is byte for byte.
std::string ReadRaw(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class FileIOTest : public testing::Test {
protected:
    // mkdtemp rewrites the X's of the array in place, so the pattern has to be a writable array
    // and is copied to dir_ only afterwards. The folder starts with mode 0700, and the permissions
    // call widens it to 0755.
    void SetUp() override {
        char pattern[] = "/tmp/tarvolin-fileio-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Reachable for the ordinary user of MessageInChild.
        fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    void TearDown() override {
        // Each subfolder gets its owner rights back before the iterator descends into it, as it
        // opens a folder only on the next step. Links are passed over because is_directory and
        // permissions both follow them and would change the target's mode.
        for (const auto& entry : fs::recursive_directory_iterator(dir_))
            if (entry.is_directory() && !entry.is_symlink())
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir_);
    }

    // Names in the folder, to see that no temporary file is left behind.
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        // A directory iterator gives names in no fixed order; sorting lets tests compare with a
        // literal list.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

class RoundTripTest : public FileIOTest, public testing::WithParamInterface<std::string> {};

TEST_P(RoundTripTest, SavedBytesAreReadBackExactly) {
    const std::string& bytes = GetParam();
    const fs::path path = dir_ / "whole.txt";
    SaveFileBytes(path, bytes);
    EXPECT_EQ(ReadRaw(path), bytes);
    EXPECT_EQ(ReadFileBytes(path), bytes);

    // The same in odd-sized pieces, as the command-line tool streams files.
    const fs::path streamed = dir_ / "streamed.txt";
    {
        // The inner scope ends both objects before the copy is read back. If each Read fills the
        // chunk, the 3,000,256-byte case takes 733 pieces of 4093 bytes and a last one of 87, so
        // piece borders fall at uneven places.
        FileReader reader(path);
        SafeFileWriter writer(streamed);
        char chunk[4093];
        for (std::size_t n; (n = reader.Read(chunk, sizeof chunk)) > 0;)
            writer.Write(std::string_view(chunk, n));
        writer.Commit();
    }
    EXPECT_EQ(ReadRaw(streamed), bytes);
}

// Strings with zero bytes carry an explicit length, since the constructor would otherwise stop at
// the first zero. The literal is split after \xbf because a hex escape runs on through hex digits
// and would take in "abc".
INSTANTIATE_TEST_SUITE_P(Bytes, RoundTripTest,
                         testing::Values(std::string(), AllByteValues(),
                                         std::string("\xef\xbb\xbf"
                                                     "abc\r\n",
                                                     8),
                                         std::string("a\0b\0\r\n\0", 7), std::string("x\ny\rz"),
                                         // larger than the writer's buffer
                                         std::string(3'000'000, '\xa7') + AllByteValues()));

// The limit is tried below, at and just above the file's ten bytes: 4 cuts the text short, while
// 10 and 11 both give all of it. A limit beyond the end is therefore no error.
TEST_F(FileIOTest, ReadingStopsAtTheLimit) {
    const fs::path path = dir_ / "list.txt";
    WriteRaw(path, "0123456789");
    EXPECT_EQ(FileReader(path).ReadAll(4), "0123");
    EXPECT_EQ(FileReader(path).ReadAll(10), "0123456789");
    EXPECT_EQ(FileReader(path).ReadAll(11), "0123456789");
    // A device without an end.
    EXPECT_EQ(FileReader("/dev/zero").ReadAll(100'000), std::string(100'000, '\0'));
}

// Dot and dot-dot parts are folded away, a relative path is put below the current folder, and no
// slash is left at the end except for the root itself: "/x/y/." gives "/x/y", but "/x/.." gives
// "/".
TEST_F(FileIOTest, FullPathIsAbsoluteAndNormal) {
    EXPECT_EQ(FullPath("a/./b/../c.txt"), (fs::current_path() / "a/c.txt").string());
    EXPECT_EQ(FullPath("/x/../y.txt"), "/y.txt");
    EXPECT_EQ(FullPath("/x/y/."), "/x/y");
    EXPECT_EQ(FullPath("/x/.."), "/");
}

// One refused operation. prepare sets up the test folder and returns the path to act on; save
// picks saving over reading, and with it the opening words of the expected message; reason is the
// system's text that ends it.
struct FailureCase {
    std::string name;
    std::function<fs::path(const fs::path& dir)> prepare;
    bool save;
    std::string reason;
};

class FailureMessageTest : public FileIOTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(FailureMessageTest, NamesTheFullPathAndTheSystemsReason) {
    const FailureCase& c = GetParam();
    const fs::path path = c.prepare(dir_);
    // A missing path or a folder is not a regular file, so before stays empty there and the
    // content check at the end is skipped. For a regular file the check shows that a refused save
    // did not touch it.
    const std::string before = fs::is_regular_file(path) ? ReadRaw(path) : "";
    const std::string expected =
        std::string(c.save ? "Cannot create file \"" : "Cannot open file \"") + path.string() +
        "\". " + c.reason;
    const auto action = [&] {
        if (c.save)
            SaveFileBytes(path, "new");
        else
            ReadFileBytes(path);
    };
    EXPECT_EQ(MessageInChild(action, true), expected);
    if (fs::is_regular_file(path)) {
        EXPECT_EQ(ReadRaw(path), before);
    }
}

fs::path Missing(const fs::path& dir) {
    return dir / "missing.txt";
}
fs::path Folder(const fs::path& dir) {
    fs::create_directory(dir / "folder");
    return dir / "folder";
}
// The content is written before the mode is set, because a mode without write permission could
// refuse the write itself. The earlier text gives the caller something to find unchanged.
fs::path WithMode(const fs::path& dir, fs::perms mode) {
    WriteRaw(dir / "file.txt", "earlier");
    fs::permissions(dir / "file.txt", mode);
    return dir / "file.txt";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailureMessageTest,
    testing::Values(
        FailureCase{"OpenMissing", Missing, false, "No such file or directory"},
        FailureCase{"OpenFolder", Folder, false, "Is a directory"},
        FailureCase{"OpenUnreadable",
                    [](const fs::path& dir) { return WithMode(dir, fs::perms::none); }, false,
                    "Permission denied"},
        FailureCase{"CreateInMissingFolder",
                    [](const fs::path& dir) { return dir / "no" / "file.txt"; }, true,
                    "No such file or directory"},
        FailureCase{"CreateOverFolder", Folder, true, "Is a directory"},
        FailureCase{"CreateBelowFile",
                    [](const fs::path& dir) { return WithMode(dir, fs::perms::owner_all) / "x"; },
                    true, "Not a directory"},
        FailureCase{"CreateOverReadOnlyFile",
                    [](const fs::path& dir) {
                        // Nobody has write permission here, though the folder would allow the file
                        // to be replaced by another. The save has to respect the file's own mode
                        // and refuse.
                        return WithMode(dir, fs::perms::owner_read | fs::perms::others_read);
                    },
                    true, "Permission denied"},
        FailureCase{"CreateInReadOnlyFolder",
                    [](const fs::path& dir) {
                        // The reverse of the case before: the file may be written by everyone, but
                        // its folder goes from 0755 to 0555. The refusal then comes from the
                        // folder, which can take no new entry.
                        const fs::path file = WithMode(dir, fs::perms::all);
                        fs::permissions(dir,
                                        fs::perms::owner_write | fs::perms::group_write |
                                            fs::perms::others_write,
                                        fs::perm_options::remove);
                        return file;
                    },
                    true, "Permission denied"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(FileIOTest, ReadingKeepsWritersOutWhileItCanAndReadsALockedFileAllTheSame) {
    const fs::path path = dir_ / "locked.txt";
    WriteRaw(path, "text");
    // flock locks belong to the open file description, not to the process, so this second
    // descriptor conflicts with the reader's lock as another program's would.
    const int other = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    {
        // The reader holds a shared lock: an exclusive request fails and a shared one succeeds.
        // The reader has to be gone before the exclusive lock below is asked for, or that would
        // fail too.
        FileReader reader(path);
        EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(::flock(other, LOCK_SH | LOCK_NB), 0) << "others may still read";
        ::flock(other, LOCK_UN);
    }
    // Held by a writer first, the file is read as it is, as any reader would.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    // Catching the error reports its text as a test failure and still lets the descriptor be
    // closed.
    try {
        EXPECT_EQ(ReadFileBytes(path), "text");
    } catch (const FileError& e) {
        ADD_FAILURE() << e.what();
    }
    ::close(other);
}

// A write that fails part-way, as on a full disk: the file size limit makes
// every write beyond it fail with EFBIG, in a child so that nothing else of
// this process is limited.
std::string SaveWithFileSizeLimit(const fs::path& path, const std::string& bytes, bool streamed) {
    return MessageInChild([&] {
        // The default action of SIGXFSZ ends the process. With the signal ignored, write() returns
        // EFBIG instead and the error can travel up as an exception.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        if (!streamed) {
            SaveFileBytes(path, bytes);
            return;
        }
        SafeFileWriter writer(path);
        // Pieces of 10,000 bytes make 300 calls for the 3,000,000-byte text; substr shortens the
        // last piece when the size is no multiple. The failure may surface in Write or only in
        // Commit, and either one ends up in the returned message.
        for (std::size_t at = 0; at < bytes.size(); at += 10'000)
            writer.Write(std::string_view(bytes).substr(at, 10'000));
        writer.Commit();
    });
}

TEST_F(FileIOTest, AWriteFailingMidwayLeavesTheEarlierFileAsItWas) {
    const fs::path path = dir_ / "list.txt";
    WriteRaw(path, "earlier\r\n");
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const std::string bytes(3'000'000, 'x');
    // Both ways of saving run on the same file, so the second pass also relies on the first having
    // left it whole. The listing shows that the unfinished new file is gone as well.
    for (const bool streamed : {false, true}) {
        EXPECT_EQ(SaveWithFileSizeLimit(path, bytes, streamed), "Stream write error");
        EXPECT_EQ(ReadRaw(path), "earlier\r\n");
        EXPECT_EQ(fs::status(path).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        EXPECT_EQ(Listing(), std::vector<std::string>{"list.txt"});
    }
    // An empty string means that nothing was thrown. Five bytes fit under the 64 KiB limit, so the
    // failures above come from the size and not from the setup in the child.
    EXPECT_EQ(SaveWithFileSizeLimit(path, "small", false), "") << "a save within the limit";
    EXPECT_EQ(ReadRaw(path), "small");
}

// Commit is the only step that makes a save visible. Without it the destructor has to drop what
// was written, both over an earlier file and for a name that did not exist.
TEST_F(FileIOTest, AWriterDestroyedWithoutCommitChangesNothing) {
    const fs::path path = dir_ / "list.txt";
    WriteRaw(path, "earlier");
    {
        SafeFileWriter writer(path);
        writer.Write(std::string(2'000'000, 'y'));
    }
    {
        SafeFileWriter writer(dir_ / "new.txt");
        writer.Write("never committed");
    }
    EXPECT_EQ(ReadRaw(path), "earlier");
    EXPECT_EQ(Listing(), std::vector<std::string>{"list.txt"});
}

TEST_F(FileIOTest, SavingKeepsTheEarlierFilesPermissions) {
    const fs::path path = dir_ / "list.txt";
    WriteRaw(path, "earlier");
    // The mode is 0641. Its execute bit for others cannot come from the usual 0666 of a new file,
    // so a match means the mode was really carried over.
    const auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                      fs::perms::others_exec;
    fs::permissions(path, mode);
    SaveFileBytes(path, "later");
    EXPECT_EQ(fs::status(path).permissions(), mode);

    // A new file gets the usual permissions of a new file, not a private one.
    const mode_t mask = ::umask(022);
    // 0666 less the umask 022 gives 0644. The umask belongs to the whole process, so it is set
    // only around the save and put back before anything is checked.
    SaveFileBytes(dir_ / "new.txt", "new");
    ::umask(mask);
    EXPECT_EQ(fs::status(dir_ / "new.txt").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
}

// A script is saved with the permission to run, less the umask.
TEST_F(FileIOTest, ANewFileTakesTheModeAskedForLessTheUmask) {
    // 0755 less 022 stays 0755, and less 077 it becomes 0700.
    for (const auto& [umask, expected] :
         {std::pair{mode_t{022}, fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec},
          std::pair{mode_t{077}, fs::perms::owner_all}}) {
        // The number is printed in decimal, so the files are script-18 and script-63. Each round
        // needs a new name, because a file that exists keeps its earlier mode.
        const fs::path path = dir_ / ("script-" + std::to_string(umask));
        const mode_t mask = ::umask(umask);
        {
            // The umask stays set for the writer's whole life, so the result does not depend on
            // whether the mode is applied on construction or in Commit.
            SafeFileWriter writer(path, PlainWaiter(), 0755);
            writer.Write("#!/bin/sh\n");
            writer.Commit();
        }
        ::umask(mask);
        EXPECT_EQ(fs::status(path).permissions(), expected) << umask;
    }
}

TEST_F(FileIOTest, SavingThroughASymbolicLinkReplacesItsTargetAndKeepsTheLink) {
    fs::create_directory(dir_ / "real");
    WriteRaw(dir_ / "real" / "list.txt", "earlier");
    // A relative link target is resolved from the folder of the link, here dir_. The second link
    // points at a file that does not exist yet, which the save has to create in "real" instead of
    // replacing the link.
    fs::create_symlink("real/list.txt", dir_ / "link.txt");
    fs::create_symlink("real/created.txt", dir_ / "dangling.txt");

    SaveFileBytes(dir_ / "link.txt", "later");
    SaveFileBytes(dir_ / "dangling.txt", "created");

    EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.txt"));
    EXPECT_EQ(ReadRaw(dir_ / "real" / "list.txt"), "later");
    EXPECT_EQ(ReadRaw(dir_ / "real" / "created.txt"), "created");
    EXPECT_EQ(Listing(), (std::vector<std::string>{"dangling.txt", "link.txt", "real"}));
}

TEST_F(FileIOTest, AFileCanBeStreamedIntoItself) {
    const fs::path path = dir_ / "list.txt";
    WriteRaw(path, "abc\r\n");
    // Reader and writer are open on one path at once. This works only while the writer leaves the
    // earlier bytes alone until Commit; emptying the file at the start would leave nothing to
    // read.
    FileReader reader(path);
    SafeFileWriter writer(path);
    char chunk[2];
    for (std::size_t n; (n = reader.Read(chunk, sizeof chunk)) > 0;) {
        // Each piece is preceded by as many dashes as it has bytes: "ab", "c\r" and "\n" become
        // "--ab", "--c\r" and "-\n".
        std::string piece(n, '-');
        piece.append(std::string_view(chunk, n));
        writer.Write(piece);
    }
    writer.Commit();
    EXPECT_EQ(ReadRaw(path), "--ab--c\r-\n");
}

// Common Linux file systems take names of up to 255 bytes. A temporary name formed by adding to
// the target's name would be too long here, so the save must manage without one.
TEST_F(FileIOTest, TheLongestNameAFolderTakesIsSavedOverAndAnew) {
    const fs::path path = dir_ / std::string(255, 'n');
    WriteRaw(path, "earlier");
    SaveFileBytes(path, "later");
    EXPECT_EQ(ReadRaw(path), "later");
    const fs::path created = dir_ / std::string(255, 'c');
    SaveFileBytes(created, "new");
    EXPECT_EQ(ReadRaw(created), "new");
    EXPECT_EQ(Listing(), (std::vector<std::string>{std::string(255, 'c'), std::string(255, 'n')}));
}

// The new file is in the folder only once it is complete, where the file
// system allows: a run ended by force leaves nothing behind.
TEST_F(FileIOTest, TheNewFileHasNoNameUntilItIsComplete) {
    // A probe with the same kind of open: where the file system has no O_TMPFILE the test is
    // skipped, since the promise depends on it.
    const int nameless = ::open(dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (nameless < 0)
        GTEST_SKIP() << "no nameless files in " << dir_;
    ::close(nameless);
    WriteRaw(dir_ / "list.txt", "earlier");
    SafeFileWriter writer(dir_ / "list.txt");
    writer.Write(std::string(3'000'000, 'x'));
    EXPECT_EQ(Listing(), std::vector<std::string>{"list.txt"});
    writer.Commit();
    EXPECT_EQ(ReadRaw(dir_ / "list.txt"), std::string(3'000'000, 'x'));
    EXPECT_EQ(Listing(), std::vector<std::string>{"list.txt"});
}

// A waiter that gives up at once, as the command line's does at a signal.
struct GiveUp {};
// Every method throws, so whichever one the code under test calls, the wait ends at once. GiveUp
// has no base class and is not caught by handlers for FileError.
class GivingUpWaiter : public FileWaiter {
public:
    void Wait(int, short) const override { throw GiveUp{}; }
    void Pause() const override { throw GiveUp{}; }
    void Check() const override { throw GiveUp{}; }
};

// A pipe whose other end no program has opened is waited for through the
// waiter, never inside open() or read() where nothing could end the wait.
TEST_F(FileIOTest, APipeIsWaitedForThroughTheWaiter) {
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const GivingUpWaiter waiter;
    // Opening the reading end must succeed although nobody writes; the wait begins in Read. The
    // writer below already needs the other end in its constructor, so there the construction
    // itself throws.
    FileReader reader(fifo, waiter);
    char byte;
    EXPECT_THROW(reader.Read(&byte, 1), GiveUp);
    const fs::path other = dir_ / "other";
    ASSERT_EQ(::mkfifo(other.c_str(), 0600), 0);
    EXPECT_THROW(SafeFileWriter(other, waiter), GiveUp);
}

// The last look before the earlier file is given up: a waiter that gives up
// there leaves it as it was.
TEST_F(FileIOTest, GivingUpBeforeTheReplacementKeepsTheEarlierFile) {
    WriteRaw(dir_ / "list.txt", "earlier");
    const GivingUpWaiter waiter;
    SafeFileWriter writer(dir_ / "list.txt", waiter);
    writer.Write("later");
    // Construction and Write must get by without the waiter on a regular file, so Commit is the
    // first to throw. The listing is taken while the writer still exists and shows no temporary
    // name even then.
    EXPECT_THROW(writer.Commit(), GiveUp);
    EXPECT_EQ(ReadRaw(dir_ / "list.txt"), "earlier");
    EXPECT_EQ(Listing(), std::vector<std::string>{"list.txt"});
}

// Replacing the path by a new file would turn the device into a regular file, which the check on
// its type would reveal.
TEST_F(FileIOTest, ADeviceIsWrittenNotReplaced) {
    SaveFileBytes("/dev/null", "discarded");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

} // namespace
} // namespace tarvolin
