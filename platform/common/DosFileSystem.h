// DOS drives over host folders: drive letters, a current directory per drive, backslash paths
// looked up without regard to case, DOS file handles and DOS error codes. No DOS path reaches
// outside its drive's folder. The host and the simulated machine both answer the file, directory
// and drive services of INT 21h through it.
//
// Where each piece lives: DosPaths.cpp (names, paths and their confinement to a drive),
// DriveMap.cpp (letters, folders, DOSDRIVES, the current drive, free space), FileHandles.cpp (the
// handle table and the file calls), WriteBehind.cpp (gathering of writes), PipedCopy.cpp (far
// blocks through a pipe), Deletions.cpp (a deleted file's room given back off the caller's line),
// Directories.cpp (making, entering, removing and searching directories), FileNames.cpp (renames,
// attributes and commits), CriticalError.cpp (INT 24h).
#pragma once

#include "platform/Platform.h"
#include "platform/common/DriveFaults.h"

#include <stdint.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

struct FsDrive {
    std::string Folder;               // host folder; empty when the letter has no drive
    std::string Root;                 // its real path, resolved when mapped
    std::vector<std::string> Current; // current directory: host names below Root
    // How the current directory was entered: through a link (paths from it are then resolved
    // whole by the host), and the folder it was (one put in its place since is resolved so too).
    bool CurrentThroughLink = false;
    dev_t CurrentDevice = 0;
    ino_t CurrentInode = 0;
};

using FsConsoleWrite = DosError (*)(DosHandle handle, const void* data, uint16_t count,
                                    uint16_t* done);
using FsConsoleRead = DosError (*)(void* data, uint16_t count, uint16_t* done);
// DOS's own critical-error question, asked when the program has installed no handler: its text
// goes to the console, and a key answers it. A key of -1 says that none can come: the question
// then fails the call.
using FsQuestionShow = void (*)(const char* text);
using FsQuestionKey = int (*)();

// The exit code of a program that the critical-error answer Abort ends: DOS ends it as the
// break key does, which the host reports as 128 + SIGINT.
constexpr uint8_t FsAbortExitCode = 130;

struct FsState {
    FsDrive Drives[26];
    uint8_t CurrentDrive = 2;
    uint8_t LastDrive = 5; // DOS's count of drive letters; raised to the highest mapped letter
    CriticalErrorHandler Handler = nullptr;
    // Set when a critical error was answered with Abort: the back end ends the program as soon
    // as the call has returned (nothing is torn down inside the file system).
    bool AbortPending = false;
    // The hooks of the back end; they outlive FsReset.
    FsConsoleWrite ConsoleWrite = nullptr;
    FsConsoleRead ConsoleRead = nullptr;
    FsQuestionShow QuestionShow = nullptr;
    FsQuestionKey QuestionKey = nullptr;
    DriveFaults* Faults = nullptr; // 26 records; null: every drive is its folder
};

extern FsState FileSystem;

// Forgets every drive and closes every handle (writing out what they hold). Handles 0 to 4 stay
// the console's.
void FsReset();
// Maps a letter to a folder. A folder that is missing or unreadable is still mapped: the
// drive then answers like a drive whose medium is out.
void FsMapDrive(uint8_t drive, const std::string& folder);
bool FsDriveMapped(uint8_t drive);
// Parses "A=/path;C=/other" as DOSDRIVES gives it; answers false and names the fault in
// `error` for a malformed list, a letter named twice among them.
bool FsMapDrivesFromList(const std::string& list, std::string* error);
// The DOS path (with its drive letter) of a host path that lies on a mapped drive, or "". Where
// several drives hold it, the preferred drive (0 = A) wins, else the first letter.
std::string FsDosPathOfHostPath(const std::string& hostPath, int preferredDrive = -1);
// The host folder of a drive's current directory, or "" when the drive is unmapped or not ready.
std::string FsHostCurrentDirectory(uint8_t drive);
// Resolves a DOS path to an existing host file or folder, case-insensitively and confined to
// its drive. Answers DosOk and the host path, or the DOS error.
DosError FsResolveExisting(const char* dosPath, std::string* hostPath);
// Resolves a DOS path whose last component may not exist yet; the parent must.
DosError FsResolveForCreate(const char* dosPath, std::string* hostPath);
bool FsIsDeviceName(const char* dosPath);
// lstat(2) of a path just resolved, answered from what the resolution saw of its last entry
// where it looked at it (once: a second call asks the host), else asked of the host.
int FsLstatResolved(const std::string& hostPath, struct stat* info);
// The entry of a host folder named `wanted` without regard to (ASCII) case: an exact match
// wins, else the first in name order.
bool FsFindHostEntry(const std::string& folder, const std::string& wanted, std::string* hostName);
int FsOpenHandleCount(); // handles above the console's that are open

// Writes out every write still gathered in memory, so that another program (a child about to
// start) finds the files as the DOS writes left them.
void FsFlushWrites();
// The room of the files deleted so far given back, unless the disk of `hostFolder` has plenty
// to spare without it: before another program writes there (Deletions.cpp).
void FsAwaitDeletionsIfTight(const char* hostFolder);
// The same on the way out of the process, and the reservations past the ends of the files given
// back; nothing is gathered after it. Safe in a signal handler: it only writes to descriptors.
void FsFlushWritesForExit();

// What a machine that stops keeps of the writes: nothing that was gathered and not yet written
// out, as a disk keeps nothing that was not committed. The simulated machine's power cut.
void FsDropUnwrittenWrites();

// A far block's reads and writes, for the host (PipedCopy.cpp): a read of a file into the
// block may leave the bytes in a pipe, from the file's page cache, and a write of them to a file
// takes them from there, so that they never pass through this process's memory. The block's
// memory is filled in from the file they were read from before anything could tell: the block is
// to be read or written (FsTouchBlock), the file read, moved, closed or changed, a child started.
DosError FsReadFileToBlock(DosHandle handle, uint8_t* memory, uint16_t count, uint16_t* done);
DosError FsWriteFileFromBlock(DosHandle handle, const uint8_t* memory, uint16_t count,
                              uint16_t* done);
void FsTouchBlock(const uint8_t* memory, size_t count);
void FsForgetBlock(const uint8_t* memory, size_t count); // the block there is freed

DosError FsCreateFile(const char* path, uint16_t attributes, DosHandle* handle);
DosError FsCreateNewFile(const char* path, uint16_t attributes, DosHandle* handle);
DosError FsCreateUniqueFile(char* path, uint16_t attributes, DosHandle* handle);
DosError FsOpenFile(const char* path, uint8_t mode, DosHandle* handle);
DosError FsCloseFile(DosHandle handle);
DosError FsReadFile(DosHandle handle, void* buffer, uint16_t count, uint16_t* done);
DosError FsWriteFile(DosHandle handle, const void* buffer, uint16_t count, uint16_t* done);
DosError FsDeleteFile(const char* path);
DosError FsRenameFile(const char* from, const char* to);
DosError FsSetFileAttributes(const char* path, uint16_t attributes);
// What is gathered for the handle goes to its file; the commit also has the disk take it.
DosError FsWriteOutFile(DosHandle handle);
DosError FsCommitFile(DosHandle handle);
DosError FsSeekFile(DosHandle handle, uint8_t origin, int32_t offset, uint32_t* position);
DosError FsGetFileTime(DosHandle handle, uint16_t* time, uint16_t* date);
DosError FsSetFileTime(DosHandle handle, uint16_t time, uint16_t date);
DosError FsFindFirst(const char* pattern, uint16_t attributes, DosFindData* found);
DosError FsFindNext(DosFindData* found);
DosError FsMakeDirectory(const char* path);
DosError FsChangeDirectory(const char* path);
DosError FsRemoveDirectory(const char* path);
uint8_t FsSelectDisk(uint8_t drive);
uint8_t FsCurrentDisk();
void FsGetDiskFreeSpace(uint8_t drive, DiskFreeSpace* space);
DosError FsGetLogicalDriveMap(uint8_t drive, uint8_t* assigned);
