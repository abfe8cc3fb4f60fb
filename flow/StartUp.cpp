#include "flow/StartUp.h"

#include "base/Catalogue.h"
#include "base/InstallState.h"
#include "base/SettingsFile.h"
#include "base/Text.h"
#include "flow/StandardOutput.h"
#include "platform/Platform.h"

namespace {

bool HasDriveLetter(const char* path) {
    return path != nullptr && path[0] != '\0' && path[1] == ':';
}

// The lines of each refusal, in their order.
constexpr MessageId RefusedWindows[] = {MessageRefusedWindows};
constexpr MessageId RefusedStandardMode[] = {MessageRefusedStandardMode, MessageRefusedNeedsMachine,
                                             MessageRefusedLeaveWindows};
constexpr MessageId RefusedTaskSwitcher[] = {MessageRefusedTaskSwitcher,
                                             MessageRefusedLeaveSwitcher};

[[noreturn]] void RefuseWithLines(const MessageId* lines, int count) {
    for (int i = 0; i < count; ++i)
        WriteMessageLine(DosStdout, lines[i]);
    DosTerminate(0);
}

template <int LineCount>
[[noreturn]] void Refuse(const MessageId (&lines)[LineCount]) {
    RefuseWithLines(lines, LineCount);
}

// The game's settings from the medium, taken whole or not at all: a faulty file ends the run
// with exit code 2 before anything is drawn, and what it names is packer --check's to tell.
void ReadSettings() {
    uint16_t line = 0;
    if (LoadGameSettings(&line) != SettingsOk) {
        const FormatArg args[] = {TextArg(GAME_SETTINGS_FILE_NAME),
                                  IntArg(static_cast<int16_t>(line))};
        if (line != 0)
            WriteMessageLine(DosStdout, MessageSettingsFaulty, args, 2);
        else
            WriteMessageLine(DosStdout, MessageSettingsUnreadable, args, 1);
        DosTerminate(2);
    }
    CopyText(InstallState.InstallPath, sizeof InstallState.InstallPath, Settings.Directory);
}

// The task-switcher check is made with BX, ES and DI cleared and gives them back afterwards.
bool TaskSwitcherAnswers(MachineRegisters& r) {
    const uint16_t bx = r.Bx, es = r.Es, di = r.Di;
    r.Ax = 0x4B02;
    r.Bx = 0;
    r.Es = 0;
    r.Di = 0;
    CallMultiplex(&r);
    const bool answered = r.Ax == 0;
    r.Bx = bx;
    r.Es = es;
    r.Di = di;
    return answered;
}

// One register set carries through the calls, as the registers would: the initialisation
// broadcast is made with whatever CX the calls before it left.
uint16_t DetectEnvironment() {
    MachineRegisters r{};
    r.Ax = 0x160A;
    CallMultiplex(&r);
    if (r.Ax == 0)
        return r.Cx == 2 ? EnvironmentWindowsStandard : EnvironmentWindowsOther;
    r.Ax = 0x1600;
    CallMultiplex(&r);
    if ((r.Ax & 0x7F) != 0)
        return EnvironmentWindowsEnhanced;
    r.Ax = 0x4680;
    CallMultiplex(&r);
    if (r.Ax != 0 || TaskSwitcherAnswers(r))
        return EnvironmentDos;
    r.Ax = 0x1605;
    CallMultiplex(&r);
    if (r.Cx == 0xFFFF)
        return EnvironmentBroadcastAnswered;
    r.Ax = 0x1606;
    CallMultiplex(&r);
    return EnvironmentBroadcastSilent;
}

} // namespace

uint16_t ProbeEnvironment() {
    InstallState.EnvironmentCode = DetectEnvironment();
    return InstallState.EnvironmentCode;
}

bool ProbeMachine() {
    MachineRegisters r{};
    GetSystemConfiguration(&r);
    const uint16_t offset = static_cast<uint16_t>(r.Bx + 13);
    return (offset & 0xFF) == 0x54 && (offset >> 8) == 0x33 && (r.Es & 0xFF) == 0x45;
}

void StartUp(int argc, char** argv) {
    InstallState.EnvironmentCode = ProbeEnvironment();
    if (HasDriveLetter(argv[0]))
        DosSelectDisk(static_cast<uint8_t>((argv[0][0] | 0x20) - 'a'));
    OpenCatalogue(argc > 1 ? argv[1] : nullptr);
    const uint16_t code = InstallState.EnvironmentCode;
    if (ProbeMachine() || code == EnvironmentWindowsOther)
        Refuse(RefusedWindows);
    if (code == EnvironmentWindowsStandard)
        Refuse(RefusedStandardMode);
    if (code == EnvironmentBroadcastAnswered || code == EnvironmentBroadcastSilent)
        Refuse(RefusedTaskSwitcher);
    // After the gate: a refused run says only why it is refused, whatever the medium holds.
    ReadSettings();
}

void ApplyCommandLineDrives(int argc, char** argv, char* homeDrive) {
    // The optional argument is the catalogue's language code; it does not name a drive.
    (void)argc;
    if (HasDriveLetter(argv[0]) && IsAsciiLetter(argv[0][0])) {
        const char letter = UpperCase(argv[0][0]);
        DosSelectDisk(static_cast<uint8_t>(letter - 'A'));
        if (DosCurrentDisk() == letter - 'A') {
            InstallState.SourceDrive = letter;
            *homeDrive = letter;
        }
    }
    DosSelectDisk(static_cast<uint8_t>(*homeDrive - 'A'));
}
