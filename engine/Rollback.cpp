#include "engine/Rollback.h"

#include "base/Catalogue.h"
#include "base/InstallState.h"
#include "base/SettingsFile.h"
#include "base/Text.h"
#include "engine/InstallError.h"
#include "engine/Journal.h"
#include "platform/Platform.h"
#include "screen/Keyboard.h"
#include "screen/Write.h"

namespace {

constexpr int DirectoryStringSize = 44; // "X:\" and the install path

void ShowUndoing() {
    SetAttribute(AttrNormal);
    ClearRow(MessageRow);
    WriteCentred(GetMessage(MessageUndoing));
    ClearRow(StatusRow);
}

void ClearMessageRows() {
    ClearRow(StatusRow);
    ClearRow(MessageRow);
}

// Two lines on the message and status rows, and a key; the rows are cleared after it.
KeyCode ShowAndWait(MessageId first, MessageId second, TextAttribute attribute) {
    SetAttribute(attribute);
    ClearRow(MessageRow);
    WriteCentred(GetMessage(first));
    ClearRow(StatusRow);
    WriteCentred(GetMessage(second));
    if (attribute == AttrError)
        Beep();
    const KeyCode key = ReadKey();
    SetAttribute(AttrNormal);
    ClearMessageRows();
    return key;
}

// The folders of the install path that a run made, deepest first, once nothing else is in them.
// DOS removes no current directory: the destination's root becomes current first.
void RemoveMadeFolders() {
    if (InstallState.MadeFolders == 0)
        return;
    char path[DirectoryStringSize];
    const char root[] = {InstallState.DestinationDrive, ':', '\\', '\0'};
    DosChangeDirectory(root);
    int16_t component = 0;
    size_t ends[InstallPathMax + 1];
    const size_t rootLength = TextLength(root);
    for (size_t i = 0;; ++i) {
        const char c = InstallState.InstallPath[i];
        if (c == '\\' || (c == '\0' && i > 0))
            ends[component++] = i;
        if (c == '\0')
            break;
    }
    while (component-- > 0) {
        if ((InstallState.MadeFolders & (1ul << component)) == 0)
            continue;
        CopyText(path, sizeof path, root);
        CopyText(path + rootLength, ends[component] + 1, InstallState.InstallPath);
        DosRemoveDirectory(path);
    }
}

} // namespace

StageResult RecoverDestination() {
    const JournalFound found = FindJournal();
    if (found == JournalNone)
        return StageGoOn;
    if (found == JournalLeftEnded) {
        ClearEndedJournal(); // that run was installed: only its backups are left to give up
        return StageGoOn;
    }
    ShowUndoing();
    uint32_t madeFolders = 0;
    const bool undone = UndoJournal(&madeFolders);
    // The run that stopped made them; they go if this one does not end installed either.
    InstallState.MadeFolders |= madeFolders;
    if (!undone) {
        ShowAndWait(MessageNotAllUndone, MessageCheckAndRestart, AttrError);
        return StageReportedFailure;
    }
    return ShowAndWait(MessageEarlierRunUndone, MessageKeyAfterUndone, AttrNormal) == KeyEsc
               ? StageEsc
               : StageGoOn;
}

StageResult BeginRollback() {
    if (!Settings.Rollback || StartJournal(InstallState.MadeFolders))
        return StageGoOn;
    ShowInstallError(NoFile, InstallErrorJournal);
    return StageFailed;
}

StageResult CommitInstallation() {
    if (EndJournal())
        return StageGoOn;
    ShowInstallError(NoFile, InstallErrorJournal);
    return StageFailed;
}

void RollBackInstallation() {
    if (!Settings.Rollback)
        return;
    if (Journal.Active) {
        ShowUndoing();
        uint32_t madeFolders;
        if (!UndoJournal(&madeFolders))
            ShowAndWait(MessageNotAllUndone, MessageCheckAndRestart, AttrError);
        else
            ClearMessageRows();
    }
    RemoveMadeFolders();
}
