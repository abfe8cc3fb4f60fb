#include "flow/Sequence.h"

#include "base/Catalogue.h"
#include "base/Format.h"
#include "base/InstallState.h"
#include "base/Text.h"
#include "engine/CheckDestination.h"
#include "engine/Extraction.h"
#include "engine/PrepareDestination.h"
#include "flow/Finish.h"
#include "flow/Stamp.h"
#include "flow/StandardOutput.h"
#include "flow/StartUp.h"
#include "form/ConfirmInstall.h"
#include "form/DriveTable.h"
#include "form/OptionsForm.h"
#include "screen/Box.h"
#include "screen/Console.h"
#include "screen/Keyboard.h"
#include "screen/Write.h"

FarBlock WorkBuffer = 0;

namespace {

// The title banner that stands at the top of every screen.
void DrawScreenFrame() {
    SetAttribute(AttrTitle);
    ZoomBox(1, 74, 3, GetMessage(42));
    SetAttribute(AttrNormal);
}

void WriteCentredAt(int16_t row, MessageId id) {
    MoveCursor(1, row);
    WriteCentred(GetMessage(id));
}

void ShowWelcome() {
    FillBackground();
    ClearRow(25);
    DrawScreenFrame();
    ZoomBox(7, 74, 9, nullptr);
    if (InstallState.EnvironmentCode != EnvironmentWindowsEnhanced) {
        WriteCentredAt(9, 43);
        WriteCentredAt(11, 44);
        WriteCentredAt(13, 45);
        return;
    }
    WriteCentredAt(8, 43);
    WriteCentredAt(9, 44);
    WriteCentredAt(10, 45);
    SetAttribute(AttrTitle);
    for (MessageId id = 56; id <= 59; ++id)
        WriteCentredAt(static_cast<int16_t>(11 + (id - 56)), id);
    SetAttribute(AttrNormal);
}

[[noreturn]] void CancelAtFirstScreens() {
    Finish(FinishCancelled);
    DosTerminate(1);
}

#if INSTALLER_EDITION_CD
void ChooseInstallType() {
    FillBackground();
    ClearRow(25);
    DrawScreenFrame();
    ZoomBox(7, 74, 11, nullptr);
    WriteCentredAt(9, 73);
    WriteCentredAt(11, 74);
    WriteCentredAt(12, 75);
    WriteCentredAt(13, 76);
    WriteCentredAt(15, 77);
    ParkCursor();
    InstallState.InstallTypeSvga = 0;
    InstallState.InstallTypeVga = 0;
    for (;;) {
        FlushKeys();
        switch (ReadKey()) {
        case '1':
            return;
        case '2':
            InstallState.InstallTypeSvga = 1;
            return;
        case '3':
            InstallState.InstallTypeVga = 1;
            return;
        case KeyEsc:
            CancelAtFirstScreens();
        default:
            break;
        }
    }
}

void RunCdLetterTool() {
    if (InstallState.CdMarker != 1 || InstallState.InstallTypeSvga != 0 ||
        InstallState.InstallTypeVga != 0)
        return;
    char line[82];
    const FormatArg drive = CharArg(InstallState.SourceDrive);
    FormatMessage(line, sizeof line, "cdletter %c >NUL", &drive, 1);
    DosRunCommandLine(line);
}
#endif

// The stages in their order, each code mapped to the next stage or to a way of finishing.
FinishMode RunStages() {
    if (RunOptionsForm() != StageGoOn)
        return FinishCancelled;
    if (PrepareDestination() != StageGoOn)
        return FinishFailed;
    InstallState.DestinationClass = CheckDestination();
    if (InstallState.DestinationClass <= DestinationStop)
        return FinishCancelled;
    if (ConfirmInstall() != StageGoOn)
        return FinishCancelled;
    const StageResult extracted = ExtractAll();
    if (extracted == StageEsc)
        return FinishCancelled;
    if (extracted != StageGoOn)
        return FinishFailed;
#if INSTALLER_EDITION_CD
    RunCdLetterTool();
#endif
    return FinishDone;
}

} // namespace

void OpenOptionsFrame() {
    FillBackground();
    SetAttribute(AttrTitle);
    ZoomBox(1, 74, 3, GetMessage(42));
    ClearRow(25);
    ClearRow(24);
    SetAttribute(AttrNormal);
    ZoomBox(7, 50, 14, GetMessage(41));
    ParkCursor();
}

uint8_t OnCriticalError(uint16_t deviceInfo, uint16_t errorCode) {
    (void)deviceInfo;
    (void)errorCode;
    return 3; // fail: the call returns its error to the code that made it
}

void PrepareMachine(char** argv, char* homeDrive) {
    LoadStamp(argv[0]);
    SetCursorShape(CursorHidden);
    DosSetCriticalErrorHandler(OnCriticalError);
    FlushKeys();
    SetAttribute(AttrNormal);
    WorkBuffer = DosAllocateMemory(WorkBufferSize / 16);
    if (WorkBuffer == 0) {
        WriteText(DosStderr, GetMessage(1));
        DosTerminate(1);
    }
    FillBytes(InstallState.DriveExists, 0, sizeof InstallState.DriveExists);
    FillDriveTable();
    *homeDrive = static_cast<char>('A' + DosCurrentDisk());
    SetTextMode();
    InitConsole();
}

int RunInstallation(int argc, char** argv) {
    char homeDrive = 'A';
    PrepareMachine(argv, &homeDrive);

    ShowWelcome();
    ParkCursor();
    FlushKeys();
    if (ReadKey() == KeyEsc)
        CancelAtFirstScreens();
#if INSTALLER_EDITION_CD
    ChooseInstallType();
#endif
    OpenOptionsFrame();
    ApplyCommandLineDrives(argc, argv, &homeDrive);
    SetCursorShape(CursorHidden);
    ParkCursor();
    Finish(RunStages());
    return 0;
}
