// What each unpacking program gives the shared unpacking: its own file, the directory it unpacks
// into, name sets, file writing and its output. The Linux program defines these over the kernel's
// calls and zlib, the DOS program over DOS and its own inflate. Targets are relative to the
// directory, with '/' between folders.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct UnpackSystem; // each program's own state
struct Message;

// The program's own file, where the archive lies at the end.
uint32_t ArchiveSize(UnpackSystem& system);
// Exactly `count` bytes at `offset`, or false.
bool ReadArchive(UnpackSystem& system, uint32_t offset, void* buffer, uint16_t count);
// The program's path, for messages.
const char* ProgramPath(UnpackSystem& system);
// The program's own name in the directory it unpacks into, upper-cased; "" when it lies elsewhere.
const char* OwnName(UnpackSystem& system);
// The most characters a target's folders may have on this system (0xFFFF: no limit of its own).
uint16_t FolderRoom(UnpackSystem& system);

// Two sets of upper-cased targets, kept in the order of their first adding.
enum NameSet : uint8_t { NamesOfFiles, NamesOfFolders };
constexpr uint32_t NameNoRoom = 0xFFFFFFFFu;
// Prepares the sets, and what else the unpacking needs, for an archive whose directory has
// `directorySize` bytes; false when there is not enough memory.
bool PrepareNames(UnpackSystem& system, uint32_t directorySize);
// Adds `key` unless it is there; answers its place in the set (NameNoRoom when the set is
// full), `added` whether it is new.
uint32_t AddName(UnpackSystem& system, NameSet set, const char* key, bool* added);
bool HasName(UnpackSystem& system, NameSet set, const char* key);

bool TargetExists(UnpackSystem& system, const char* target); // as anything, also a link
// `target` into `path` (room for TargetMax + 1) as the disk holds it: where it, or a folder on
// its way, is there under the same name in another case, under that one. The journal records a
// replaced file so, for the installer to give the player's file back its own name.
void TargetOnDisk(UnpackSystem& system, const char* target, char* path);
// Creates a folder; one that is there already is fine, anything else there is not.
bool MakeFolder(UnpackSystem& system, const char* target);

// One file at a time is written under a temporary name beside its target (or the one the
// installer's journal gives it), then kept or dropped.
struct FileToWrite {
    const char* Target;
    const char* Temporary; // nullptr: one of the system's own; else the name, which is new
    uint16_t FolderLength; // of the folders before its name, 0 for none
    uint32_t DataOffset;   // in the archive
    uint32_t CompressedSize;
    uint32_t Size; // declared: no more than this is ever written
    bool Deflated; // otherwise stored
    uint16_t DosTime, DosDate;
    uint16_t Mode; // Unix permission bits; 0 when the archive keeps none
};
enum WriteOutcome : uint8_t {
    WriteDone,
    WriteDamaged, // not valid deflate data, or it ended before its entry's data did
    WriteReadFailed,
    WriteFailed,   // the temporary file could not be created or written
    WriteTooLarge, // it would give more than the declared size
};
// Writes the entry's bytes into a new temporary file; `crc` and `produced` say what was written.
WriteOutcome WriteEntryFile(UnpackSystem& system, const FileToWrite& file, uint32_t* crc,
                            uint32_t* produced);
// Gives the temporary file its time, mode and its target's name (replacing a file there).
bool KeepEntryFile(UnpackSystem& system, const FileToWrite& file);
void DropEntryFile(UnpackSystem& system);

// The verification list, written under a temporary name as the unpacking goes (`temporary`, or
// one of the system's own for nullptr).
bool OpenList(UnpackSystem& system, const char* temporary);
bool AddToList(UnpackSystem& system, const char* text, uint16_t length);
bool KeepList(UnpackSystem& system, const char* listName);
void DropList(UnpackSystem& system);

// The installer's rollback journal in the directory (base/JournalRecord.h), kept open from here
// to the end of the program.
enum JournalOpening : uint8_t { JournalMissing, JournalThere, JournalUnreadable };
// Its first record into `first` and its size in bytes; what is written next goes at its end.
JournalOpening OpenJournal(UnpackSystem& system, uint8_t* first, uint32_t* size);
// One record of JournalRecordSize bytes after the last.
bool AppendJournal(UnpackSystem& system, const uint8_t* record);
// The disk has what was written to the journal: nothing it records is changed before.
bool FlushJournal(UnpackSystem& system);
// A file of the directory (not a folder, as DOS moves none) gets another name there, in another
// of its folders if need be; the new name is free.
bool MoveFile(UnpackSystem& system, const char* from, const char* to);

enum OutputStream : uint8_t { StandardOutput, StandardError };
// Lines end in '\n'; the system writes them with its own line ends.
void Print(UnpackSystem& system, OutputStream stream, const char* text, uint16_t length);
bool OutputIsTerminal(UnpackSystem& system);
// Appends ": " and why the system's last failed call failed, where the system can tell.
void AppendFailure(UnpackSystem& system, Message& message);
