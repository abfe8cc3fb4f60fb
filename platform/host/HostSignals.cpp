#include "platform/host/HostSignals.h"

#include "platform/common/DosFileSystem.h"
#include "platform/host/ChildProcess.h"
#include "platform/host/ConsoleOutput.h"
#include "platform/host/HostKeyboard.h"
#include "platform/host/HostScreen.h"

#include <atomic>
#include <cstdlib>
#include <unistd.h>

volatile sig_atomic_t HandlingFatalSignal = 0;
volatile sig_atomic_t ResizePending = 0;

namespace {

const int FatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Shared with the screen's presenter thread, which may be inside a critical part while the main
// thread takes the signal; lock-free atomics are safe in a handler.
std::atomic<int> CriticalDepth{0};
std::atomic<int> DeferredSignal{0};
std::atomic<bool> Ending{false};

[[noreturn]] void EndBySignal(int signalNumber) {
    // The handler and the end of a critical part on the other thread may both get here; the
    // first takes the program out, the second waits for the end.
    if (Ending.exchange(true))
        for (;;)
            pause();
    HandlingFatalSignal = 1;
    LeaveHost();
    signal(signalNumber, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signalNumber);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signalNumber);
    _Exit(128 + signalNumber);
}

// The signal is noted before the depth is read, and a critical part is entered before it looks
// for a noted signal, so that one of the two always sees the other.
void OnFatalSignal(int signalNumber) {
    DeferredSignal = signalNumber;
    if (CriticalDepth > 0)
        return;
    EndBySignal(signalNumber);
}

void OnResize(int) {
    ResizePending = 1;
}

void Handle(int signalNumber, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int fatal : FatalSignals)
        sigaddset(&action.sa_mask, fatal);
    action.sa_flags = 0; // no SA_RESTART: a resize wakes the waits so that they redraw
    sigaction(signalNumber, &action, nullptr);
}

} // namespace

void InstallSignalHandlers() {
    for (int fatal : FatalSignals)
        Handle(fatal, OnFatalSignal);
    Handle(SIGWINCH, OnResize);
    signal(SIGPIPE, SIG_IGN); // a closed output pipe is a failed write, not the end
    signal(SIGXFSZ, SIG_IGN); // nor is a file-size limit: the write fails (EFBIG) and says so
    std::atexit(LeaveHost);
}

void BeginCritical() {
    ++CriticalDepth;
}

void EndCritical() {
    if (--CriticalDepth == 0 && DeferredSignal != 0)
        EndBySignal(DeferredSignal);
}

bool FatalSignalPending() {
    return DeferredSignal != 0;
}

void LeaveHost() {
    FsFlushWritesForExit(); // the writes still gathered in memory, before anything else
    KillChildren();
    EndScreen();
    RestoreKeyboard();
    ReleaseOutput();
}
