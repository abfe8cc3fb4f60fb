/*
 * Closes the failed file, then paints three message rows from ErrorBoxRow down, with the code in
 * the first of them in the CD edition and on MessageRow otherwise.
 */
#include "engine/InstallError.h"

#include "base/Catalogue.h"
#include "base/Format.h"
#include "platform/Edition.h"
#include "screen/Write.h"

namespace {
constexpr int BoxLineSize = 82;
}

void ShowInstallError(DosHandle file, uint16_t code) {
    // ExtractAll passes NoFile, since VerifyFileList has closed its list by then.
    if (file != NoFile)
        DosCloseFile(file);
    // Not reset here: AttrError is still set on return.
    SetAttribute(AttrError);
    char line[BoxLineSize];
    ClearRow(ErrorBoxRow);
    if (EditionCd) {
        FormatMessage(line, sizeof line, GetMessage(MessageNotInstalled),
                      IntArg(static_cast<int16_t>(code)));
        WriteCentred(line);
    } else {
        WriteCentred(GetMessage(MessageNotInstalled));
    }
    ClearRow(ErrorBoxRow + 1);
    WriteCentred(GetMessage(MessageFileUnusable));
    ClearRow(ErrorBoxRow + 2);
    WriteCentred(GetMessage(MessageCheckDisks));
    if (!EditionCd) {
        ClearRow(MessageRow);
        FormatMessage(line, sizeof line, "Error Code %d in install",
                      IntArg(static_cast<int16_t>(code)));
        WriteCentred(line);
    }
}
