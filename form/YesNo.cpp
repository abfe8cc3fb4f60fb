/*
 * Asks the install question and lets the user type Y or N, switch the letter with the side arrows
 * or accept the one shown. Question and answer take turns in InstallState.FieldText, so
 * WriteQuestion must run before AskYesNo; the letter that stays there afterwards is what the
 * options form repaints.
 */
#include "form/YesNo.h"

#include "base/Catalogue.h"
#include "base/InstallState.h"
#include "base/Text.h"
#include "screen/Console.h"
#include "screen/Keyboard.h"
#include "screen/Write.h"

namespace {

constexpr KeyCode KeyYes = 'Y';
constexpr KeyCode KeyNo = 'N';

void SetAnswer(char letter) {
    InstallState.FieldText[0] = letter;
    InstallState.FieldText[1] = '\0';
}

void DrawAnswer(int16_t column, TextAttribute attribute) {
    MoveCursor(column, QuestionRow);
    WriteString(InstallState.FieldText, attribute);
}

} // namespace

int16_t AnswerColumn() {
    const char* question = GetMessage(MessageInstallQuestion);
    const size_t length = question == nullptr ? 0 : TextLength(question);
    // A question of 30 characters puts the answer at 20 + 1 + 30 = 51. From 40 characters on the
    // length counts as 40, where the written text is cut too, so the answer stays within column
    // 61, the last one blanked.
    return static_cast<int16_t>(
        QuestionColumn + 1 + (length < QuestionRoom ? static_cast<int16_t>(length) : QuestionRoom));
}

void WriteQuestion() {
    const char* question = GetMessage(MessageInstallQuestion);
    CopyText(InstallState.FieldText, sizeof InstallState.FieldText,
             question == nullptr ? "" : question);
    MoveCursor(QuestionColumn, QuestionRow);
    WriteStringIn(InstallState.FieldText, CurrentAttribute(), QuestionRoom);
}

FieldResult AskYesNo() {
    const int16_t column = AnswerColumn();
    SetAttribute(AttrNormal);
    // Every call starts from Y again, even after an earlier N.
    SetAnswer('Y');
    for (;;) {
        ShowStatus(GetMessage(MessageYesNoHelp), AttrNormal);
        MoveCursor(column, QuestionRow);
        SetAttribute(AttrField);
        WriteString(InstallState.FieldText, CurrentAttribute());
        // Writing the letter moved the cursor past it; one step back sets it on the letter while
        // the key is awaited.
        MoveCursor(static_cast<int16_t>(CursorColumn() - 1), CursorRow());
        const KeyCode key = ReadKey();
        SetAttribute(AttrNormal);
        switch (key) {
        case KeyYes:
        case KeyNo:
            ClearRow(StatusRow);
            SetAnswer(key == KeyYes ? 'Y' : 'N');
            DrawAnswer(column, AttrNormal);
            return key == KeyYes ? FieldYes : FieldNo;
        case KeyEnter:
        case KeySpace:
            ClearRow(StatusRow);
            DrawAnswer(column, AttrNormal);
            return InstallState.FieldText[0] == 'N' ? FieldNo : FieldYes;
        case KeyEsc:
        case KeyUp:
        case KeyDown:
            // The letter is still highlighted on this way out, and redrawing it is left to the
            // caller.
            return LeaveField(key);
        case KeyLeft:
        case KeyRight:
            SetAnswer(InstallState.FieldText[0] == 'Y' ? 'N' : 'Y');
            DrawAnswer(column, AttrNormal);
            break;
        default:
            break;
        }
    }
}
