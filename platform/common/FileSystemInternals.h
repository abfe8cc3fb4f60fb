// What the pieces of the DOS file system share among themselves. The back ends use
// DosFileSystem.h only.
#pragma once

#include "platform/common/DosFileSystem.h"

#include <stdint.h>
#include <string>
#include <sys/stat.h>
#include <vector>

// ---- names and paths (DosPaths.cpp) -------------------------------------------------------

struct ParsedPath {
    uint8_t Drive = 0;
    bool Absolute = false;
    std::vector<std::string> Components; // as written, code page 437
};

char UpperCaseAscii(char c);
bool ValidNameCharacter(unsigned char c, bool allowWildcards);
// Splits a DOS path; wildcards are allowed in its last component when asked for.
bool ParsePath(const char* text, bool allowWildcards, ParsedPath* parsed);
// The 8.3 form DOS would list, or false when the host name has none.
bool ShortNameOf(const std::string& hostName, std::string* shortName);
std::string JoinHost(const std::string& root, const std::vector<std::string>& names);
// The host path, once links are resolved, is the root or lies below it.
bool InsideRoot(const std::string& root, const std::string& hostPath);

enum class Want { Existing, Creatable };

// Walks the components down from the drive's root or current directory, the drive reached
// first (with its critical errors). With Creatable, the last component need not exist; its name
// is then used as written. `writing`: the call changes the drive.
DosError Resolve(const ParsedPath& parsed, Want want, std::string* hostPath,
                 std::vector<std::string>* hostNames, bool writing);
DosError ResolveText(const char* path, Want want, std::string* hostPath, bool writing,
                     uint8_t* driveOut = nullptr, std::vector<std::string>* names = nullptr);

// ---- drives (DriveMap.cpp) ----------------------------------------------------------------

constexpr int DriveCount = 26;

const DriveFaults& FaultsOf(uint8_t drive);
// The drive's medium can be read now: its folder is there and can be listed, and no fault says
// otherwise. Resolves the drive's root on the way.
bool MediumPresent(uint8_t drive);

// ---- critical errors (CriticalError.cpp) --------------------------------------------------

// Where on the disk the failing access went, as INT 24h tells the handler.
enum CriticalArea : uint8_t { AreaDos = 0, AreaFat = 1, AreaDirectory = 2, AreaData = 3 };

constexpr uint16_t CriticalWriteProtect = 0x00;
constexpr uint16_t CriticalNotReady = 0x02;
constexpr uint16_t CriticalWriteFault = 0x0A;
constexpr uint16_t CriticalReadFault = 0x0B;

enum class CriticalAnswer : uint8_t {
    Retry,  // do the access again
    Ignore, // go on as if it had worked (offered for the data area only)
    Fail,   // the call returns DosErrorFailOnCritical (also after Abort, see AbortPending)
};

// Asks the installed handler, or DOS's own question when there is none, and answers what the
// call is to do. Answers that DOS does not allow for the area become what DOS makes of them.
CriticalAnswer RaiseCriticalError(uint8_t drive, uint16_t errorCode, CriticalArea area,
                                  bool writing);
// Reaches a drive's medium for a call that works in `area`: DosOk, DosErrorInvalidDrive for a
// letter without a folder, or DosErrorFailOnCritical once the critical error is not retried.
DosError ReachDrive(uint8_t drive, bool writing, CriticalArea area);

// ---- handles and write-behind (FileHandles.cpp, WriteBehind.cpp) --------------------------

// Writes gathered for one output file: the DOS writes land in the handle's buffer (see
// WriteBehind.cpp) and go to the file a megabyte at a time, each stretch of the file reserved on
// the disk before a byte of it is accepted.
struct GatheredWrites {
    uint64_t Held = 0;        // where the held bytes go and how many: one word, see WriteBehind
    bool Gathering = false;   // the descriptor's offset is not the DOS position now
    bool Straight = false;    // a reservation was refused: every write goes straight through
    int64_t ReservedFrom = 0; // the reserved stretch of the file that writes go on in
    int64_t ReservedTo = 0;
    int64_t ReservedEnd = 0; // the furthest byte ever reserved, given back at the close
    int64_t SizeLimit = -1;  // the process's file-size limit; -1 not looked at yet, -2 none
    bool Piped = false;      // the held bytes wait in the pipe (PipedCopy.cpp), not the buffer
};

struct OpenFile {
    bool InUse = false;
    bool Device = false; // NUL and the other device names: nothing is stored
    int Fd = -1;
    uint8_t Mode = OpenRead;
    uint8_t Drive = 0;
    bool TimePending = false;
    uint16_t Time = 0, Date = 0;
    GatheredWrites Writes;
    dev_t HostDevice = 0; // the host file, to tell a write that changes a file piped from
    ino_t HostInode = 0;
    off_t KnownSize = -1;   // its size when last looked at; -1 after a change of ours to it
    bool PipedFrom = false; // a read of it left bytes in the pipe or in a far block's record
    bool NoPipe = false;    // its file system refuses splice: plain reads and writes only
    off_t Position = -1;    // the descriptor's offset, kept for a file opened to be read only
};

constexpr int HandleCount = 20; // FILES=20
constexpr int FirstFileHandle = 5;

extern OpenFile Handles[HandleCount];

// Closes every handle, as FsCloseFile does, and forgets the time last read.
void CloseAllHandles();
// The DOS time and date of a host file's modification time, in local time.
void FileTimeOf(const struct stat& info, uint16_t* time, uint16_t* date);

// Takes up to `count` bytes for the file at its DOS position and answers how many. All of
// them, unless they must be written straight through (0; the file's held bytes then still wait
// for SettleWrites) or the file refused held bytes on the way (`failed`).
uint32_t GatherWrite(OpenFile& file, const void* bytes, uint32_t count, bool* failed);
// Writes out what is gathered and puts the descriptor's offset at the DOS position. Answers
// false when the file does not take the bytes (they stay held).
bool SettleWrites(OpenFile& file);
void SettleAllWrites();
// Gives back the reservation past the end of the file and the buffer's memory; the file is
// settled first.
void EndWrites(OpenFile& file);
// Where the file's next write goes, with the gathering begun there; `withBuffer`: into the
// file's buffer, which is taken now. False: every write goes straight through from now on.
bool BeginGathering(OpenFile& file, bool withBuffer);
// Reserves the file's bytes from `from` up to `to` (see WriteBehind.cpp).
bool Reserve(GatheredWrites& w, int fd, int64_t from, int64_t to);
void PublishHeldEnd(GatheredWrites& w, int64_t end);
// Takes `length` bytes read from `fd` into the file's buffer, held to go at `start`.
bool HoldFromDescriptor(OpenFile& file, int64_t start, int fd, uint32_t length);
int64_t HeldEnd(const GatheredWrites& w);

// ---- piped copies (PipedCopy.cpp) ---------------------------------------------------------

// FsReadFile and FsWriteFile; `piped`: the bytes may go into the pipe for a far block, or come
// from it (the caller has found them there).
DosError FsReadFileInto(DosHandle handle, void* buffer, uint16_t count, uint16_t* done, bool piped);
DosError FsWriteFileFrom(DosHandle handle, const void* buffer, uint16_t count, uint16_t* done,
                         bool piped);

// Reads into the pipe what it can of `count` bytes of the file for the far block at `memory`,
// from `*total` on, and leaves the rest (after an error, at the end of the file, or what the
// pipe has no room for) to the plain read.
void ReadIntoPipe(OpenFile& file, uint8_t* memory, size_t count, size_t* total);
// The far block's bytes at `memory` are in the pipe, all `count` of them.
bool PipeHoldsBlock(const uint8_t* memory, size_t count);
// Takes the block's bytes from the pipe for the file at its DOS position, as GatherWrite takes
// bytes from memory, and answers how many: all of them; none, when they are to go the plain way
// (the block filled in first) or bytes held before them could not be written out (`failed`); or
// those up to a stretch that the file did not take (`failed`).
uint32_t GatherFromPipe(OpenFile& file, uint32_t count, bool* failed);
// Writes out the file's held bytes that wait in the pipe. False: they stay held.
bool DrainPipe(OpenFile& file);
// The file's held bytes in the pipe are of no use any more (the file is closed without them).
void DropPipedBytes(OpenFile& file);
// Before a read, seek or close of the file moves its position, or the file's bytes change.
void BeforeSourceMoves(const OpenFile& file);
void BeforeSourceCloses(OpenFile& file);
// Before a write, truncation or re-creation changes the host file `device`/`inode`.
void BeforeFileChanges(dev_t device, ino_t inode);
// Before a far read of `file` overwrites up to `count` bytes at `memory`.
void BeforeBlockIsRead(OpenFile& file, off_t at, const uint8_t* memory, size_t count);
// The far block's bytes all put in its memory, from the file they were read from.
void FillInBlock();
// What is held in the pipe, written out on the way out of the process.
void WritePipeForExit();
// The pipe and what is in it are dropped, once every handle is closed: a process forked from
// this one starts with a pipe of its own, not one whose contents the other may take.
void ForgetPipe();

// ---- deletions (Deletions.cpp) ------------------------------------------------------------

// unlink(2) of a host file holding `bytes` of the disk, whose room is given back off this
// thread; answers 0 or the errno.
int DeleteHostFile(const char* path, uint64_t bytes);
// Until every file deleted so far has given back its room.
void AwaitDeletions();
// For the tests: the room comes back only when it is waited for, so that they can see where.
extern bool DeletionsWaitToBeAwaited;

// ---- directory searches (Directories.cpp) -------------------------------------------------

void ForgetSearches();
