#include "StopSignals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace tarvolin {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// How often a pipe without a reader is tried again.
constexpr long kPauseNanoseconds = 50'000'000;

std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set in a signal handler");

bool blocked = false;
sigset_t caught;         // the stop signals blocked here
sigset_t callersSignals; // the mask before: the stop signals let in
pthread_t mainThread;    // the one that takes them

extern "C" void OnStopSignal(int signal) {
    stopSignal = signal;
}

// Waits in ppoll() with the stop signals let in; the handler's signal ends
// the wait. Without blocked signals it is a plain wait.
void WaitLettingSignalsIn(pollfd* files, nfds_t count, const timespec* timeout) {
    const int result = ::ppoll(files, count, timeout, blocked ? &callersSignals : nullptr);
    if (result < 0 && errno == EINTR)
        CheckStop();
}

} // namespace

void BlockStopSignals() {
    sigemptyset(&caught);
    sigset_t current;
    if (::pthread_sigmask(SIG_BLOCK, nullptr, &current) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : kStopSignals) {
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN &&
            !sigismember(&current, signal) && ::sigaction(signal, &action, nullptr) == 0)
            sigaddset(&caught, signal);
    }
    blocked = ::pthread_sigmask(SIG_BLOCK, &caught, &callersSignals) == 0;
    mainThread = ::pthread_self();
}

void CheckStop() {
    if (const int signal = stopSignal.load())
        throw Stopped{signal};
    if (!blocked)
        return;
    // Another thread only looks: the main thread takes the signal, in its
    // next wait or check, also while it waits for input this thread will
    // never ask for.
    if (!::pthread_equal(::pthread_self(), mainThread)) {
        sigset_t pending;
        if (::sigpending(&pending) == 0)
            for (const int signal : kStopSignals)
                if (sigismember(&caught, signal) && sigismember(&pending, signal))
                    throw Stopped{signal};
        return;
    }
    // A signal that came while no one waited is still pending: taking it here
    // leaves nothing for the handler.
    const timespec now{0, 0};
    const int signal = ::sigtimedwait(&caught, nullptr, &now);
    if (signal > 0) {
        stopSignal = signal;
        throw Stopped{signal};
    }
}

void WaitForFile(int fd, short events) {
    CheckStop();
    pollfd file{fd, events, 0};
    WaitLettingSignalsIn(&file, 1, nullptr);
}

int StopSignalSeen() {
    return stopSignal.load();
}

void EndAsSignalled(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    // Only where the signal could not end the program.
    std::_Exit(128 + signal);
}

void StopWaiter::Wait(int fd, short events) const {
    WaitForFile(fd, events);
}

void StopWaiter::Pause() const {
    CheckStop();
    const timespec pause{0, kPauseNanoseconds};
    WaitLettingSignalsIn(nullptr, 0, &pause);
}

void StopWaiter::Check() const {
    CheckStop();
}

} // namespace tarvolin
