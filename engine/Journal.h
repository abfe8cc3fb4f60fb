// The installer's side of the rollback journal (base/JournalRecord.h): it begins the journal,
// records its own working files, and undoes or ends a run. The install directory is the current
// directory whenever these are called.
#pragma once

#include <stdint.h>

struct JournalState {
    bool Active = false; // this run keeps a journal, which is open (not yet undone or ended)
    uint32_t Run = 0;
};

extern JournalState Journal;

enum JournalFound : uint8_t {
    JournalNone,
    JournalLeftOpen,  // a run that did not end: it is to be undone
    JournalLeftEnded, // a run that ended installed and did not clear its backups
};

JournalFound FindJournal();

// Begins this run's journal: the backup folder, then the first record with the install path's
// folders the run made, on the disk. False when it cannot: a full or unwritable disk, a journal
// already there, a backup folder that holds anything.
bool StartJournal(uint32_t madeFolders);

// Before the installer writes its working file `name`: the record on the disk, then a file of that
// name moved into the backup folder. False when either cannot be done; nothing is written then.
bool JournalBeforeWrite(const char* name);

// Undoes the open journal from its last whole record back to its first, and answers whether the
// destination is as it was; the backup folder and the journal are then gone. A journal damaged
// before its last record, or a step that fails, leaves both, to be undone again.
// `madeFolders` receives what its first record says.
bool UndoJournal(uint32_t* madeFolders);

// Makes the run installed in one step, the journal's new name, and clears what it kept.
bool EndJournal();

// Removes the files a member replaced, as an ended journal records them, then the journal.
void ClearEndedJournal();
