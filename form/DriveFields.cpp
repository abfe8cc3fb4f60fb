#include "form/DriveFields.h"

#include "base/Catalogue.h"
#include "base/InstallState.h"
#include "form/FormLayout.h"
#include "form/PathEditor.h"
#include "platform/Platform.h"
#include "screen/Console.h"
#include "screen/Keyboard.h"
#include "screen/Write.h"

namespace {

constexpr int16_t DriveCount = 26;

bool Present(int16_t index) {
    return index >= 0 && index < DriveCount && InstallState.DriveExists[index] == 1;
}

// The next present drive above the letter; past the last one the search wraps to A, present or
// not, so a wrap may land on a letter DOS refuses.
char StepRight(char letter) {
    const int16_t last = InstallState.LastDriveIndex;
    int16_t index = static_cast<int16_t>(letter - 'A');
    do
        ++index;
    while (index <= last && !Present(index));
    return static_cast<char>('A' + (index <= last ? index : 0));
}

char StepLeft(char letter) {
    int16_t index = static_cast<int16_t>(letter - 'A');
    do
        --index;
    while (index >= 0 && !Present(index));
    return static_cast<char>('A' + (index >= 0 ? index : InstallState.LastDriveIndex));
}

char Stepped(char letter, KeyCode key) {
    return key == KeyRight ? StepRight(letter) : StepLeft(letter);
}

void SelectDrive(char letter) {
    DosSelectDisk(static_cast<uint8_t>(letter - 'A'));
}

void PaintDriveLetter(char letter, int16_t row, TextAttribute attribute) {
    InstallState.FieldText[0] = letter;
    InstallState.FieldText[1] = '\0';
    MoveCursor(DriveColumn, row);
    WriteString(InstallState.FieldText, attribute);
    SetAttribute(AttrNormal);
    ParkCursor();
}

void ShowDriveHelp() {
    ClearRow(StatusRow);
    WriteCentred(GetMessage(MessageDriveHelp));
}

void ShowDriveError(MessageId message) {
    ShowStatus(GetMessage(message), AttrError);
    SetAttribute(AttrNormal);
    Beep();
}

// A typed key names a drive only when it is a letter; anything else (digits, extended keys)
// goes to DOS as a drive number it refuses.
char TypedLetter(KeyCode key) {
    return static_cast<char>(key & 0xFF);
}

} // namespace

bool SelectAndCheckDrive(char letter) {
    DosSelectDisk(static_cast<uint8_t>(letter - 'A'));
    return 'A' + DosCurrentDisk() == static_cast<uint8_t>(letter);
}

void PaintSourceDrive(TextAttribute attribute) {
    SetAttribute(attribute);
    InstallState.SourceDrive = static_cast<char>('A' + DosCurrentDisk());
    PaintDriveLetter(InstallState.SourceDrive, SourceRow, attribute);
}

void PaintDestinationDrive(TextAttribute attribute) {
    SetAttribute(attribute);
    PaintDriveLetter(InstallState.DestinationDrive, DestinationRow, attribute);
}

FieldResult EditSourceDrive() {
    ShowDriveHelp();
    PaintSourceDrive(AttrField);
    ParkCursor();
    // The arrows search on from a candidate DOS refused, but only a drive DOS took is stored,
    // so the letter kept is always the one on the screen.
    char candidate = InstallState.SourceDrive;
    for (;;) {
        MoveCursor(DriveColumn, SourceRow);
        const KeyCode key = ReadKey();
        switch (key) {
        case KeyEnter:
        case KeySpace:
        case KeyEsc:
        case KeyUp:
        case KeyDown:
            return LeaveField(key);
        case KeyRight:
        case KeyLeft:
            candidate = Stepped(candidate, key);
            if (SelectAndCheckDrive(candidate))
                PaintSourceDrive(AttrField);
            break;
        default:
            // Only a letter DOS took is ever stored; the painter reads it back from DOS.
            if (SelectAndCheckDrive(TypedLetter(key))) {
                PaintSourceDrive(AttrField);
                ClearRow(StatusRow);
                return FieldAccepted;
            }
            ShowDriveError(MessageSourceUnreadable);
            break;
        }
    }
}

FieldResult EditDestinationDrive() {
    ShowDriveHelp();
    PaintDestinationDrive(AttrField);
    ParkCursor();
    char candidate = InstallState.DestinationDrive; // as in the source field
    for (;;) {
        const char source = InstallState.SourceDrive;
        MoveCursor(DriveColumn, DestinationRow);
        const KeyCode key = ReadKey();
        switch (key) {
        case KeyEsc:
            ClearRow(StatusRow);
            SelectDrive(source);
            return FieldExit(key);
        case KeyUp:
            PaintDestinationPath(AttrNormal);
            SelectDrive(source);
            ClearRow(StatusRow);
            return FieldExit(key);
        case KeyDown:
        case KeyEnter:
        case KeySpace:
            if (InstallState.DestinationDrive == source) {
                ShowDriveError(MessageSameAsSource);
                break;
            }
            PaintDestinationPath(AttrNormal);
            SelectDrive(source);
            ClearRow(StatusRow);
            return FieldExit(key);
        case KeyRight:
        case KeyLeft:
            // The source letter may be reached this way; leaving forward on it is refused.
            candidate = Stepped(candidate, key);
            if (SelectAndCheckDrive(candidate)) {
                InstallState.DestinationDrive = candidate;
                PaintDestinationDrive(AttrField);
                PaintDestinationPath(AttrNormal);
                ClearRow(StatusRow);
                SelectDrive(source);
            }
            break;
        default:
            if (key == static_cast<uint8_t>(source)) {
                ShowDriveError(MessageSameAsSource);
                break;
            }
            if (SelectAndCheckDrive(TypedLetter(key))) {
                InstallState.DestinationDrive = TypedLetter(key);
                PaintDestinationDrive(AttrField);
                PaintDestinationPath(AttrNormal);
                ClearRow(StatusRow);
                SelectDrive(source);
                return FieldAccepted;
            }
            ShowDriveError(MessageDestinationUnusable);
            break;
        }
    }
}
