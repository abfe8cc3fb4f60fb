#include "engine/Extraction.h"

#include "base/Catalogue.h"
#include "base/InstallState.h"
#include "base/Text.h"
#include "engine/FileList.h"
#include "engine/InstallError.h"
#include "engine/InstalledFiles.h"
#include "engine/Journal.h"
#include "engine/VolumeReader.h"
#include "platform/Platform.h"
#include "screen/Write.h"

// The member is named with its extension: the interpreter tries .COM and .BAT before .EXE for a
// bare "temp", so a TEMP.COM in the install directory (the user's, or one a member brought)
// would run in its place.
const char* const UnpackCommand = "temp.exe -d -o > temp.log";

namespace {

constexpr const char* MemberFileName = "TEMP.EXE";
constexpr const char* LogFileName = "temp.log";

// A working file the journal could not take: the run stops before it is written.
StageResult JournalFailed() {
    ShowInstallError(NoFile, InstallErrorJournal);
    ForgetPriorFiles();
    return StageFailed;
}

} // namespace

StageResult ExtractAll() {
    DosSelectDisk(static_cast<uint8_t>(InstallState.DestinationDrive - 'A'));
    // The destination has been entered already; this only makes sure of it.
    const char root[] = {InstallState.DestinationDrive, ':', '\\', '\0'};
    CopyText(InstallState.FieldText, FieldTextSize, root);
    AppendText(InstallState.FieldText, FieldTextSize, InstallState.InstallPath);
    DosChangeDirectory(InstallState.FieldText);
    // What is there before the first member (the rollback's journal among it): a failure
    // removes only what came after. The record lives as long as this call.
    RecordPriorFiles();

    const char sourceDrive[] = {InstallState.SourceDrive, ':', '\0'};
    uint16_t memberNumber = 1;
    if (!JournalBeforeWrite(MemberFileName))
        return JournalFailed();
    MemberResult result = ReadMember(sourceDrive, MemberFileName);
    while (result == MemberRead) {
        ClearRow(StatusRow);
        WriteCentred(GetMessage(MessageUnpacking));
        if (!JournalBeforeWrite(LogFileName))
            return JournalFailed();
        DosRunCommandLine(UnpackCommand);
        if (VerifyFileList(memberNumber) == 0) {
            ShowInstallError(NoFile,
                             memberNumber == 1 ? InstallErrorFirstList : InstallErrorLaterList);
            ForgetPriorFiles();
            return StageFailed;
        }
        ++memberNumber;
        DosDeleteFile("temp.exe");
        DosDeleteFile(LogFileName);
        if (!JournalBeforeWrite(MemberFileName))
            return JournalFailed();
        result = ReadMember(sourceDrive, MemberFileName);
    }
    DosDeleteFile("temp.exe"); // what is left of an unfinished member
    ForgetPriorFiles();
    // The end of the set is this stage's success; the reader's own success is a member read.
    switch (result) {
    case SetEnded:
        return StageGoOn;
    case ReadCancelled:
        return StageEsc;
    default:
        return StageFailed;
    }
}
