#include "tools/unpacker/dos/DosJournal.h"

#include "base/JournalRecord.h"
#include "tools/unpacker/common/EntryNames.h"

namespace {

// A target's DOS path; no name the journal moves is longer than a list line.
void DosForm(const char* target, char path[TargetMax + 1]) {
    uint16_t i = 0;
    for (; i < TargetMax && target[i] != '\0'; ++i)
        path[i] = target[i] == '/' ? '\\' : target[i];
    path[i] = '\0';
}

} // namespace

JournalOpening OpenDosJournal(DosJournalFile& journal, uint8_t* first, uint32_t* size) {
    const DosError opened = DosOpenFile(JournalName, OpenReadWrite, &journal.Handle);
    if (opened == DosErrorFileNotFound)
        return JournalMissing;
    if (opened != DosOk)
        return JournalUnreadable;
    journal.Open = true;
    uint16_t done = 0;
    return DosReadFile(journal.Handle, first, JournalRecordSize, &done) == DosOk &&
                   done == JournalRecordSize &&
                   DosSeekFile(journal.Handle, SeekFromEnd, 0, size) == DosOk
               ? JournalThere
               : JournalUnreadable;
}

bool AppendDosJournal(DosJournalFile& journal, const uint8_t* record) {
    uint16_t done = 0;
    return DosWriteFile(journal.Handle, record, JournalRecordSize, &done) == DosOk &&
           done == JournalRecordSize;
}

// A DOS before 3.3 has no commit: the journal is then on the disk once it is closed.
bool FlushDosJournal(DosJournalFile& journal) {
    const DosError error = DosCommitFile(journal.Handle);
    return error == DosOk || error == DosErrorInvalidFunction;
}

void CloseDosJournal(DosJournalFile& journal) {
    if (journal.Open)
        DosCloseFile(journal.Handle);
    journal.Open = false;
}

bool MoveDosFile(const char* from, const char* to) {
    char fromPath[TargetMax + 1], toPath[TargetMax + 1];
    DosForm(from, fromPath);
    DosForm(to, toPath);
    // DOSBox moves a folder where DOS refuses to: a folder of the player's under a file's name
    // would go into the backup folder, where the rollback never takes it back from.
    DosFindData found;
    if (DosFindFirst(fromPath, FileAttrHidden | FileAttrSystem | FileAttrDirectory, &found) !=
            DosOk ||
        (found.Attributes & FileAttrDirectory) != 0)
        return false;
    return DosRenameFile(fromPath, toPath) == DosOk;
}
