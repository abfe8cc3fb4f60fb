#include "platform/host/HostSignals.h"

#include "platform/common/DosFileSystem.h"
#include "platform/host/ChildProcess.h"
#include "platform/host/ConsoleOutput.h"
#include "platform/host/HostKeyboard.h"
#include "platform/host/HostScreen.h"

#include <cstdlib>

volatile sig_atomic_t HandlingFatalSignal = 0;
volatile sig_atomic_t ResizePending = 0;

namespace {

const int FatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile sig_atomic_t CriticalDepth = 0;
volatile sig_atomic_t DeferredSignal = 0;

[[noreturn]] void EndBySignal(int signalNumber) {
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

void OnFatalSignal(int signalNumber) {
    if (CriticalDepth > 0) {
        DeferredSignal = signalNumber;
        return;
    }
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
    std::atexit(LeaveHost);
}

void BeginCritical() {
    CriticalDepth = CriticalDepth + 1;
}

void EndCritical() {
    CriticalDepth = CriticalDepth - 1;
    if (CriticalDepth == 0 && DeferredSignal != 0)
        EndBySignal(DeferredSignal);
}

void LeaveHost() {
    FsFlushWritesForExit(); // the writes still gathered in memory, before anything else
    KillChildren();
    EndScreen();
    RestoreKeyboard();
    ReleaseOutput();
}
