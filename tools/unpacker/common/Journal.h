// The unpacking program's part in the installer's rollback (base/JournalRecord.h): where the
// installer has begun a journal in the directory, every folder and file the unpacking will make
// or replace is recorded and on the disk before the first of them is touched, and a file that is
// replaced goes into the backup folder first, where the installer can take it back from.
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

// Looks for the journal: UnpackDone without one, or with one that takes records (`journal` then
// active); UnpackDamaged with `error` set when one is there that cannot.
int FindJournal(UnpackSystem& system, UnpackJournal& journal, Message& error);

// Says that the journal cannot be written, and why where the system can tell.
void JournalFailure(UnpackSystem& system, Message& error);

// Why a target must not be unpacked under a journal, worded to follow "it ", or nullptr: the
// journal's own names are not for entries, nor is a target the undo could not remove.
const char* JournalRefuses(UnpackSystem& system, const char* target, bool folder);

// Adds the record of a folder the unpacking makes, or of a file it writes at `target` (a file
// there is replaced); the unpacking records every change before it makes the first
// (Unpacking.cpp), then has the disk take them all with FlushJournal.
bool RecordFolder(UnpackSystem& system, UnpackJournal& journal, const char* target);
bool RecordFile(UnpackSystem& system, UnpackJournal& journal, const char* target);

// The name the file of record `record` is written under, in the backup folder.
void JournalTemporary(uint32_t record, char name[BackupNameSize]);

// Before the file of record `record` takes `target`: a file there goes into the backup folder.
bool MoveAside(UnpackSystem& system, uint32_t record, const char* target);
