#include "form/ConfirmInstall.h"

#include "base/Catalogue.h"
#include "base/InstallState.h"
#include "base/Text.h"
#include "form/YesNo.h"
#include "screen/Console.h"
#include "screen/Write.h"

namespace {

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
    const char* text = GetMessage(MessageConfirmFloppy);
    CopyText(InstallState.FieldText, sizeof InstallState.FieldText, text == nullptr ? "" : text);
    MoveCursor(QuestionColumn, SourceRow);
    WriteStringIn(InstallState.FieldText, CurrentAttribute(), ConfirmationRoom);
    // The form's fields go; the rest of the source label's row stays as it was.
    Blank(PathLabelRow, ConfirmBlankedWidth);
    Blank(QuestionRow, QuestionRowWidth);
    Blank(PathRow, ConfirmBlankedWidth);
    Blank(DestinationRow, ConfirmBlankedWidth);
    for (;;) {
        WriteQuestion();
        const FieldResult answer = AskYesNo();
        if (answer == FieldYes) {
            ClearRow(MessageRow);
            ClearRow(StatusRow);
            return StageGoOn;
        }
        if (answer == FieldEsc) {
            ClearRow(StatusRow);
            ClearRow(MessageRow);
            return StageEsc;
        }
    }
}
