// How much memory the system lets this process take: the duplicate filter's
// default --memory.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarvolin {

// Each limit that applies; none is known as nullopt.
struct MemoryLimits {
    std::optional<std::uint64_t> physical;     // the machine's memory
    std::optional<std::uint64_t> addressSpace; // RLIMIT_AS (ulimit -v)
    std::optional<std::uint64_t> data;         // RLIMIT_DATA (ulimit -d)
    std::optional<std::uint64_t> controlGroup; // the control group's memory.max
};

// The limits of this process.
MemoryLimits CurrentMemoryLimits();

// The smallest of a quarter of the physical memory and half of each limit: the
// other half is the program's own, its libraries' and the rest of the run's.
// 1 GiB where nothing is known.
std::uint64_t DefaultMemoryLimit(const MemoryLimits& limits);

// The memory limit of the process's control group, the smallest of its own
// and its ancestors' (memory.max of cgroup v2, memory.limit_in_bytes of the
// v1 memory controller), found from the texts of /proc/self/cgroup and
// /proc/self/mountinfo; readFile gives a file's text, or nullopt.
std::optional<std::uint64_t> ControlGroupMemoryLimit(
    std::string_view cgroups, std::string_view mountInfo,
    const std::function<std::optional<std::string>(const std::string& path)>& readFile);

} // namespace tarvolin
