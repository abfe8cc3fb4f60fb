// Any keys at the options form, on machines with different drives: whatever is typed, the path
// keeps the shape of a DOS path (at most 40 characters of letters, digits, '_', '.' and '\', no
// backslash first and none twice in a row), both drive letters stay letters A to Z, the
// destination is a drive DOS took and the source the current drive, at every key the form
// waits for and after it returns.
#include "base/InstallState.h"
#include "form/DriveTable.h"
#include "form/OptionsForm.h"
#include "platform/common/DosFileSystem.h"
#include "platform/sim/SimMachine.h"
#include "screen/Box.h"
#include "screen/Console.h"
#include "screen/Keyboard.h"
#include "screen/Write.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstring>

namespace {

const char* const StartPaths[] = {"QUARN\\TQ", "", "ABCDEFGH.IJK\\LMNOPQRS.TUV\\WXYZ0123.456\\7",
                                  "GAMES\\"};

bool IsPathCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '\\';
}

void CheckPath(const char* path) {
    const size_t length = strnlen(path, InstallPathMax + 1);
    if (length > InstallPathMax)
        FuzzFailure("the path has more than 40 characters");
    if (length > 0 && path[0] == '\\')
        FuzzFailure("the path starts with a backslash");
    for (size_t i = 0; i < length; ++i) {
        if (!IsPathCharacter(path[i]))
            FuzzFailure("the path holds a character a DOS path may not");
        if (i > 0 && path[i] == '\\' && path[i - 1] == '\\')
            FuzzFailure("the path has two backslashes in a row");
    }
}

void CheckDrive(char letter, const char* which) {
    if (letter < 'A' || letter > 'Z')
        FuzzFailure(std::string("the ") + which + " drive is not a letter A to Z");
}

void CheckFields() {
    CheckPath(InstallState.InstallPath);
    CheckDrive(InstallState.SourceDrive, "source");
    CheckDrive(InstallState.DestinationDrive, "destination");
    if (!FsDriveMapped(static_cast<uint8_t>(InstallState.DestinationDrive - 'A')))
        FuzzFailure("the destination is a drive DOS refuses");
    if (FsCurrentDisk() != InstallState.SourceDrive - 'A')
        FuzzFailure("the source drive is not the current drive");
    if (FsOpenHandleCount() != 0)
        FuzzFailure("the form holds a file open");
}

// The machine the first byte of the input describes. A, C (and B, D, E, Z when asked) stand
// over the scratch folders; E is a drive without its medium.
void BuildMachine(const std::string& root, uint8_t shape) {
    if (shape & 1)
        FileSystem.Drives[0] = FsDrive{}; // no floppy drive
    if (shape & 2) {
        SimMapDrive('B', root + "/a");
        Sim.Drives[0].IoctlAnswer = 1; // one floppy drive, A the letter in use
        Sim.Drives[1].IoctlAnswer = 1;
    }
    if (shape & 4)
        SimMapDrive('D', root + "/c");
    if (shape & 8) {
        SimMapDrive('E', root + "/c");
        Sim.Drives[4].NotReady = true;
    }
    if (shape & 16)
        SimMapDrive('Z', root + "/a");
    if (shape & 32)
        FileSystem.LastDrive = 26;
    std::strcpy(InstallState.InstallPath, StartPaths[(shape >> 6) & 3]);
}

// What the sequence does before the form: the drive table and the frame around the form.
void OpenForm() {
    UseFuzzCatalogue(EnglishCatalogue());
    FillDriveTable();
    SetTextMode();
    InitConsole();
    SetAttribute(AttrNormal);
    FillBackground();
    ZoomBox(7, 50, 14, nullptr);
    InstallState.SourceDrive = static_cast<char>('A' + DosCurrentDisk());
    SetCursorShape(CursorHidden);
    ParkCursor();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::string root = FreshFuzzMachine();
    BuildMachine(root, data[0]);
    OpenForm();
    for (size_t i = 1; i < size; ++i)
        Sim.Keys.push_back(data[i]); // the keyboard's own bytes: 0 starts an extended key
    Sim.OnKeyRead = CheckFields;
    // The form again after each return, until the keys run out.
    for (;;) {
        const SimOutcome outcome = SimRun([] { RunOptionsForm(); }, true);
        if (outcome.End != SimEnd::Returned)
            break;
        CheckFields();
        if (Sim.Keys.empty())
            break;
    }
    CheckFields();
    Sim.OnKeyRead = nullptr;
    return 0;
}
