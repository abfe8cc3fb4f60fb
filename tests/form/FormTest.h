// The options form's tests: a machine with drives, the frame the installer opens around the
// form, and readers for what the person in front of the screen sees.
#pragma once

#include "base/Catalogue.h"
#include "base/InstallState.h"
#include "flow/Sequence.h"
#include "form/DriveTable.h"
#include "screen/Attributes.h"
#include "screen/Box.h"
#include "screen/Console.h"
#include "screen/Keyboard.h"
#include "screen/Write.h"
#include "tests/support/InstallerTest.h"
#include "tests/support/Screens.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using KeyScript = std::vector<uint16_t>;

inline KeyScript Chars(const std::string& text) {
    return KeyScript(text.begin(), text.end());
}

inline KeyScript operator+(KeyScript a, const KeyScript& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class FormTest : public InstallerTest {
  protected:
    void SetUp() override {
        InstallerTest::SetUp();
        UseEnglishCatalogue();
    }

    // A, C and D; one floppy drive, so B is a second name of A.
    void OneFloppyMachine() {
        MakeDrive('A');
        SimMapDrive('B', DriveFolder('A'));
        Sim.Drives[0].IoctlAnswer = 1; // A is the letter in use
        Sim.Drives[1].IoctlAnswer = 1;
        MakeDrive('C');
        MakeDrive('D');
    }

    // What the installer does before the form: the drive table, the screen with the form's
    // frame, the source drive current and the cursor out of sight.
    void PrepareForm() {
        FillDriveTable();
        OpenFrame();
    }

    void OpenFrame() {
        SetTextMode();
        InitConsole();
        SetAttribute(AttrNormal);
        OpenOptionsFrame();
        DosSelectDisk(static_cast<uint8_t>(InstallState.SourceDrive - 'A'));
        SetCursorShape(CursorHidden);
        ParkCursor();
    }

    void Press(const KeyScript& keys) {
        for (uint16_t key : keys)
            SimKey(key);
    }

    // Runs a field or the form to its return; the script must end it.
    template <typename Result>
    int16_t RunToReturn(Result (*operation)()) {
        int16_t result = -1;
        const SimOutcome outcome = SimRun([&] { result = operation(); });
        EXPECT_EQ(outcome.End, SimEnd::Returned) << "the operation still waits for a key";
        return result;
    }

    // Runs until the operation waits for a key after the script; true when it does.
    template <typename Result>
    bool RunToKeyWait(Result (*operation)()) {
        return SimRun([&] { operation(); }, true).End == SimEnd::WaitingForKey;
    }

    static std::string Message(MessageId id) {
        const char* text = GetMessage(id);
        return text == nullptr ? "" : text;
    }

    // The characters of columns first..last of a row.
    static std::string Cells(int row, int first, int last) {
        return SimRowText(row).substr(static_cast<size_t>(first - 1),
                                      static_cast<size_t>(last - first + 1));
    }

    static bool AllAttributes(int row, int first, int last, uint8_t attribute) {
        for (int column = first; column <= last; ++column)
            if (SimAttrAt(column, row) != attribute)
                return false;
        return true;
    }

    static std::string Trimmed(std::string text) {
        const size_t end = text.find_last_not_of(' ');
        text.erase(end == std::string::npos ? 0 : end + 1);
        const size_t start = text.find_first_not_of(' ');
        return start == std::string::npos ? "" : text.substr(start);
    }

    // The status line as its words, and blank when it holds nothing.
    static std::string StatusText() { return Trimmed(SimRowText(StatusRow)); }

    static bool RowBlank(int row) {
        return SimRowText(row) == std::string(80, ' ') && AllAttributes(row, 1, 80, AttrNormal);
    }

    static int CursorColumnNow() { return Sim.Video.CursorColumn + 1; }
    static int CursorRowNow() { return Sim.Video.CursorRow + 1; }
    static char CurrentDrive() { return static_cast<char>('A' + DosCurrentDisk()); }
};
