// The DOS services of the host: files, directories and drives over the mapped folders, memory
// from the C heap, the critical-error handler, the end of the program, and the multiplex and
// system-configuration interrupts, which answer as plain DOS on a machine without either.
// Every call first brings the terminal up to date with what the program has drawn (file reads and
// writes once a frame, see PresentScreenForFileCall), and after it ends the program when a
// critical error was answered with Abort.
#include "platform/host/HostDos.h"

#include "platform/Platform.h"
#include "platform/common/DosFileSystem.h"
#include "platform/host/ConsoleOutput.h"
#include "platform/host/HostScreen.h"
#include "platform/host/HostSignals.h"

#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

namespace {

// DOS's own critical-error question, asked while the program has no handler of its own (before
// the installer installs one): on the terminal below the command line, or on the screen once the
// program has taken the terminal, as DOS writes it to the console.
void ShowQuestion(const char* text) {
    if (OutputHeld(2)) {
        ClaimScreen(); // the question may come inside a read or write
        for (const char* c = text; *c != '\0'; ++c)
            VideoWriteTeletype(HostVideo, static_cast<uint8_t>(*c));
        PresentScreen();
        return;
    }
    uint16_t done;
    ConsoleWrite(DosStderr, text, static_cast<uint16_t>(std::strlen(text)), &done);
}

int QuestionKey() {
    return DosReadCharNoEcho();
}

template <typename Result>
Result Settled(Result result) {
    if (FileSystem.AbortPending)
        DosTerminate(FsAbortExitCode);
    return result;
}

} // namespace

void ConnectHostFileSystem() {
    FileSystem.ConsoleWrite = ConsoleWrite;
    FileSystem.QuestionShow = ShowQuestion;
    FileSystem.QuestionKey = QuestionKey;
}

DosError DosCreateFile(const char* path, uint16_t attributes, DosHandle* handle) {
    PresentScreen();
    return Settled(FsCreateFile(path, attributes, handle));
}

DosError DosOpenFile(const char* path, uint8_t mode, DosHandle* handle) {
    PresentScreen();
    return Settled(FsOpenFile(path, mode, handle));
}

DosError DosCloseFile(DosHandle handle) {
    PresentScreen();
    return Settled(FsCloseFile(handle));
}

namespace {

// A read or write of a file, which may block: the terminal is kept up to date meanwhile, once a
// frame (PresentScreenForFileCall).
template <typename Call>
DosError PacedFileCall(Call call) {
    PresentScreenForFileCall();
    const DosError error = Settled(call());
    FileCallEnded();
    return error;
}

} // namespace

// The console's handles are not paced: a read of the keyboard waits for the user.
DosError DosReadFile(DosHandle handle, void* buffer, uint16_t count, uint16_t* done) {
    if (handle <= DosStderr) {
        PresentScreen();
        return Settled(FsReadFile(handle, buffer, count, done));
    }
    return PacedFileCall([&] { return FsReadFile(handle, buffer, count, done); });
}

DosError DosWriteFile(DosHandle handle, const void* buffer, uint16_t count, uint16_t* done) {
    if (handle <= DosStderr) {
        PresentScreen();
        return Settled(FsWriteFile(handle, buffer, count, done));
    }
    return PacedFileCall([&] { return FsWriteFile(handle, buffer, count, done); });
}

DosError DosDeleteFile(const char* path) {
    PresentScreen();
    return Settled(FsDeleteFile(path));
}

DosError DosSeekFile(DosHandle handle, uint8_t origin, int32_t offset, uint32_t* position) {
    PresentScreen();
    return Settled(FsSeekFile(handle, origin, offset, position));
}

DosError DosGetFileTime(DosHandle handle, uint16_t* time, uint16_t* date) {
    PresentScreen();
    return Settled(FsGetFileTime(handle, time, date));
}

DosError DosSetFileTime(DosHandle handle, uint16_t time, uint16_t date) {
    PresentScreen();
    return Settled(FsSetFileTime(handle, time, date));
}

DosError DosCreateUniqueFile(char* path, uint16_t attributes, DosHandle* handle) {
    PresentScreen();
    return Settled(FsCreateUniqueFile(path, attributes, handle));
}

DosError DosCreateNewFile(const char* path, uint16_t attributes, DosHandle* handle) {
    PresentScreen();
    return Settled(FsCreateNewFile(path, attributes, handle));
}

DosError DosRenameFile(const char* from, const char* to) {
    PresentScreen();
    return Settled(FsRenameFile(from, to));
}

DosError DosSetFileAttributes(const char* path, uint16_t attributes) {
    PresentScreen();
    return Settled(FsSetFileAttributes(path, attributes));
}

DosError DosCommitFile(DosHandle handle) {
    PresentScreen();
    return Settled(FsCommitFile(handle));
}

DosError DosFindFirst(const char* pattern, uint16_t attributes, DosFindData* found) {
    PresentScreen();
    return Settled(FsFindFirst(pattern, attributes, found));
}

DosError DosFindNext(DosFindData* found) {
    PresentScreen();
    return Settled(FsFindNext(found));
}

DosError DosMakeDirectory(const char* path) {
    PresentScreen();
    return Settled(FsMakeDirectory(path));
}

DosError DosChangeDirectory(const char* path) {
    PresentScreen();
    return Settled(FsChangeDirectory(path));
}

DosError DosRemoveDirectory(const char* path) {
    PresentScreen();
    return Settled(FsRemoveDirectory(path));
}

uint8_t DosSelectDisk(uint8_t drive) {
    PresentScreen();
    return FsSelectDisk(drive);
}

uint8_t DosCurrentDisk() {
    PresentScreen();
    return FsCurrentDisk();
}

void DosGetDiskFreeSpace(uint8_t drive, DiskFreeSpace* space) {
    PresentScreen();
    FsGetDiskFreeSpace(drive, space);
    Settled(0);
}

DosError DosGetLogicalDriveMap(uint8_t drive, uint8_t* assigned) {
    PresentScreen();
    return Settled(FsGetLogicalDriveMap(drive, assigned));
}

// A far block is a plain pointer on the host. Its reads and writes of files may keep the bytes
// out of its memory (FsReadFileToBlock); every other look at the block fills them in first.
// Each block is a mapping of its own, its size in the paragraph before it: the pages of a copy
// block that the pipe carries for it are never touched, so they never count as resident, and a
// freed block gives its memory back at once.
namespace {

constexpr size_t BlockHeader = 16;

size_t MappedBytes(uint16_t paragraphs) {
    return BlockHeader + static_cast<size_t>(paragraphs) * 16;
}

} // namespace

FarBlock DosAllocateMemory(uint16_t paragraphs) {
    PresentScreen();
    if (paragraphs == 0)
        return 0;
#ifdef __SANITIZE_ADDRESS__
    void* mapped = std::calloc(1, MappedBytes(paragraphs)); // keeps the checker's red zones
    if (mapped == nullptr)
        return 0;
#else
    void* mapped = mmap(nullptr, MappedBytes(paragraphs), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return 0;
#endif
    auto* header = static_cast<uint8_t*>(mapped);
    std::memcpy(header, &paragraphs, sizeof paragraphs);
    return reinterpret_cast<FarBlock>(header + BlockHeader);
}

void DosFreeMemory(FarBlock block) {
    PresentScreen();
    if (block == 0)
        return;
    auto* memory = reinterpret_cast<uint8_t*>(block);
    uint16_t paragraphs;
    std::memcpy(&paragraphs, memory - BlockHeader, sizeof paragraphs);
    FsForgetBlock(memory, static_cast<size_t>(paragraphs) * 16);
#ifdef __SANITIZE_ADDRESS__
    std::free(memory - BlockHeader);
#else
    munmap(memory - BlockHeader, MappedBytes(paragraphs));
#endif
}

DosError DosReadFileFar(DosHandle handle, FarBlock block, uint16_t offset, uint16_t count,
                        uint16_t* done) {
    uint8_t* memory = reinterpret_cast<uint8_t*>(block) + offset;
    if (handle <= DosStderr) {
        FsTouchBlock(memory, count);
        return DosReadFile(handle, memory, count, done);
    }
    return PacedFileCall([&] { return FsReadFileToBlock(handle, memory, count, done); });
}

DosError DosWriteFileFar(DosHandle handle, FarBlock block, uint16_t offset, uint16_t count,
                         uint16_t* done) {
    const uint8_t* memory = reinterpret_cast<const uint8_t*>(block) + offset;
    if (handle <= DosStderr) {
        FsTouchBlock(memory, count);
        return DosWriteFile(handle, memory, count, done);
    }
    return PacedFileCall([&] { return FsWriteFileFromBlock(handle, memory, count, done); });
}

uint8_t FarReadByte(FarBlock block, uint16_t offset) {
    const uint8_t* memory = reinterpret_cast<const uint8_t*>(block) + offset;
    FsTouchBlock(memory, 1);
    return *memory;
}

void FarCopyToNear(void* destination, FarBlock block, uint16_t offset, uint16_t count) {
    const uint8_t* memory = reinterpret_cast<const uint8_t*>(block) + offset;
    FsTouchBlock(memory, count);
    std::memcpy(destination, memory, count);
}

void FarCopyFromNear(FarBlock block, uint16_t offset, const void* source, uint16_t count) {
    uint8_t* memory = reinterpret_cast<uint8_t*>(block) + offset;
    FsTouchBlock(memory, count);
    std::memcpy(memory, source, count);
}

void DosSetCriticalErrorHandler(CriticalErrorHandler handler) {
    FileSystem.Handler = handler;
}

void DosTerminate(uint8_t exitCode) {
    LeaveHost();
    std::exit(exitCode);
}

void CallMultiplex(MachineRegisters*) {
    PresentScreen(); // nothing is installed on the multiplex interrupt: nothing changes
}

void GetSystemConfiguration(MachineRegisters* registers) {
    PresentScreen();
    registers->Carry = true; // the service is not supported
}
