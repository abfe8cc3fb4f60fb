#include "platform/host/HostSignals.h"

#include "platform/common/DosFileSystem.h"
#include "platform/host/ChildProcess.h"
#include "platform/host/ConsoleOutput.h"
#include "platform/host/HostKeyboard.h"
#include "platform/host/HostScreen.h"

#include <cstdlib>
#include <pthread.h>
#include <unistd.h>

volatile sig_atomic_t HandlingFatalSignal = 0;
std::atomic<int> ResizePending{0};

namespace {

// Every signal whose default action ends the process but SIGPIPE and SIGXFSZ (ignored, see
// InstallSignalHandlers) and SIGKILL, which no handler takes; the real-time signals end it too.
const int EndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,
                             SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,   SIGALRM, SIGTERM, SIGSTKFLT,
                             SIGXCPU, SIGPROF, SIGIO,   SIGVTALRM, SIGPWR,  SIGSYS};

template <typename Action>
void ForEachEndingSignal(Action act) {
    for (int signalNumber : EndingSignals)
        if (!LeftToTheSanitizers(signalNumber))
            act(signalNumber);
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber)
        act(signalNumber);
}

sigset_t EndingSet() {
    sigset_t set;
    sigemptyset(&set);
    ForEachEndingSignal([&](int signalNumber) { sigaddset(&set, signalNumber); });
    return set;
}

// Shared with the screen's presenter thread, which may be inside a critical part while the main
// thread takes the signal; lock-free atomics are safe in a handler.
std::atomic<int> CriticalDepth{0};
std::atomic<int> DeferredSignal{0};
pthread_t MainThread;

[[noreturn]] void EndBySignal(int signalNumber) {
    // The other ending signals wait from here on: one that came in the middle of the way out
    // would begin it again and never finish the first.
    const sigset_t ending = EndingSet();
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    HandlingFatalSignal = 1;
    LeaveHost();
    signal(signalNumber, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signalNumber);
    _Exit(128 + signalNumber);
}

// A fault of the processor's, not a signal sent, cannot wait for a critical part to end: the
// instruction would fault again as soon as the handler returned.
bool RaisedByAFault(int signalNumber, const siginfo_t* info) {
    switch (signalNumber) {
    case SIGILL:
    case SIGTRAP:
    case SIGBUS:
    case SIGFPE:
    case SIGSEGV:
    case SIGSYS:
        return info != nullptr && info->si_code > 0;
    default:
        return false;
    }
}

// The signal is noted before the depth is read, and a critical part is entered before it looks
// for a noted signal, so that one of the two always sees the other. Every ending signal but a
// fault reaches the main thread only: the presenter blocks them all.
void OnFatalSignal(int signalNumber, siginfo_t* info, void*) {
    if (RaisedByAFault(signalNumber, info))
        EndBySignal(signalNumber);
    DeferredSignal = signalNumber;
    if (CriticalDepth > 0)
        return;
    EndBySignal(signalNumber);
}

void OnResize(int) {
    ResizePending = 1;
    WakePresenter(); // it draws the new size while the main thread waits in a file call
}

void Handle(int signalNumber, void (*handler)(int, siginfo_t*, void*)) {
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_mask = EndingSet();
    action.sa_flags = SA_SIGINFO; // no SA_RESTART: a resize wakes the waits so that they redraw
    sigaction(signalNumber, &action, nullptr);
}

} // namespace

bool LeftToTheSanitizers(int signalNumber) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return signalNumber == SIGSEGV || signalNumber == SIGBUS || signalNumber == SIGFPE ||
           signalNumber == SIGILL;
#else
    (void)signalNumber;
    return false;
#endif
}

void InstallSignalHandlers() {
    MainThread = pthread_self();
    ForEachEndingSignal([](int signalNumber) { Handle(signalNumber, OnFatalSignal); });
    Handle(SIGWINCH, [](int signalNumber, siginfo_t*, void*) { OnResize(signalNumber); });
    signal(SIGPIPE, SIG_IGN); // a closed output pipe is a failed write, not the end
    signal(SIGXFSZ, SIG_IGN); // nor is a file-size limit: the write fails (EFBIG) and says so
    std::atexit(LeaveHost);
}

void BeginCritical() {
    ++CriticalDepth;
}

void EndCritical() {
    if (--CriticalDepth != 0)
        return;
    const int deferred = DeferredSignal;
    if (deferred == 0)
        return;
    if (pthread_equal(pthread_self(), MainThread))
        EndBySignal(deferred);
    // On the presenter thread: the main thread may be inside a file call that changes the handles
    // and the pipe the way out writes from, so it is sent the signal again and takes the way out
    // itself, where the call is interrupted.
    pthread_kill(MainThread, deferred);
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
