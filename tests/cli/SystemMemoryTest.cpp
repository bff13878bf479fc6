// The duplicate filter's default memory: a quarter of the machine's, or half
// of the least limit the process has.
#include "SystemMemory.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tarvolin {
namespace {

// Both shifts are done in int and widened afterwards. That works up to 1 << 30; a unit of 1 << 31
// or more would need a 64-bit operand.
constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::uint64_t kGiB = 1 << 30;

// The rows fill limits by position, the machine's memory first and the process's own limits after
// it, so reordering the members of MemoryLimits would change what each row tests. An empty brace
// leaves that entry without a value.
struct DefaultCase {
    const char* name;
    MemoryLimits limits;
    std::uint64_t expected;
};

class DefaultMemoryTest : public testing::TestWithParam<DefaultCase> {};

// With a 16 GiB machine, an 8 GiB second limit and a 300 MiB third one, the candidates are 4 GiB,
// 4 GiB and 150 MiB, and the least wins. Limits above the machine change nothing: 8 GiB gives 2
// GiB, well below half of 64 GiB. With no value at all the result is a fixed 1 GiB.
TEST_P(DefaultMemoryTest, IsTheLeastOfAQuarterOfTheMachineAndHalfOfEachLimit) {
    EXPECT_EQ(DefaultMemoryLimit(GetParam().limits), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, DefaultMemoryTest,
    testing::Values(
        DefaultCase{"MachineOnly", {16 * kGiB, {}, {}, {}}, 4 * kGiB},
        DefaultCase{"AddressSpace", {16 * kGiB, 200'000 * 1024, {}, {}}, 100'000 * 1024},
        DefaultCase{"Data", {16 * kGiB, 8 * kGiB, 300 * kMiB, {}}, 150 * kMiB},
        DefaultCase{"ControlGroup", {16 * kGiB, {}, {}, 512 * kMiB}, 256 * kMiB},
        DefaultCase{"LimitsAboveTheMachine", {8 * kGiB, 64 * kGiB, 64 * kGiB, 64 * kGiB}, 2 * kGiB},
        DefaultCase{"NothingKnown", {}, kGiB}),
    [](const auto& info) { return info.param.name; });

// The texts of /proc/self/cgroup and /proc/self/mountinfo, and the control
// group files there are.
struct GroupCase {
    const char* name;
    std::string cgroups;
    std::string mountInfo;
    // Maps a full path to the file's content; a path left out counts as a file that does not
    // exist.
    std::map<std::string, std::string> files;
    // No value means that no limit applies, which is different from a limit of zero.
    std::optional<std::uint64_t> expected;
};

class ControlGroupTest : public testing::TestWithParam<GroupCase> {};

TEST_P(ControlGroupTest, FindsTheLeastLimitOfTheGroupAndItsAncestors) {
    const auto& c = GetParam();
    // Answers from the row's map alone, so the result does not depend on the control groups of the
    // machine that runs the test.
    const auto readFile = [&](const std::string& path) -> std::optional<std::string> {
        const auto file = c.files.find(path);
        return file == c.files.end() ? std::nullopt : std::optional(file->second);
    };
    EXPECT_EQ(ControlGroupMemoryLimit(c.cgroups, c.mountInfo, readFile), c.expected);
}

// The proc line comes first, so the mount has to be chosen by the file system type after the " -
// ", not by its position.
const std::string kUnifiedMount =
    "22 1 0:21 / /proc rw - proc proc rw\n"
    "30 22 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
// The memory controller has a mount of its own here, told apart from the cpu one by its last
// field. The cgroup2 mount is present too but must not hide the version one limit.
const std::string kHybridMounts =
    "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "32 31 0:29 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
    "35 31 0:32 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";

// The file path is the mount point plus the group's path below the mount's root. For
// MountedBelowTheRoot, /docker/abc less the root /docker/abc leaves nothing, so memory.max is read
// in the mount point itself. "max" and the huge version one number both count as no limit. The
// mount table writes a space as \040, since spaces part its fields, and it must be turned back
// before the path is built.
INSTANTIATE_TEST_SUITE_P(
    Groups, ControlGroupTest,
    testing::Values(
        GroupCase{"OwnLimit",
                  "0::/user.slice/app.scope\n",
                  kUnifiedMount,
                  {{"/sys/fs/cgroup/user.slice/app.scope/memory.max", "1073741824\n"},
                   {"/sys/fs/cgroup/user.slice/memory.max", "max\n"}},
                  kGiB},
        GroupCase{"AncestorsLimit",
                  "0::/user.slice/app.scope\n",
                  kUnifiedMount,
                  {{"/sys/fs/cgroup/user.slice/app.scope/memory.max", "max\n"},
                   {"/sys/fs/cgroup/user.slice/memory.max", "536870912\n"}},
                  512 * kMiB},
        GroupCase{"NoLimit",
                  "0::/user.slice\n",
                  kUnifiedMount,
                  {{"/sys/fs/cgroup/user.slice/memory.max", "max\n"}},
                  std::nullopt},
        GroupCase{"RootGroup", "0::/\n", kUnifiedMount, {}, std::nullopt},
        // A container sees its own group as the mount's root.
        GroupCase{"MountedBelowTheRoot",
                  "0::/docker/abc\n",
                  "30 22 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
                  {{"/sys/fs/cgroup/memory.max", "268435456\n"}},
                  256 * kMiB},
        GroupCase{"VersionOneMemoryController",
                  "9:name=systemd:/\n4:memory:/process_api/x\n1:cpu:/\n0::/\n",
                  kHybridMounts,
                  {{"/sys/fs/cgroup/memory/process_api/x/memory.limit_in_bytes", "268435456\n"},
                   {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"}},
                  256 * kMiB},
        GroupCase{"VersionOneUnlimited",
                  "4:memory:/process_api/x\n0::/\n",
                  kHybridMounts,
                  {{"/sys/fs/cgroup/memory/process_api/x/memory.limit_in_bytes",
                    "9223372036854771712\n"}},
                  std::nullopt},
        GroupCase{"SpaceInTheMountPoint",
                  "0::/a\n",
                  "30 22 0:26 / /mnt/c\\040g rw - cgroup2 cgroup2 rw\n",
                  {{"/mnt/c g/a/memory.max", "1048576\n"}},
                  kMiB},
        GroupCase{"NoControlGroups", "", "", {}, std::nullopt}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace tarvolin
