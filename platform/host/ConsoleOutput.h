// The standard output and standard error of the installer and of the programs it runs. While the
// screen covers the terminal they would write to, their text is held and written out once the
// terminal is handed back; otherwise it goes straight through.
#pragma once

#include "platform/Platform.h"

#include <stddef.h>
#include <string>

// The DOS line end CR LF becomes LF on the way out; a CR at the end of one write waits for the
// next to tell whether it ends a line.
struct LineEndState {
    bool PendingCarriageReturn = false;
};
std::string TranslateLineEnds(LineEndState& state, const char* data, size_t count);

// DOS handles 1 and 2, as the drives hand them over.
DosError ConsoleWrite(DosHandle handle, const void* data, uint16_t count, uint16_t* done);

void SetOutputHeld(bool held); // the screen module, as it takes and hands back the terminal
bool OutputHeld(int fd);       // writes to this host descriptor are held now
void HoldOutput(int fd, const char* data, size_t count);
// Writes what was held, and a CR still waiting, to the real descriptors. Safe in a signal
// handler as long as no hold was under way.
void ReleaseOutput();
