// The signals that end the installer (the terminal's interrupt key, a hangup, a termination
// request) and the one that tells of a resized terminal. A file-size limit (SIGXFSZ) ends
// nothing: the write that meets it fails as on a full disk.
//
// Ctrl-C works as the DOS break does under the default handler: the program ends at once. On the
// way out the programs it started are killed, the terminal is restored and the held output is
// written; then the signal is raised again, so the caller sees how the program ended.
#pragma once

#include <signal.h>

extern volatile sig_atomic_t HandlingFatalSignal;
extern volatile sig_atomic_t ResizePending;

void InstallSignalHandlers();

// Code that a signal handler must not interrupt (curses output, the held output) runs inside
// these; a fatal signal that arrives meanwhile is acted on when the outermost one ends.
void BeginCritical();
void EndCritical();
// A fatal signal has come and the program is on its way out (or will be at the end of the
// critical part under way): a critical part begun on another thread must do nothing.
bool FatalSignalPending();

// Everything that must happen on any way out: the writes still gathered written out, children
// killed, screen and keyboard given back, held output written. Safe to call more than once, and
// on the screen's presenter thread when a signal ends the program there.
void LeaveHost();
