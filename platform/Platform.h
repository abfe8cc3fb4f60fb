// The seam between the installer and the machine: one function per DOS or BIOS service that the
// installer uses, with the register-level meaning kept (0-based drive numbers where DOS takes
// them, DOS error codes as results, 0-based video rows and columns). The installer calls nothing
// else of the machine. Three implementations stand behind it: the host (Linux terminal and
// folders), the simulated machine of the tests, and real DOS.
#pragma once

#include <stddef.h>
#include <stdint.h>

// ---- Results -------------------------------------------------------------------------------
// A DOS call answers 0 for success (carry clear) or the DOS error code (carry set).
using DosError = uint16_t;

constexpr DosError DosOk = 0;
constexpr DosError DosErrorInvalidFunction = 0x01;
constexpr DosError DosErrorFileNotFound = 0x02;
constexpr DosError DosErrorPathNotFound = 0x03;
constexpr DosError DosErrorTooManyOpenFiles = 0x04;
constexpr DosError DosErrorAccessDenied = 0x05;
constexpr DosError DosErrorInvalidHandle = 0x06;
constexpr DosError DosErrorNotEnoughMemory = 0x08;
constexpr DosError DosErrorInvalidDrive = 0x0F;
constexpr DosError DosErrorCurrentDirectory = 0x10; // a directory that is current is not removed
constexpr DosError DosErrorNotSameDevice = 0x11;
constexpr DosError DosErrorNoMoreFiles = 0x12;
constexpr DosError DosErrorWriteProtected = 0x13;
constexpr DosError DosErrorNotReady = 0x15;
constexpr DosError DosErrorWriteFault = 0x1D;
constexpr DosError DosErrorReadFault = 0x1E;
constexpr DosError DosErrorFileExists = 0x50;
constexpr DosError DosErrorFailOnCritical = 0x53;

// ---- Files (INT 21h) ------------------------------------------------------------------------
using DosHandle = uint16_t;

constexpr DosHandle DosStdin = 0;
constexpr DosHandle DosStdout = 1;
constexpr DosHandle DosStderr = 2;

constexpr uint8_t OpenRead = 0;
constexpr uint8_t OpenWrite = 1;
constexpr uint8_t OpenReadWrite = 2;

constexpr uint8_t SeekFromStart = 0;
constexpr uint8_t SeekFromCurrent = 1;
constexpr uint8_t SeekFromEnd = 2;

constexpr uint16_t FileAttrNormal = 0x00;
constexpr uint16_t FileAttrReadOnly = 0x01;
constexpr uint16_t FileAttrHidden = 0x02;
constexpr uint16_t FileAttrSystem = 0x04;
constexpr uint16_t FileAttrDirectory = 0x10;
constexpr uint16_t FileAttrArchive = 0x20;

// Paths are DOS paths: optional "X:", backslashes, 8-bit characters of the DOS code page.
DosError DosCreateFile(const char* path, uint16_t attributes, DosHandle* handle);            // 3Ch
DosError DosOpenFile(const char* path, uint8_t mode, DosHandle* handle);                     // 3Dh
DosError DosCloseFile(DosHandle handle);                                                     // 3Eh
DosError DosReadFile(DosHandle handle, void* buffer, uint16_t count, uint16_t* done);        // 3Fh
DosError DosWriteFile(DosHandle handle, const void* buffer, uint16_t count, uint16_t* done); // 40h
DosError DosDeleteFile(const char* path);                                                    // 41h
DosError DosSeekFile(DosHandle handle, uint8_t origin, int32_t offset, uint32_t* position);  // 42h
DosError DosGetFileTime(DosHandle handle, uint16_t* time, uint16_t* date); // 5700h
DosError DosSetFileTime(DosHandle handle, uint16_t time, uint16_t date);   // 5701h
// 5Ah: `path` holds a directory ending in a backslash and room for 13 more characters; on
// success it holds the full name of the new file.
DosError DosCreateUniqueFile(char* path, uint16_t attributes, DosHandle* handle);
DosError DosCreateNewFile(const char* path, uint16_t attributes, DosHandle* handle); // 5Bh
// 56h: gives a file another name, in another directory of the same drive if need be; a file
// of the new name must not exist.
DosError DosRenameFile(const char* from, const char* to);
DosError DosSetFileAttributes(const char* path, uint16_t attributes); // 4301h
// 68h (DOS 3.3): what was written through the handle is on the disk, its directory entry too.
DosError DosCommitFile(DosHandle handle);

// The disk transfer area of find first / find next (4Eh, 4Fh), laid out as DOS lays it out.
struct DosFindData {
    uint8_t Reserved[21]; // the search state; belongs to the implementation
    uint8_t Attributes;
    uint16_t Time;
    uint16_t Date;
    uint32_t Size;
    char Name[13]; // 8.3 name with its terminator
};
DosError DosFindFirst(const char* pattern, uint16_t attributes, DosFindData* found); // 4Eh
DosError DosFindNext(DosFindData* found);                                            // 4Fh

// ---- Directories and drives -----------------------------------------------------------------
DosError DosMakeDirectory(const char* path);   // 39h
DosError DosChangeDirectory(const char* path); // 3Bh
DosError DosRemoveDirectory(const char* path); // 3Ah: an empty one, not the current one
uint8_t DosSelectDisk(uint8_t drive);          // 0Eh: drive 0 = A; answers the count of letters
uint8_t DosCurrentDisk();                      // 19h: 0 = A

struct DiskFreeSpace {
    uint16_t SectorsPerCluster; // 0xFFFF: the drive is invalid
    uint16_t AvailableClusters;
    uint16_t BytesPerSector;
    uint16_t TotalClusters;
};
void DosGetDiskFreeSpace(uint8_t drive, DiskFreeSpace* space); // 36h: 0 = default, 1 = A

// 440Eh: drive 1 = A. On success `assigned` holds AL: 0 when the device has one letter, else
// the 1-based letter currently assigned to it.
DosError DosGetLogicalDriveMap(uint8_t drive, uint8_t* assigned);

// ---- Memory (48h, 49h) ----------------------------------------------------------------------
// A block lies outside the program's data segment on DOS, so it is reached only through the
// calls below. 0 is no block.
using FarBlock = uintptr_t;

FarBlock DosAllocateMemory(uint16_t paragraphs); // 16 bytes each; 0 when DOS has too little
void DosFreeMemory(FarBlock block);
DosError DosReadFileFar(DosHandle handle, FarBlock block, uint16_t offset, uint16_t count,
                        uint16_t* done);
DosError DosWriteFileFar(DosHandle handle, FarBlock block, uint16_t offset, uint16_t count,
                         uint16_t* done);
uint8_t FarReadByte(FarBlock block, uint16_t offset);
void FarCopyToNear(void* destination, FarBlock block, uint16_t offset, uint16_t count);
void FarCopyFromNear(FarBlock block, uint16_t offset, const void* source, uint16_t count);

// ---- Console input (07h, 0Bh) ---------------------------------------------------------------
uint8_t DosReadCharNoEcho(); // waits; an extended key comes as 0 and then its scan code
bool DosInputWaiting();      // honours Ctrl-C the way DOS does

// ---- Process --------------------------------------------------------------------------------
// INT 24h: the handler answers the DOS action code.
constexpr uint8_t CriticalActionIgnore = 0;
constexpr uint8_t CriticalActionRetry = 1;
constexpr uint8_t CriticalActionAbort = 2;
constexpr uint8_t CriticalActionFail = 3;
using CriticalErrorHandler = uint8_t (*)(uint16_t deviceInfo, uint16_t errorCode);
void DosSetCriticalErrorHandler(CriticalErrorHandler handler);

// Runs one command line through the command interpreter named by COMSPEC ("/C" and the line)
// and waits for it. The answer is DosOk when the interpreter could be started.
DosError DosRunCommandLine(const char* commandLine);

[[noreturn]] void DosTerminate(uint8_t exitCode); // 4Ch

// ---- Multiplex and system configuration -----------------------------------------------------
struct MachineRegisters {
    uint16_t Ax, Bx, Cx, Dx, Di, Es;
    bool Carry;
};
void CallMultiplex(MachineRegisters* registers);          // INT 2Fh
void GetSystemConfiguration(MachineRegisters* registers); // INT 15h AH=C0h: ES:BX, carry

// ---- Video BIOS (INT 10h), page 0, 0-based rows and columns ---------------------------------
void BiosSetVideoMode(uint8_t mode);                          // 00h
uint8_t BiosGetVideoMode();                                   // 0Fh
void BiosSetCursorShape(uint8_t firstLine, uint8_t lastLine); // 01h
void BiosSetCursorPosition(uint8_t row, uint8_t column);      // 02h
void BiosGetCursorPosition(uint8_t* row, uint8_t* column);    // 03h
// 06h with a line count of 0: blanks the rectangle in `attribute`.
void BiosScrollUp(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                  uint8_t right);
void BiosReadCharAttr(uint8_t* character, uint8_t* attribute);                // 08h
void BiosWriteCharAttr(uint8_t character, uint8_t attribute, uint16_t count); // 09h

// ---- Timer and speaker ----------------------------------------------------------------------
uint32_t BiosReadTickCount();         // INT 1Ah AH=00h: ticks since midnight, about 18.2 a second
void BiosWait(uint32_t microseconds); // INT 15h AH=86h
void SpeakerOn(uint16_t divisor);     // interval timer channel 2 and port 61h
void SpeakerOff();

// ---- Entry ----------------------------------------------------------------------------------
// The platform starts the program here, with argv[0] the program's own DOS path, and ends the
// process with the value it returns.
int InstallerMain(int argc, char** argv);
// The catalogue message that the DOS start-up shows, and exit code 4, on a processor older than
// a 386, before any of the program's own code runs (platform/dos/Start.cpp). A program without a
// catalogue leaves it undefined and gets a fixed line; the host and the simulated machine never
// read it.
extern "C" const uint16_t StartupProcessorMessage;
