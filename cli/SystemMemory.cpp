/*
 * Works out a default memory budget in bytes from what the system reports about the machine and
 * this process. CurrentMemoryLimits asks sysconf and getrlimit, then reads two /proc texts and
 * hands them, with its file reader, to ControlGroupMemoryLimit. That function first pairs the
 * process's groups with their mount points, then walks from the group's folder up to the mount
 * point, reading limit files through the reader alone. DefaultMemoryLimit reduces the results to
 * one number; a limit that cannot be found stays nullopt and drops out of the minimum.
 */
#include "SystemMemory.h"

#include "CommandLine.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <vector>

namespace tarvolin {
namespace {

// A v1 controller without a limit says so with a number near 2^63.
constexpr std::uint64_t kNoLimitFrom = std::uint64_t{1} << 62;

// Empty parts are kept, as the callers count fields by position: "0::/a" split at ':' gives "0",
// "" and "/a". The parts are views into text, which must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

// mountinfo writes a space in a path as \040, and so on.
std::string Unescaped(std::string_view field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Three characters must follow within the field; a backslash without three octal digits
        // after it is copied as it stands. "\040" parses to 32, a space, and i skips the digits.
        if (field[i] == '\\' && i + 3 < field.size()) {
            int code = 0;
            const auto [end, error] =
                std::from_chars(field.data() + i + 1, field.data() + i + 4, code, 8);
            if (error == std::errc() && end == field.data() + i + 4) {
                text += static_cast<char>(code);
                i += 3;
                continue;
            }
        }
        text += field[i];
    }
    return text;
}

struct Hierarchy {
    std::string cgroupPath; // the process's group, from /proc/self/cgroup
    std::string mountRoot;  // the group the mount shows at its mount point
    std::string mountPoint;
    const char* limitFile;
};

// Reads the number up to the first space or line feed: "536870912\n" gives 536870912. A text that
// is empty, too large for 64 bits or not wholly a number counts as no limit.
std::optional<std::uint64_t> LimitIn(const std::string& text) {
    const std::string_view value(text.data(), text.find_first_of(" \n") == std::string::npos
                                                  ? text.size()
                                                  : text.find_first_of(" \n"));
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    // "max": no limit.
    if (error != std::errc() || end != value.data() + value.size() || number >= kNoLimitFrom)
        return std::nullopt;
    return number;
}

} // namespace

std::optional<std::uint64_t> ControlGroupMemoryLimit(
    std::string_view cgroups, std::string_view mountInfo,
    const std::function<std::optional<std::string>(const std::string& path)>& readFile) {
    Hierarchy unified{{}, {}, {}, "memory.max"};
    Hierarchy memory{{}, {}, {}, "memory.limit_in_bytes"};
    for (const std::string_view line : Split(cgroups, '\n')) {
        const std::vector<std::string_view> fields = Split(line, ':');
        if (fields.size() < 3)
            continue;
        // Cut from the line instead of taking fields[2], since the path may itself hold colons: in
        // "0::/a:b" it starts at 1 + 0 + 2 = 3.
        const std::string_view path = line.substr(fields[0].size() + fields[1].size() + 2);
        if (fields[0] == "0" && fields[1].empty())
            unified.cgroupPath = path;
        for (const std::string_view controller : Split(fields[1], ','))
            if (controller == "memory")
                memory.cgroupPath = path;
    }
    for (const std::string_view line : Split(mountInfo, '\n')) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const std::size_t dash = line.find(" - ");
        if (dash == std::string_view::npos)
            continue;
        // The number of optional fields before the dash varies, so the two halves are split apart
        // and their fields counted from each half's own start.
        const std::vector<std::string_view> fields = Split(line.substr(0, dash), ' ');
        const std::vector<std::string_view> rest = Split(line.substr(dash + 3), ' ');
        if (fields.size() < 5 || rest.size() < 3)
            continue;
        Hierarchy* hierarchy = nullptr;
        if (rest[0] == "cgroup2")
            hierarchy = &unified;
        else if (rest[0] == "cgroup")
            for (const std::string_view option : Split(rest[2], ','))
                if (option == "memory")
                    hierarchy = &memory;
        // The first matching mount is kept; later mounts of the same hierarchy are passed over.
        if (hierarchy && hierarchy->mountPoint.empty()) {
            hierarchy->mountRoot = Unescaped(fields[3]);
            hierarchy->mountPoint = Unescaped(fields[4]);
        }
    }
    std::optional<std::uint64_t> smallest;
    for (const Hierarchy* hierarchy : {&unified, &memory}) {
        if (hierarchy->cgroupPath.empty() || hierarchy->mountPoint.empty())
            continue;
        // The group's folder below the mount point; a mount that shows
        // another part of the hierarchy shows nothing of this group.
        std::string relative = hierarchy->cgroupPath;
        const std::string& root = hierarchy->mountRoot;
        if (root != "/") {
            // The root must match whole folder names: with root "/a" the group "/a/b" becomes
            // "/b", while "/ab" is skipped.
            if (!relative.starts_with(root) ||
                (relative.size() > root.size() && relative[root.size()] != '/'))
                continue;
            relative.erase(0, root.size());
        }
        // Its own limit and each ancestor's, up to the mount point.
        for (;;) {
            // Dropping trailing slashes turns the group "/" into "", so that the mount point
            // itself is read once and the walk ends. For "/a/b" the folders read are "/a/b", "/a"
            // and "" below the mount point.
            while (!relative.empty() && relative.back() == '/')
                relative.pop_back();
            const std::string folder = hierarchy->mountPoint + relative;
            // A file that cannot be read or sets no limit does not stop the walk: an ancestor may
            // still have one.
            if (const auto text = readFile(folder + "/" + hierarchy->limitFile))
                if (const auto limit = LimitIn(*text))
                    smallest = std::min(smallest.value_or(*limit), *limit);
            if (relative.empty())
                break;
            relative.erase(relative.rfind('/'));
        }
    }
    return smallest;
}

MemoryLimits CurrentMemoryLimits() {
    MemoryLimits limits;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for a value it cannot tell. Both factors are widened before multiplying, as
    // the product can exceed a 32-bit long.
    if (pages > 0 && pageSize > 0)
        limits.physical = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    const auto limitOf = [](int resource) -> std::optional<std::uint64_t> {
        rlimit limit{};
        if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
            return std::nullopt;
        return static_cast<std::uint64_t>(limit.rlim_cur);
    };
    limits.addressSpace = limitOf(RLIMIT_AS);
    limits.data = limitOf(RLIMIT_DATA);
    const auto readFile = [](const std::string& path) -> std::optional<std::string> {
        std::ifstream in(path);
        if (!in)
            return std::nullopt;
        // Reads until the stream ends and does not ask for the file's size, which /proc reports as
        // 0.
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto cgroups = readFile("/proc/self/cgroup");
    const auto mountInfo = readFile("/proc/self/mountinfo");
    if (cgroups && mountInfo)
        limits.controlGroup = ControlGroupMemoryLimit(*cgroups, *mountInfo, readFile);
    return limits;
}

std::uint64_t DefaultMemoryLimit(const MemoryLimits& limits) {
    std::optional<std::uint64_t> smallest;
    // Divides before comparing, since the divisors differ: 16 GiB of physical memory and a control
    // group of 2 GiB give 4 GiB and 1 GiB, and 1 GiB wins.
    const auto take = [&](std::optional<std::uint64_t> limit, unsigned divisor) {
        if (limit)
            smallest = std::min(smallest.value_or(*limit / divisor), *limit / divisor);
    };
    take(limits.physical, 4);
    take(limits.addressSpace, 2);
    take(limits.data, 2);
    take(limits.controlGroup, 2);
    // Zero would switch the filter off; a page is the least it works with.
    return std::max<std::uint64_t>(smallest.value_or(std::uint64_t{1} << 30), 4096);
}

std::uint64_t DefaultMemoryLimit() {
    return DefaultMemoryLimit(CurrentMemoryLimits());
}

} // namespace tarvolin
