#include "engine/Journal.h"

#include "base/JournalRecord.h"
#include "base/Text.h"
#include "platform/Platform.h"

JournalState Journal;

namespace {

// What the journal's file holds: how many records are whole from its start, and whether what
// follows them is only a last record that was being written when the run stopped.
struct JournalScan {
    uint32_t Records = 0; // of the full size
    uint32_t Whole = 0;
    bool Cut = false; // bytes after the last full record
    JournalRecord First;
};

constexpr uint16_t ListedFiles = FileAttrHidden | FileAttrSystem;

bool FileThere(const char* path) {
    DosFindData found;
    return DosFindFirst(path, ListedFiles, &found) == DosOk &&
           (found.Attributes & FileAttrDirectory) == 0;
}

bool FolderThere(const char* path) {
    DosFindData found;
    return DosFindFirst(path, ListedFiles | FileAttrDirectory, &found) == DosOk &&
           (found.Attributes & FileAttrDirectory) != 0;
}

// The file's first record is a journal's, whole.
bool StartsWhole(const char* name) {
    DosHandle journal;
    if (DosOpenFile(name, OpenRead, &journal) != DosOk)
        return false;
    uint8_t bytes[JournalRecordSize];
    uint16_t done = 0;
    uint32_t run;
    const bool whole = DosReadFile(journal, bytes, JournalRecordSize, &done) == DosOk &&
                       done == JournalRecordSize && IsJournalStart(bytes, &run);
    DosCloseFile(journal);
    return whole;
}

bool Gone(DosError error) {
    return error == DosOk || error == DosErrorFileNotFound || error == DosErrorPathNotFound;
}

// A file the journal names goes whatever its attributes; one that is not there is gone already.
bool RemoveFile(const char* path) {
    DosError error = DosDeleteFile(path);
    if (error == DosErrorAccessDenied && DosSetFileAttributes(path, FileAttrNormal) == DosOk)
        error = DosDeleteFile(path);
    return Gone(error);
}

bool RemoveFolder(const char* path) {
    return Gone(DosRemoveDirectory(path));
}

// A commit that DOS before 3.3 does not know leaves it to the close.
bool Committed(DosHandle handle) {
    const DosError error = DosCommitFile(handle);
    return error == DosOk || error == DosErrorInvalidFunction;
}

bool ReadRecord(DosHandle journal, uint32_t index, uint32_t run, JournalRecord* record) {
    uint8_t bytes[JournalRecordSize];
    uint32_t at;
    uint16_t done = 0;
    return DosSeekFile(journal, SeekFromStart, static_cast<int32_t>(index * JournalRecordSize),
                       &at) == DosOk &&
           DosReadFile(journal, bytes, JournalRecordSize, &done) == DosOk &&
           done == JournalRecordSize && DecodeJournalRecord(bytes, index, run, record);
}

bool Scan(DosHandle journal, JournalScan* scan) {
    uint32_t size;
    if (DosSeekFile(journal, SeekFromEnd, 0, &size) != DosOk)
        return false;
    scan->Records = size / JournalRecordSize;
    scan->Cut = size % JournalRecordSize != 0;
    if (scan->Records == 0 || !ReadRecord(journal, 0, 0, &scan->First))
        return true;
    JournalRecord record;
    scan->Whole = 1;
    while (scan->Whole < scan->Records &&
           ReadRecord(journal, scan->Whole, scan->First.Run, &record))
        ++scan->Whole;
    return true;
}

// A record is written and flushed before its change is made, so only the last one can have
// been cut short or torn by a machine that stopped; anything else means a damaged disk.
bool OnlyTheLastIsTorn(const JournalScan& scan) {
    return scan.Whole == scan.Records || (scan.Whole + 1 == scan.Records && !scan.Cut);
}

// Puts back what one record changed. Each step may have been done already by an undo that
// stopped, and finds then nothing left to do.
bool UndoRecord(const JournalRecord& record) {
    if (record.Kind == JournalFolder)
        return RemoveFolder(record.Target);
    if (record.Kind != JournalFile)
        return true;
    char backup[BackupNameSize];
    BackupName(record.Index, false, '\\', backup);
    bool undone = RemoveFile(backup);
    if (!record.Replaces)
        return RemoveFile(record.Target) && undone;
    // Without the earlier file in the backup folder it never left its place.
    BackupName(record.Index, true, '\\', backup);
    if (!FileThere(backup))
        return undone;
    return RemoveFile(record.Target) && DosRenameFile(backup, record.Target) == DosOk && undone;
}

// The files the records kept, once the run has ended installed.
bool ClearRecord(const JournalRecord& record) {
    if (record.Kind != JournalFile)
        return true;
    char backup[BackupNameSize];
    BackupName(record.Index, false, '\\', backup);
    const bool cleared = RemoveFile(backup);
    BackupName(record.Index, true, '\\', backup);
    return RemoveFile(backup) && cleared;
}

} // namespace

// A file under a journal's name may be the player's own. An open journal is ours when its first
// record is whole, or when the backup folder, made before it, is there: a run that stopped as
// it began, or a journal damaged since. An ended one is ours only whole, as it was renamed so.
JournalFound FindJournal() {
    if (FileThere(JournalName) && (FolderThere(BackupFolderName) || StartsWhole(JournalName)))
        return JournalLeftOpen;
    return FileThere(JournalEndedName) && StartsWhole(JournalEndedName) ? JournalLeftEnded
                                                                        : JournalNone;
}

bool StartJournal(uint32_t madeFolders) {
    // Either name taken, by any file, would stop the run at its end, when the journal cannot
    // take its ended name.
    if (FileThere(JournalName) || FileThere(JournalEndedName))
        return false;
    // An empty backup folder is what a run that stopped while it began left; one that holds
    // files keeps what nothing records, which is never taken.
    if (DosMakeDirectory(BackupFolderName) != DosOk &&
        (DosRemoveDirectory(BackupFolderName) != DosOk ||
         DosMakeDirectory(BackupFolderName) != DosOk))
        return false;
    JournalRecord first;
    first.Kind = JournalOpened;
    first.Run = (BiosReadTickCount() * 2654435761u) | 1u;
    first.MadeFolders = madeFolders;
    uint8_t bytes[JournalRecordSize];
    EncodeJournalRecord(first, bytes);
    DosHandle journal;
    if (DosCreateNewFile(JournalName, FileAttrNormal, &journal) != DosOk) {
        DosRemoveDirectory(BackupFolderName);
        return false;
    }
    uint16_t done = 0;
    const bool written = DosWriteFile(journal, bytes, JournalRecordSize, &done) == DosOk &&
                         done == JournalRecordSize && Committed(journal);
    if (DosCloseFile(journal) != DosOk || !written) {
        RemoveFile(JournalName);
        DosRemoveDirectory(BackupFolderName);
        return false;
    }
    Journal.Active = true;
    Journal.Run = first.Run;
    return true;
}

bool JournalBeforeWrite(const char* name) {
    if (!Journal.Active)
        return true;
    JournalRecord record;
    record.Kind = JournalFile;
    record.Run = Journal.Run;
    CopyText(record.Target, JournalTargetSize, name);
    record.Replaces = FileThere(name);
    DosHandle journal;
    if (DosOpenFile(JournalName, OpenReadWrite, &journal) != DosOk)
        return false;
    // The unpacking programs add records too: the next place is what the file's size says.
    uint32_t size = 0, at;
    bool written = DosSeekFile(journal, SeekFromEnd, 0, &size) == DosOk;
    record.Index = size / JournalRecordSize;
    uint8_t bytes[JournalRecordSize];
    EncodeJournalRecord(record, bytes);
    uint16_t done = 0;
    written = written &&
              DosSeekFile(journal, SeekFromStart,
                          static_cast<int32_t>(record.Index * JournalRecordSize), &at) == DosOk &&
              DosWriteFile(journal, bytes, JournalRecordSize, &done) == DosOk &&
              done == JournalRecordSize && Committed(journal);
    if (DosCloseFile(journal) != DosOk || !written)
        return false;
    if (!record.Replaces)
        return true;
    char backup[BackupNameSize];
    BackupName(record.Index, true, '\\', backup);
    return DosRenameFile(name, backup) == DosOk;
}

bool UndoJournal(uint32_t* madeFolders) {
    *madeFolders = 0;
    Journal.Active = false;
    DosHandle journal;
    if (DosOpenFile(JournalName, OpenRead, &journal) != DosOk)
        return false;
    JournalScan scan;
    bool undone = Scan(journal, &scan);
    if (scan.Whole > 0)
        *madeFolders = scan.First.MadeFolders;
    undone = undone && OnlyTheLastIsTorn(scan);
    // The files first, from the last back: a folder is recorded as it is made, after the files
    // of its member, which it may hold; then the folders, each made after those above it.
    static const uint8_t UndoneInTurn[] = {JournalFile, JournalFolder};
    for (const uint8_t kind : UndoneInTurn)
        for (uint32_t index = scan.Whole; index-- > 1;) {
            JournalRecord record;
            if (!ReadRecord(journal, index, scan.First.Run, &record))
                undone = false;
            else if (record.Kind == kind && !UndoRecord(record))
                undone = false;
        }
    DosCloseFile(journal);
    // A backup folder that still holds a file keeps one that went there without a whole record.
    if (!undone || !RemoveFolder(BackupFolderName))
        return false;
    return RemoveFile(JournalName);
}

bool EndJournal() {
    if (!Journal.Active)
        return true;
    if (DosRenameFile(JournalName, JournalEndedName) != DosOk)
        return false;
    Journal.Active = false;
    ClearEndedJournal();
    return true;
}

void ClearEndedJournal() {
    DosHandle journal;
    if (DosOpenFile(JournalEndedName, OpenRead, &journal) != DosOk)
        return;
    JournalScan scan;
    bool cleared = Scan(journal, &scan) && scan.Whole > 0;
    for (uint32_t index = 1; index < scan.Whole; ++index) {
        JournalRecord record;
        if (!ReadRecord(journal, index, scan.First.Run, &record) || !ClearRecord(record))
            cleared = false;
    }
    DosCloseFile(journal);
    // What the backup folder holds past the whole records is kept, and the journal with it.
    if (cleared && RemoveFolder(BackupFolderName))
        RemoveFile(JournalEndedName);
}
