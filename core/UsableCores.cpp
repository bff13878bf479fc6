/*
 * Counts the CPUs in this process's Linux affinity mask, or asks the standard library, which may
 * answer 0.
 */
#include "UsableCores.h"

#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

namespace tarvolin {

unsigned UsableCores() {
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    return std::thread::hardware_concurrency();
}

} // namespace tarvolin
