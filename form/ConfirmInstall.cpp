#include "form/ConfirmInstall.h"

#include "base/Catalogue.h"
#include "base/InstallState.h"
#include "base/Text.h"
#include "form/YesNo.h"
#include "screen/Console.h"
#include "screen/Write.h"

namespace {

constexpr MessageId MessageConfirm = 18;
constexpr int16_t ConfirmRow = 11;

void Blank(int16_t row, uint16_t count) {
    MoveCursor(QuestionColumn, row);
    WriteCells(' ', CurrentAttribute(), count);
}

} // namespace

StageResult ConfirmInstall() {
    // Below DestinationOther a class is a small floppy, which the user must accept.
    if (InstallState.DestinationClass >= DestinationOther)
        return StageGoOn;
    SetAttribute(AttrNormal);
    const char* text = GetMessage(MessageConfirm);
    CopyText(InstallState.FieldText, sizeof InstallState.FieldText, text == nullptr ? "" : text);
    MoveCursor(QuestionColumn, ConfirmRow);
    WriteString(InstallState.FieldText, CurrentAttribute());
    // The form's fields go; the rest of the source label's row stays as it was.
    Blank(15, 33);
    Blank(19, 42);
    Blank(16, 33);
    Blank(13, 33);
    for (;;) {
        WriteQuestion();
        const FieldResult answer = AskYesNo();
        if (answer == FieldYes) {
            ClearRow(24);
            ClearRow(StatusRow);
            return StageGoOn;
        }
        if (answer == FieldEsc) {
            ClearRow(StatusRow);
            ClearRow(24);
            return StageEsc;
        }
    }
}
