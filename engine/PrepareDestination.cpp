/*
 * Builds the full path from the destination drive and install path, makes its directories from the
 * top down and enters the last. The bits it sets in InstallState.MadeFolders go into the journal's
 * first record and steer RemoveMadeFolders, so it must run before BeginRollback.
 */
#include "engine/PrepareDestination.h"

#include "base/Catalogue.h"
#include "base/InstallState.h"
#include "base/Text.h"
#include "platform/Platform.h"
#include "screen/Console.h"
#include "screen/Keyboard.h"
#include "screen/Write.h"

namespace {
constexpr int DirectoryStringSize = 44;
}

StageResult PrepareDestination() {
    const uint8_t drive = static_cast<uint8_t>(InstallState.DestinationDrive - 'A');
    DosSelectDisk(drive);
    const char root[] = {InstallState.DestinationDrive, ':', '\\', '\0'};
    CopyText(InstallState.FieldText, DirectoryStringSize, root);
    AppendText(InstallState.FieldText, DirectoryStringSize, InstallState.InstallPath);
    ClearRow(StatusRow);
    ClearRow(MessageRow);

    // Each directory above the last; one that exists or cannot be made is no failure yet,
    // only entering the whole path decides. Those made are noted, for a rollback.
    char component[DirectoryStringSize];
    const size_t rootLength = CopyText(component, sizeof component, root);
    uint32_t folder = 1;
    for (size_t i = 0; InstallState.InstallPath[i] != '\0'; ++i) {
        if (InstallState.InstallPath[i] != '\\')
            continue;
        // The size i + 1 leaves room for i characters and the terminator: with A\BC on drive C, i
        // is 1 and component becomes C:\A.
        CopyText(component + rootLength, i + 1, InstallState.InstallPath);
        if (DosMakeDirectory(component) == DosOk)
            InstallState.MadeFolders |= folder;
        // Shifts even when nothing was made, so bit n stays tied to component n: making only BC of
        // A\BC gives 2.
        folder <<= 1;
    }
    if (DosMakeDirectory(InstallState.FieldText) == DosOk && InstallState.InstallPath[0] != '\0')
        InstallState.MadeFolders |= folder;

    if (DosChangeDirectory(InstallState.FieldText) != DosOk) {
        Beep();
        ClearRow(StatusRow);
        ClearRow(MessageRow);
        WriteCentred(GetMessage(MessageDirectoryFailed));
        MoveCursor(1, StatusRow);
        WriteCentred(GetMessage(MessageCheckPath));
        ReadKey();
        return StageReportedFailure;
    }
    // On DOS, changing directory does not change the current drive, and later stages open files by
    // bare name.
    DosSelectDisk(drive);
    return StageGoOn;
}
