/*
 * Runs the options form as a loop over four focus positions: each pass lets one field take the
 * keys, repaints it without highlight and turns its exit into the next focus. Yes on the question
 * or Esc in a field ends the loop, while No goes round to the source drive again. Labels, drive
 * letters, question and answer share InstallState.FieldText, so each is written out before the
 * next is prepared.
 */
#include "form/OptionsForm.h"

#include "base/Catalogue.h"
#include "base/InstallState.h"
#include "base/Text.h"
#include "form/DriveFields.h"
#include "form/FormLayout.h"
#include "form/PathEditor.h"
#include "form/YesNo.h"
#include "screen/Console.h"
#include "screen/Keyboard.h"
#include "screen/Write.h"

namespace {

constexpr uint16_t FocusSource = 0;
constexpr uint16_t FocusDestination = 1;
constexpr uint16_t FocusPath = 2;
constexpr uint16_t FocusQuestion = 3;

// The next GetMessage overwrites the catalogue's buffer, so a label is copied before it is
// written.
void WriteLabel(MessageId message, int16_t row, int16_t room) {
    const char* text = GetMessage(message);
    CopyText(InstallState.FieldText, sizeof InstallState.FieldText, text == nullptr ? "" : text);
    MoveCursor(LabelColumn, row);
    WriteStringIn(InstallState.FieldText, CurrentAttribute(), room);
}

FieldResult RunField(uint16_t focus) {
    // Each case sets the result; FieldEsc would stand only for a focus outside 0 to 3, which the
    // caller's mask rules out.
    FieldResult result = FieldEsc;
    switch (focus) {
    case FocusSource:
        ShowStatus(GetMessage(MessageSourceHelp), CurrentAttribute());
        result = EditSourceDrive();
        // This painter reads the letter back from DOS and stores it, so the source must still be
        // the current drive here.
        PaintSourceDrive(AttrNormal);
        break;
    case FocusDestination:
        ShowStatus(GetMessage(MessageDestinationHelp), CurrentAttribute());
        result = EditDestinationDrive();
        PaintDestinationDrive(AttrNormal);
        break;
    case FocusPath:
        result = EditDestinationPath();
        PaintDestinationPath(AttrNormal);
        break;
    case FocusQuestion:
        SetAttribute(AttrNormal);
        WriteQuestion();
        result = AskYesNo();
        // Whatever key ended the question, its answer stays on the row without highlight.
        MoveCursor(AnswerColumn(), QuestionRow);
        SetAttribute(AttrNormal);
        WriteString(InstallState.FieldText, CurrentAttribute());
        break;
    }
    return result;
}

} // namespace

StageResult RunOptionsForm() {
    SetAttribute(AttrNormal);
    WriteLabel(MessageSourceLabel, SourceRow, DriveLabelRoom);
    WriteLabel(MessageDestinationLabel, DestinationRow, DriveLabelRoom);
    // The source letter needs no such call, as its field has the focus first and paints itself.
    PaintDestinationDrive(AttrNormal);
    WriteLabel(MessagePathLabel, PathLabelRow, PathLabelRoom);

    uint16_t focus = FocusSource;
    for (;;) {
        const FieldResult result = RunField(focus);
        switch (result) {
        case FieldNo:
        case FieldAccepted:
        case FieldEnter:
        case FieldDown:
            ++focus;
            // At 3 the row is cleared for a fresh question; at 4, after No or Down on the
            // question, it is cleared so that no question stands there while the drives are
            // edited.
            if (focus >= FocusQuestion) {
                SetAttribute(AttrNormal);
                MoveCursor(QuestionColumn, QuestionRow);
                WriteCells(' ', CurrentAttribute(), QuestionRowWidth);
            }
            break;
        case FieldUp:
            if (focus > FocusSource)
                --focus;
            break;
        case FieldYes:
            ClearRow(StatusRow);
            return StageGoOn;
        case FieldEsc:
            ClearRow(StatusRow);
            return StageEsc;
        }
        // Leaving the question forward gives 3 + 1 = 4, which the mask turns into 0, the source
        // drive.
        focus &= 3;
        ShowStatus(GetMessage(MessageOneMoment), CurrentAttribute());
        ParkCursor();
    }
}
