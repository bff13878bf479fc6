// Ctrl-C (SIGINT), SIGTERM and SIGHUP end a run wherever it is: its temporary
// files go, its targets stay as they were, and the program then ends as the
// signal would have ended it (a shell sees 128 plus the signal's number).
//
// The signals are blocked before anything else starts, so every thread has
// them blocked and none is ever interrupted at a point it does not expect,
// whichever thread the kernel picks. They get in only where the program looks:
// while it waits for a file (ppoll() with the signals let in) and where a long
// step asks between pieces of its work (CheckStop()).
#pragma once

#include "FileIO.h"

namespace tarvolin {

// Thrown where a stop signal is seen; unwinding removes what the run made.
struct Stopped {
    int signal;
};

// Blocks the stop signals that the caller neither ignores nor blocks itself,
// in the calling thread and so in the threads it starts afterwards.
void BlockStopSignals();

// Throws Stopped once a stop signal came. Cheap enough for a loop to ask
// every few thousand steps. Only the thread that blocked the signals takes
// one; another only sees that one is there.
void CheckStop();

// Returns once fd may be ready for events (POLLIN, POLLOUT); throws Stopped
// when a stop signal comes first.
void WaitForFile(int fd, short events);

// The signal that came, if any (0 when none did).
int StopSignalSeen();

// Ends the program as signal ends it, once the run has cleaned up.
[[noreturn]] void EndAsSignalled(int signal);

// Reading and writing that end their waits at a stop signal.
class StopWaiter : public FileWaiter {
public:
    void Wait(int fd, short events) const override;
    void Pause() const override;
    void Check() const override;
};

} // namespace tarvolin
