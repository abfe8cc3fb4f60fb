#include "engine/InstallError.h"

#include "base/Catalogue.h"
#include "base/Format.h"
#include "platform/Edition.h"
#include "screen/Write.h"

namespace {
constexpr int BoxLineSize = 82;
}

void ShowInstallError(DosHandle file, uint16_t code) {
    if (file != NoFile)
        DosCloseFile(file);
    SetAttribute(AttrError);
    char line[BoxLineSize];
    ClearRow(21);
    if (EditionCd) {
        FormatMessage(line, sizeof line, GetMessage(53), IntArg(static_cast<int16_t>(code)));
        WriteCentred(line);
    } else {
        WriteCentred(GetMessage(53));
    }
    ClearRow(22);
    WriteCentred(GetMessage(54));
    ClearRow(23);
    WriteCentred(GetMessage(55));
    if (!EditionCd) {
        ClearRow(24);
        FormatMessage(line, sizeof line, "Error Code %d in install",
                      IntArg(static_cast<int16_t>(code)));
        WriteCentred(line);
    }
}
