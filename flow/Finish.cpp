#include "flow/Finish.h"

#include "base/Catalogue.h"
#include "base/InstallState.h"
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
    ClearRow(25);
    ClearRow(24);
    SetAttribute(AttrError);
    WriteCentred(GetMessage(reason));
    MoveCursor(1, 25);
    WriteCentred(GetMessage(48));
}

void ShowDone() {
#if INSTALLER_EDITION_CD
    if (InstallState.SvgaMarker != 1) {
        ClearRow(23);
        SetAttribute(AttrNormal);
        WriteCentred(GetMessage(71));
        ClearRow(24);
        WriteCentred(GetMessage(72));
        ClearRow(25);
        WriteCentred(GetMessage(70));
        return;
    }
#endif
    ClearRow(24);
    SetAttribute(AttrNormal);
    WriteCentred(GetMessage(46));
    ClearRow(25);
    WriteCentred(GetMessage(70));
}

} // namespace

void Finish(FinishMode mode) {
    if (mode == FinishDone)
        ShowDone();
    else
        ShowStopped(mode == FinishFailed ? 47 : 37);
    ParkCursor();
    ReadKey();
    DosSelectDisk(static_cast<uint8_t>(InstallState.StartDrive - 'A'));
    SetAttribute(AttrPlain);
    SetCursorShape(CursorNormal);
    ClearScreen();
    WriteStamp();
    if (mode != FinishDone)
        return;
    DosSelectDisk(static_cast<uint8_t>(InstallState.DestinationDrive - 'A'));
#if INSTALLER_EDITION_CD
    // With or without svga.txt: the screen's closing lines differ, the prompt's do not.
    WriteMessageLine(DosStdout, 71);
    WriteMessageLine(DosStdout, 72);
#endif
}
