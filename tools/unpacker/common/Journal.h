// The unpacking program's part in the installer's rollback (base/JournalRecord.h): where the
// installer has begun a journal in the directory, the list and every file the unpacking writes
// are recorded and on the disk before the first of them is touched, each folder it makes just
// before it is made, and a file that is replaced goes into the backup folder first, where the
// installer can take it back from.
#pragma once

#include "base/JournalRecord.h"

#include <stdint.h>

struct Message;
struct UnpackSystem;

struct UnpackJournal {
    bool Active = false; // the directory holds a journal: the changes go into it
    uint32_t Run = 0;
    uint32_t Next = 0; // the next record's place
    // The list's record; each file's follows it, in the order they are unpacked.
    uint32_t ListRecord = 0;
};

// Looks for the journal: UnpackDone without one (a file of its name beside no backup folder is
// none), or with one that takes records (`journal`, as it starts, then active); UnpackDamaged
// with `error` set when one is there that cannot.
int FindJournal(UnpackSystem& system, UnpackJournal& journal, Message& error);

// Says that the journal cannot be written, and why where the system can tell.
void JournalFailure(UnpackSystem& system, Message& error);

// An upper-cased target whose first part is one of the journal's own names.
bool IsJournalWorkingName(const char* key);
// A target that the installer's DOS calls can name, as its records must: none of the characters
// DOS refuses in a name, which the Linux program writes as they stand and no undo could reach.
bool InstallerReaches(const char* target);

// The record of a folder the unpacking makes (JournalFolder), or of a file it writes at `target`
// (JournalFile; a file there is to be replaced), at the journal's next place.
bool RecordChange(UnpackSystem& system, UnpackJournal& journal, uint8_t kind, const char* target);

// Before a folder is made under a journal: its record on the disk, unless it is there already.
bool RecordFolder(UnpackSystem& system, UnpackJournal& journal, const char* path);

// Under a journal, the name the file of record `record` is written under, in the backup folder,
// put into `name`; nullptr without one.
const char* JournalTemporary(const UnpackJournal& journal, uint32_t record,
                             char name[BackupNameSize]);

// Under a journal, before the file of record `record` takes `target`: a file there goes into the
// backup folder. `kept` (room for TargetMax + 1) takes the name the new file is to keep: that
// one's, in the case the disk held it, as without a journal.
bool MoveAside(UnpackSystem& system, const UnpackJournal& journal, uint32_t record,
               const char* target, char* kept);
