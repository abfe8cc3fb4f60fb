// The rollback journal of a game that asks for it (ROLLBACK=1 in GAME.CFG): a file in the
// install directory of fixed-size records, each written and flushed to the disk before the change
// it names is made, so that a run that does not end installed can be put back. The installer
// writes its first record and those of its own working files; the unpacking programs of both
// systems add theirs. The one definition of the record, freestanding: the installer, the two
// unpacking programs and the packer's checks build this file.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The working names, in the install directory. The journal is renamed to its ended name as the
// one step that makes a run installed; the folder holds the files that members replaced, and the
// files being written, until the run ends.
inline constexpr char JournalName[] = "ROLLBACK.JNL";
inline constexpr char JournalEndedName[] = "ROLLBACK.END";
inline constexpr char BackupFolderName[] = "ROLLBACK.BAK";

constexpr uint16_t JournalRecordSize = 128;
// A target of an unpacking program (98 characters, the longest a list line holds) and its end.
constexpr uint16_t JournalTargetSize = 100;
// "ROLLBACK.BAK\0000002A.OLD" and its end.
constexpr uint16_t BackupNameSize = 26;

enum JournalKind : uint8_t {
    JournalOpened = 'O', // the first record: the run, and the install path's folders it made
    JournalFolder = 'D', // a folder the run makes
    JournalFile = 'F',   // a file the run writes
};

struct JournalRecord {
    uint8_t Kind = JournalOpened;
    // A file: one stood at the target and is moved to the backup folder's ".OLD" of this record
    // before the new one takes its name, which is written as the folder's ".NEW" first.
    bool Replaces = false;
    uint32_t Index = 0; // its place in the journal, from 0
    uint32_t Run = 0;   // the same in every record of one journal
    // The first record: the folders of the install path that the run made, bit 0 for the one
    // under the drive's root.
    uint32_t MadeFolders = 0;
    // Relative to the install directory, '\' between folders; empty in the first record.
    char Target[JournalTargetSize] = {};
};

void EncodeJournalRecord(const JournalRecord& record, uint8_t bytes[JournalRecordSize]);
// The same from the fields one by one, a target's '/' written as '\' (an unpacking program's).
void EncodeJournalFields(uint8_t bytes[JournalRecordSize], uint8_t kind, bool replaces,
                         uint32_t index, uint32_t run, uint32_t madeFolders, const char* target);

// Reads the record at place `index` of the journal of run `run` (any run for the first record).
// False for a record that is not whole: torn, damaged, of another place or run, or naming a
// target outside the install directory.
bool DecodeJournalRecord(const uint8_t bytes[JournalRecordSize], uint32_t index, uint32_t run,
                         JournalRecord* record);

// The first record of a journal, whole: its run into `run`.
bool IsJournalStart(const uint8_t bytes[JournalRecordSize], uint32_t* run);

// Where a target is a safe one for a record: a relative path of names of characters DOS takes in
// a name (no drive, no wildcard), no empty part and none of dots and spaces only (DOSBox takes
// "..." for two folders up), nothing of the journal's own names at the top.
bool IsJournalTarget(const char* target);
// A character of a name in a target: none that DOS refuses in a name.
bool IsJournalTargetCharacter(char c);
// The `length` characters at `name` are one of the journal's own names, in any case.
bool IsJournalName(const char* name, size_t length);

// The backup folder's file of record `index`: "ROLLBACK.BAK\0000002A.OLD" (`old`) or ".NEW",
// with `separator` between the folder and the name.
void BackupName(uint32_t index, bool old, char separator, char name[BackupNameSize]);
