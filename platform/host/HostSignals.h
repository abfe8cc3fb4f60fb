// The signals that end the installer and the one that tells of a resized terminal. Every signal
// whose default action ends the process takes the way out first: the terminal's interrupt key,
// a hangup, a termination request, the timers and limits (SIGALRM, SIGXCPU, ...), the user's
// signals and the processor's faults. A closed output pipe (SIGPIPE) and a file-size limit
// (SIGXFSZ) end nothing: the write that meets them fails and says so.
//
// Ctrl-C works as the DOS break does under the default handler: the program ends at once. On the
// way out the programs it started are killed, the terminal is restored and the held output is
// written; then the signal is raised again, so the caller sees how the program ended. The way out
// is taken on the main thread only, which owns the handles, the pipe and the screen.
#pragma once

#include <atomic>
#include <signal.h>

extern volatile sig_atomic_t HandlingFatalSignal;
// Set by the handler of SIGWINCH, taken by whichever thread presents next; lock-free, and so
// safe in a handler.
extern std::atomic<int> ResizePending;
static_assert(std::atomic<int>::is_always_lock_free);

void InstallSignalHandlers();
// Under the sanitizers the processor's faults are theirs to report, with where they came from:
// no handler of the installer's takes them.
bool LeftToTheSanitizers(int signalNumber);

// Code that a signal handler must not interrupt (curses output, the held output) runs inside
// these; a fatal signal that arrives meanwhile is acted on when the outermost one ends, on the
// main thread (a critical part that ends on another thread sends it the signal again).
void BeginCritical();
void EndCritical();
// A fatal signal has come and the program is on its way out (or will be at the end of the
// critical part under way): a critical part begun on another thread must do nothing.
bool FatalSignalPending();

// Everything that must happen on any way out: the writes still gathered written out, children
// killed, screen and keyboard given back, held output written. Safe to call more than once.
void LeaveHost();
