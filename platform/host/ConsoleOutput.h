// The standard output and standard error of the installer and of the programs it runs. While the
// screen covers the terminal they would write to, their text is held and written out once the
// terminal is handed back; otherwise it goes straight through.
#pragma once

#include "platform/Platform.h"

#include <stddef.h>
#include <string>

// The installer's texts are in code page 437, as on its screen, and leave as UTF-8, the
// screen's glyphs: a control byte shows as the glyph the adapter draws for it, so that no text
// of a catalogue can send the terminal a sequence. The DOS line end CR LF, and LF, stay line
// ends; a CR at the end of one write waits for the next to tell whether it ends a line.
struct InstallerTextState {
    bool PendingCarriageReturn = false;
};
std::string InstallerTextForTerminal(InstallerTextState& state, const char* data, size_t count);
// The end of the text: a CR still waiting, as its glyph in `out`; answers the bytes. Allocates
// nothing, for the way out of a signal.
size_t EndInstallerText(InstallerTextState& state, char out[4]);

// A child program's output, replayed once the screen has gone: UTF-8 passes as it is, the line
// ends (LF, CR LF) and tabs too; every other control character shows as ^X (ESC as ^[, DEL as
// ^?), and a C1 control or a byte that is not UTF-8 as \xNN for each of its bytes. A sequence
// cut between two reads waits for the next.
struct ChildTextState {
    char Pending[4] = {};
    size_t PendingCount = 0;
    bool PendingCarriageReturn = false;
};
std::string VisibleChildText(ChildTextState& state, const char* data, size_t count);
std::string EndVisibleChildText(ChildTextState& state);

// DOS handles 1 and 2, as the drives hand them over.
DosError ConsoleWrite(DosHandle handle, const void* data, uint16_t count, uint16_t* done);
// Host text of the platform's own (UTF-8) to host descriptor 1 or 2, held like the rest.
void WriteHostText(int fd, const std::string& text);

void SetOutputHeld(bool held); // the screen module, as it takes and hands back the terminal
bool OutputHeld(int fd);       // writes to this host descriptor are held now
// What a child wrote to a held descriptor, made visible; EndChildOutput once the child is done.
void HoldChildOutput(int fd, const char* data, size_t count);
void EndChildOutput(int fd);
// Writes what was held, and a CR still waiting, to the real descriptors. Safe in a signal
// handler as long as no hold was under way.
void ReleaseOutput();
