#include "flow/Finish.h"

#include "base/Catalogue.h"
#include "base/InstallState.h"
#include "base/SettingsFile.h"
#include "flow/Stamp.h"
#include "flow/StandardOutput.h"
#include "platform/Platform.h"
#include "screen/Console.h"
#include "screen/Keyboard.h"
#include "screen/Write.h"

namespace {

// The two cleared rows keep the attribute that was current when the finish began; only the
// message characters are in the error colours.
void ShowStopped(MessageId reason) {
    ClearRow(StatusRow);
    ClearRow(MessageRow);
    SetAttribute(AttrError);
    WriteCentred(GetMessage(reason));
    MoveCursor(1, StatusRow);
    WriteCentred(GetMessage(MessageKeyAfterStop));
}

void ShowDone() {
#if INSTALLER_EDITION_CD
    if (InstallState.SvgaMarker != 1) {
        ClearRow(MessageRow - 1); // three closing lines: one above the message row
        SetAttribute(AttrNormal);
        WriteCentred(GetMessage(MessageInstalledCd));
        ClearRow(MessageRow);
        WriteCentred(GetMessage(MessageHowToPlay));
        ClearRow(StatusRow);
        WriteCentred(GetMessage(MessageKeyAfterDone));
        return;
    }
#endif
    ClearRow(MessageRow);
    SetAttribute(AttrNormal);
    WriteCentred(GetMessage(MessageInstalled));
    ClearRow(StatusRow);
    WriteCentred(GetMessage(MessageKeyAfterDone));
}

} // namespace

void Finish(FinishMode mode) {
    if (mode == FinishDone)
        ShowDone();
    else
        ShowStopped(mode == FinishFailed ? MessageFailed : MessageCancelled);
    ParkCursor();
    ReadKey();
    DosSelectDisk(static_cast<uint8_t>(InstallState.StartDrive - 'A'));
    SetAttribute(AttrPlain);
    SetCursorShape(CursorNormal);
    ClearScreen();
    // A run of a game with rollback that did not end installed has put the game back as it
    // was, and the stamp would change it again.
    if (mode == FinishDone || !Settings.Rollback)
        WriteStamp();
    if (mode != FinishDone)
        return;
    DosSelectDisk(static_cast<uint8_t>(InstallState.DestinationDrive - 'A'));
#if INSTALLER_EDITION_CD
    // With or without svga.txt: the screen's closing lines differ, the prompt's do not.
    WriteMessageLine(DosStdout, MessageInstalledCd);
    WriteMessageLine(DosStdout, MessageHowToPlay);
#endif
}
