#pragma once

namespace tarvolin {

// The cores this process may run on: those of its CPU affinity mask where the
// system has one (taskset, a container's cpuset), else all the computer's.
// A second thread pays only where this is more than one.
unsigned UsableCores();

} // namespace tarvolin
