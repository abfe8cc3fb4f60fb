/*
 * Takes the installer from an unprepared machine to its closing screen. RunInstallation prepares
 * the machine, shows the first screens and then lets RunStages work through the form, the
 * destination checks and the extraction. Stages report through their result codes, which are
 * boiled down to one FinishMode for Finish, and leave what later steps need in InstallState. A run
 * that ends in anything but FinishDone goes through RollBackInstallation before Finish shows the
 * closing lines.
 */
#include "flow/Sequence.h"

#include "base/Catalogue.h"
#include "base/Format.h"
#include "base/InstallState.h"
#include "base/SettingsFile.h"
#include "base/Text.h"
#include "engine/CheckDestination.h"
#include "engine/Extraction.h"
#include "engine/PrepareDestination.h"
#include "engine/Rollback.h"
#include "flow/Finish.h"
#include "flow/Stamp.h"
#include "flow/StandardOutput.h"
#include "flow/StartUp.h"
#include "form/ConfirmInstall.h"
#include "form/DriveTable.h"
#include "form/FormLayout.h"
#include "form/OptionsForm.h"
#include "screen/Box.h"
#include "screen/Console.h"
#include "screen/Keyboard.h"
#include "screen/Write.h"

// Zero until PrepareMachine has allocated it; a run that cannot get it ends there, so the screens
// and stages after that find it allocated.
FarBlock WorkBuffer = 0;

namespace {

// A centred line of a screen in the box below the banner.
struct ScreenLine {
    int16_t Row;
    MessageId Message;
};

// One height serves both layouts: the plain welcome reaches down to ContentRow + 6, the one with
// the warning to ContentRow + 7.
constexpr int16_t WelcomeHeight = 9;
constexpr ScreenLine Welcome[] = {{ContentRow + 2, MessageWelcome},
                                  {ContentRow + 4, MessageWelcomeWhat},
                                  {ContentRow + 6, MessageWelcomeKeys}};
// Under Windows the welcome closes up to make room for the warning.
constexpr ScreenLine WelcomeUnderWindows[] = {{ContentRow + 1, MessageWelcome},
                                              {ContentRow + 2, MessageWelcomeWhat},
                                              {ContentRow + 3, MessageWelcomeKeys}};
constexpr ScreenLine WindowsWarning[] = {{ContentRow + 4, MessageWindowsInBackground},
                                         {ContentRow + 5, MessageWindowsSlower},
                                         {ContentRow + 6, MessageWindowsMayStop},
                                         {ContentRow + 7, MessageWindowsAdvice}};

// The title banner that stands at the top of every screen.
void DrawScreenFrame() {
    SetAttribute(AttrTitle);
    ZoomBox(TitleRow, BoxWidth, TitleHeight, GetMessage(MessageTitle));
    SetAttribute(AttrNormal);
}

void WriteLineTable(const ScreenLine* lines, int count) {
    for (int i = 0; i < count; ++i) {
        MoveCursor(1, lines[i].Row);
        WriteCentredIn(GetMessage(lines[i].Message), BoxInside);
    }
}

// The count comes from the array's type, so a line added to a table is drawn without a number to
// change elsewhere.
template <int LineCount>
void WriteLines(const ScreenLine (&lines)[LineCount]) {
    WriteLineTable(lines, LineCount);
}

// The lines are cut at the box's frames: the message list must give them that room.
template <int LineCount>
consteval bool InsideTheBox(const ScreenLine (&lines)[LineCount]) {
    // The room must equal BoxInside, the width WriteLineTable centres in: a message with less room
    // stops the build just as one with more does.
    for (const ScreenLine& line : lines)
        if (RoomOf(line.Message) != BoxInside)
            return false;
    return true;
}
static_assert(InsideTheBox(Welcome) && InsideTheBox(WelcomeUnderWindows) &&
              InsideTheBox(WindowsWarning));

void ShowWelcome() {
    FillBackground();
    ClearRow(StatusRow);
    DrawScreenFrame();
    ZoomBox(ContentRow, BoxWidth, WelcomeHeight, nullptr);
    if (InstallState.EnvironmentCode != EnvironmentWindowsEnhanced) {
        WriteLines(Welcome);
        return;
    }
    WriteLines(WelcomeUnderWindows);
    SetAttribute(AttrTitle);
    WriteLines(WindowsWarning);
    SetAttribute(AttrNormal);
}

// Used before any stage has run, so there is nothing to roll back. The process ends here with code
// 1, while a run cancelled in the stages returns 0 from RunInstallation.
[[noreturn]] void CancelAtFirstScreens() {
    Finish(FinishCancelled);
    DosTerminate(1);
}

#if INSTALLER_EDITION_CD
constexpr int16_t InstallTypeHeight = 11;
constexpr ScreenLine InstallTypes[] = {{ContentRow + 2, MessageInstallTypeQuestion},
                                       {ContentRow + 4, MessageInstallTypeStandard},
                                       {ContentRow + 5, MessageInstallTypeSvga},
                                       {ContentRow + 6, MessageInstallTypeVga},
                                       {ContentRow + 8, MessageInstallTypeKeys}};
static_assert(InsideTheBox(InstallTypes));

void ChooseInstallType() {
    FillBackground();
    ClearRow(StatusRow);
    DrawScreenFrame();
    ZoomBox(ContentRow, BoxWidth, InstallTypeHeight, nullptr);
    WriteLines(InstallTypes);
    ParkCursor();
    // Both flags start at zero, so key 1 needs to set nothing and at most one of them is ever 1 on
    // return.
    InstallState.InstallTypeSvga = 0;
    InstallState.InstallTypeVga = 0;
    for (;;) {
        // Emptied before each read, so that a key typed ahead cannot answer the question.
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
            // Does not return, so the case needs no break.
            CancelAtFirstScreens();
        default:
            break;
        }
    }
}

// The game's command, with the CD's drive letter for its %c; a game without one runs nothing.
void RunCdLetterTool() {
    // Only the standard type, with both type flags zero, gets as far as the command.
    if (InstallState.CdMarker != 1 || InstallState.InstallTypeSvga != 0 ||
        InstallState.InstallTypeVga != 0 || Settings.CdLetter[0] == '\0')
        return;
    // With source drive D, a setting of "TOOL %c" is run as "TOOL D".
    char line[82];
    const FormatArg drive = CharArg(InstallState.SourceDrive);
    FormatMessage(line, sizeof line, Settings.CdLetter, &drive, 1);
    DosRunCommandLine(line);
}
#endif

// The stages in their order, each code mapped to the next stage or to a way of finishing.
FinishMode RunStagesInOrder() {
    if (RunOptionsForm() != StageGoOn)
        return FinishCancelled;
    if (PrepareDestination() != StageGoOn)
        return FinishFailed;
    // Comes before CheckDestination and BeginRollback, so that what a stopped run left is dealt
    // with before this run judges the destination or starts its own journal. Only Esc counts as a
    // cancel here.
    const StageResult recovered = RecoverDestination();
    if (recovered == StageEsc)
        return FinishCancelled;
    if (recovered != StageGoOn)
        return FinishFailed;
    // Kept in InstallState, not just tested; every class up to and including DestinationStop ends
    // the run as cancelled.
    InstallState.DestinationClass = CheckDestination();
    if (InstallState.DestinationClass <= DestinationStop)
        return FinishCancelled;
    if (ConfirmInstall() != StageGoOn)
        return FinishCancelled;
    if (BeginRollback() != StageGoOn)
        return FinishFailed;
    const StageResult extracted = ExtractAll();
    if (extracted == StageEsc)
        return FinishCancelled;
    // The commit is tried only after a complete extraction; if it fails, the run counts as failed
    // and RunStages rolls it back.
    if (extracted != StageGoOn || CommitInstallation() != StageGoOn)
        return FinishFailed;
#if INSTALLER_EDITION_CD
    // Runs after the commit, and its outcome is not looked at: the installation stays done
    // whatever the command does.
    RunCdLetterTool();
#endif
    return FinishDone;
}

// A game with rollback is installed whole, or its destination is as the run found it.
FinishMode RunStages() {
    const FinishMode mode = RunStagesInOrder();
    // Also reached when the run ended before BeginRollback, for example by Esc in the options
    // form.
    if (mode != FinishDone)
        RollBackInstallation();
    return mode;
}

} // namespace

void OpenOptionsFrame() {
    FillBackground();
    SetAttribute(AttrTitle);
    ZoomBox(TitleRow, BoxWidth, TitleHeight, GetMessage(MessageTitle));
    // Both rows are cleared while AttrTitle is current, and a cleared row takes the current
    // attribute; setting AttrNormal earlier would change their colour.
    ClearRow(StatusRow);
    ClearRow(MessageRow);
    SetAttribute(AttrNormal);
    ZoomBox(ContentRow, OptionsFrameWidth, OptionsFrameHeight, GetMessage(MessageOptionsTitle));
    ParkCursor();
}

// Answers every device error alike, in place of the DOS question on the screen. An empty drive
// thus comes back as a failed open, which the disk prompts can handle by asking again.
uint8_t OnCriticalError(uint16_t deviceInfo, uint16_t errorCode) {
    (void)deviceInfo;
    (void)errorCode;
    return CriticalActionFail; // the call returns its error to the code that made it
}

void PrepareMachine(char** argv, char* homeDrive) {
    LoadStamp(argv[0]);
    SetCursorShape(CursorHidden);
    DosSetCriticalErrorHandler(OnCriticalError);
    FlushKeys();
    SetAttribute(AttrNormal);
    // Memory is asked for in 16-byte paragraphs: 10240 / 16 = 640.
    WorkBuffer = DosAllocateMemory(WorkBufferSize / 16);
    if (WorkBuffer == 0) {
        // The text mode and the console are not set up yet, so the message goes to standard error.
        WriteText(DosStderr, GetMessage(MessageNoMemory));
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
    // Keys pressed while the boxes were opening must not dismiss the welcome unread.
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
    // RunStages has finished, any rollback included, before Finish starts.
    Finish(RunStages());
    return 0;
}
