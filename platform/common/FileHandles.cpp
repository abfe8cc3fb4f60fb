// The DOS file handles: create, open, read, write, seek, close and delete over host files, the
// device names, the file's date and time, and the checks of the medium on every read and write.
#include "platform/common/FileSystemInternals.h"
#include "platform/common/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

OpenFile Handles[HandleCount];

namespace {

struct ReadTimeMemo {
    dev_t Device = 0;
    ino_t Inode = 0;
    uint16_t Time = 0, Date = 0;
    timespec Exact{};
    bool Valid = false;
};
// DOS keeps times to two seconds; the exact host time of the last read is put back when the
// same DOS value is set again, so that "keep the file's date and time" loses nothing.
ReadTimeMemo LastTimeRead;

bool ReadOnlyOnHost(const struct stat& info) {
    return (info.st_mode & 0222) == 0;
}

DosError ErrnoToDos(int error) {
    switch (error) {
    case ENOENT:
        return DosErrorFileNotFound;
    case ENOTDIR:
        return DosErrorPathNotFound;
    case EMFILE:
    case ENFILE:
        return DosErrorTooManyOpenFiles;
    case ENOMEM:
        return DosErrorNotEnoughMemory;
    case EEXIST:
        return DosErrorFileExists;
    case EROFS:
        return DosErrorWriteProtected;
    default:
        return DosErrorAccessDenied;
    }
}

int FreeHandle() {
    for (int h = FirstFileHandle; h < HandleCount; ++h)
        if (!Handles[h].InUse)
            return h;
    return -1;
}

OpenFile* FileOf(DosHandle handle) {
    if (handle < FirstFileHandle || handle >= HandleCount || !Handles[handle].InUse)
        return nullptr;
    return &Handles[handle];
}

DosError OpenDevice(uint8_t mode, DosHandle* handle) {
    const int h = FreeHandle();
    if (h < 0)
        return DosErrorTooManyOpenFiles;
    Handles[h] = OpenFile{};
    Handles[h].InUse = true;
    Handles[h].Device = true;
    Handles[h].Mode = mode;
    *handle = static_cast<DosHandle>(h);
    return DosOk;
}

// DOS runs any file named as a program; the host runs only files with an execute bit. A program
// that the installer writes (each member, as TEMP.EXE) gets one when it is created, so that the
// host can run it as it lies rather than from a copy in memory.
bool NamesProgram(const std::string& hostPath) {
    const size_t dot = hostPath.find_last_of("./");
    if (dot == std::string::npos || hostPath[dot] != '.')
        return false;
    std::string extension = hostPath.substr(dot + 1);
    for (char& c : extension)
        c = UpperCaseAscii(c);
    return extension == "EXE" || extension == "COM" || extension == "BAT";
}

DosError OpenHost(const std::string& hostPath, int flags, uint8_t mode, uint8_t drive,
                  DosHandle* handle, PathSeen seen) {
    const int h = FreeHandle();
    if (h < 0)
        return DosErrorTooManyOpenFiles;
    const mode_t permissions = (flags & O_CREAT) && NamesProgram(hostPath) ? 0777 : 0666;
    struct stat opened;
    const int fd = OpenRegularFile(hostPath.c_str(), flags | O_CLOEXEC, permissions, &opened, seen);
    if (fd < 0)
        return ErrnoToDos(errno);
    Handles[h] = OpenFile{};
    Handles[h].InUse = true;
    Handles[h].Fd = fd;
    Handles[h].HostDevice = opened.st_dev;
    Handles[h].HostInode = opened.st_ino;
    Handles[h].KnownSize = (flags & O_TRUNC) ? 0 : opened.st_size;
    // Only reads and seeks move the offset of a file that is never written: it is known here,
    // so a read need not ask the host where it is.
    Handles[h].Position = mode == OpenRead ? 0 : -1;
    Handles[h].Mode = mode;
    Handles[h].Drive = drive;
    *handle = static_cast<DosHandle>(h);
    return DosOk;
}

DosError CreateWith(const char* path, bool mustBeNew, DosHandle* handle) {
    if (FsIsDeviceName(path))
        return OpenDevice(OpenReadWrite, handle);
    SettleAllWrites(); // the file may be open on another handle too
    std::string host;
    uint8_t drive = 0;
    const DosError error = ResolveText(path, Want::Creatable, &host, true, &drive);
    if (error != DosOk)
        return error;
    struct stat info;
    PathSeen seen = PathSeen::Unknown;
    if (FsLstatResolved(host, &info) == 0) {
        if (mustBeNew)
            return DosErrorFileExists;
        if (S_ISDIR(info.st_mode) || ReadOnlyOnHost(info))
            return DosErrorAccessDenied;
        BeforeFileChanges(info.st_dev, info.st_ino); // it is emptied
        if (S_ISREG(info.st_mode))
            seen = PathSeen::RegularFile;
    } else if (errno == ENOENT) {
        seen = PathSeen::Nothing;
    }
    const int flags = O_RDWR | O_CREAT | O_TRUNC | (mustBeNew ? O_EXCL : 0);
    const DosError opened = OpenHost(host, flags, OpenReadWrite, drive, handle, seen);
    if (opened == DosOk || errno != ENOSPC)
        return opened;
    AwaitDeletions(); // the inodes of the files just deleted may not be free yet
    return OpenHost(host, flags, OpenReadWrite, drive, handle, PathSeen::Unknown);
}

// What a call does after a critical error of an open file's data that is not to be retried:
// an ignored one goes on as if the access had worked.
DosError AfterCriticalError(CriticalAnswer answer) {
    return answer == CriticalAnswer::Ignore ? DosOk : DosErrorFailOnCritical;
}

// The medium of an open file, looked at on every read and write. The host keeps an open file
// readable whatever becomes of its folder, and a medium that fails makes the read or write itself
// fail (a critical error below), so only the drive's faults are looked at: a copy reads and
// writes thousands of chunks a second, and walking the folder for each cost a fifth of the copy.
DosError ReachOpenFile(const OpenFile& file, bool writing, bool* ignored) {
    *ignored = false;
    for (;;) {
        const DriveFaults& faults = FaultsOf(file.Drive);
        uint16_t error;
        if (faults.NotReady)
            error = CriticalNotReady;
        else if (writing && faults.WriteProtected)
            error = CriticalWriteProtect;
        else
            return DosOk;
        const CriticalAnswer answer = RaiseCriticalError(file.Drive, error, AreaData, writing);
        if (answer != CriticalAnswer::Retry) {
            *ignored = answer == CriticalAnswer::Ignore;
            return AfterCriticalError(answer);
        }
    }
}

// Gathered writes go to the file before anything else reads or moves it. A file that refuses
// them is a write fault; ignored, the bytes stay held for the next try.
DosError Settle(OpenFile& file) {
    while (!SettleWrites(file)) {
        const CriticalAnswer answer =
            RaiseCriticalError(file.Drive, CriticalWriteFault, AreaData, true);
        if (answer != CriticalAnswer::Retry)
            return AfterCriticalError(answer);
    }
    return DosOk;
}

// Moves up to `count` bytes between `bytes` and the file through read(2) or write(2), from
// `*total` on. The end of the file ends a read; a full disk ends a write with what fits stored,
// as DOS says no more; any other failure is a read or write fault, and an ignored one counts the
// bytes as moved.
DosError Transfer(OpenFile& file, bool writing, char* bytes, size_t count, size_t* total) {
    bool awaited = false;
    while (*total < count) {
        const ssize_t n = writing ? write(file.Fd, bytes + *total, count - *total)
                                  : read(file.Fd, bytes + *total, count - *total);
        if (n > 0) {
            *total += static_cast<size_t>(n);
            if (file.Position >= 0)
                file.Position += n;
            continue;
        }
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        if (writing && (errno == ENOSPC || errno == EDQUOT) && !awaited) {
            awaited = true; // the room of the files just deleted may not be back yet
            AwaitDeletions();
            continue;
        }
        if (writing && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
            break;
        const CriticalAnswer answer = RaiseCriticalError(
            file.Drive, writing ? CriticalWriteFault : CriticalReadFault, AreaData, writing);
        if (answer != CriticalAnswer::Retry) {
            if (answer == CriticalAnswer::Ignore)
                *total = count;
            return AfterCriticalError(answer);
        }
    }
    return DosOk;
}

uint16_t DosTimeOf(const tm& local) {
    return static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

uint16_t DosDateOf(const tm& local) {
    const int year = std::clamp(local.tm_year + 1900 - 1980, 0, 127);
    return static_cast<uint16_t>((year << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
}

void ApplyPendingTime(OpenFile& file) {
    if (!file.TimePending || file.Fd < 0)
        return;
    struct stat info;
    timespec times[2];
    if (fstat(file.Fd, &info) != 0)
        return;
    if (LastTimeRead.Valid && LastTimeRead.Device == info.st_dev &&
        LastTimeRead.Inode == info.st_ino && LastTimeRead.Time == file.Time &&
        LastTimeRead.Date == file.Date) {
        times[1] = LastTimeRead.Exact;
    } else {
        tm local{};
        local.tm_year = ((file.Date >> 9) & 0x7F) + 1980 - 1900;
        local.tm_mon = ((file.Date >> 5) & 0x0F) - 1;
        local.tm_mday = file.Date & 0x1F;
        local.tm_hour = (file.Time >> 11) & 0x1F;
        local.tm_min = (file.Time >> 5) & 0x3F;
        local.tm_sec = (file.Time & 0x1F) * 2;
        local.tm_isdst = -1;
        times[1].tv_sec = mktime(&local);
        times[1].tv_nsec = 0;
    }
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    futimens(file.Fd, times);
}

} // namespace

void FileTimeOf(const struct stat& info, uint16_t* time, uint16_t* date) {
    tm local{};
    const time_t seconds = info.st_mtim.tv_sec;
    localtime_r(&seconds, &local);
    *time = DosTimeOf(local);
    *date = DosDateOf(local);
}

void CloseAllHandles() {
    for (int h = FirstFileHandle; h < HandleCount; ++h)
        if (Handles[h].InUse)
            FsCloseFile(static_cast<DosHandle>(h));
    LastTimeRead = ReadTimeMemo{};
}

int FsOpenHandleCount() {
    int count = 0;
    for (int h = FirstFileHandle; h < HandleCount; ++h)
        count += Handles[h].InUse ? 1 : 0;
    return count;
}

DosError FsCreateFile(const char* path, uint16_t, DosHandle* handle) {
    return CreateWith(path, false, handle);
}

DosError FsCreateNewFile(const char* path, uint16_t, DosHandle* handle) {
    return CreateWith(path, true, handle);
}

DosError FsCreateUniqueFile(char* path, uint16_t, DosHandle* handle) {
    const size_t length = std::strlen(path);
    if (length == 0 || (path[length - 1] != '\\' && path[length - 1] != ':'))
        return DosErrorPathNotFound;
    static uint32_t counter = 0;
    const uint32_t seed = static_cast<uint32_t>(getpid()) * 2654435761u;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        char name[16];
        std::snprintf(name, sizeof name, "%08X", (seed + ++counter * 40503u) & 0xFFFFFFFFu);
        std::string candidate = std::string(path) + name;
        const DosError error = CreateWith(candidate.c_str(), true, handle);
        if (error == DosErrorFileExists)
            continue;
        if (error == DosOk)
            std::memcpy(path + length, name, 9);
        return error;
    }
    return DosErrorAccessDenied;
}

DosError FsOpenFile(const char* path, uint8_t mode, DosHandle* handle) {
    mode &= 0x07;
    if (mode > OpenReadWrite)
        return DosErrorInvalidFunction;
    if (FsIsDeviceName(path))
        return OpenDevice(mode, handle);
    SettleAllWrites(); // the file may be open on another handle too
    std::string host;
    uint8_t drive = 0;
    const DosError error = ResolveText(path, Want::Existing, &host, mode != OpenRead, &drive);
    if (error != DosOk)
        return error;
    // A folder, and a FIFO or a device under a file's name: none of them is a file to DOS. The
    // opening refuses them (OpenRegularFile); the resolution's look at the entry, where it was
    // no link, stands for the look before the open.
    struct stat info;
    const bool looked = FsLstatResolved(host, &info) == 0 && !S_ISLNK(info.st_mode);
    if (mode != OpenRead) {
        if (!looked && stat(host.c_str(), &info) != 0)
            return DosErrorFileNotFound;
        if (!S_ISREG(info.st_mode) || ReadOnlyOnHost(info))
            return DosErrorAccessDenied;
    }
    const PathSeen seen =
        looked && S_ISREG(info.st_mode) ? PathSeen::RegularFile : PathSeen::Unknown;
    const int flags = mode == OpenRead ? O_RDONLY : (mode == OpenWrite ? O_WRONLY : O_RDWR);
    return OpenHost(host, flags, mode, drive, handle, seen);
}

DosError FsCloseFile(DosHandle handle) {
    if (handle < FirstFileHandle)
        return handle < HandleCount ? DosOk : DosErrorInvalidHandle;
    OpenFile* file = FileOf(handle);
    if (file == nullptr)
        return DosErrorInvalidHandle;
    DosError result = DosOk;
    if (!file->Device) {
        BeforeSourceCloses(*file);
        result = Settle(*file);
        EndWrites(*file);
        ApplyPendingTime(*file);
        // A file system may report a write it could not store only at the close (a network
        // one's delayed error). The descriptor is gone whatever close answers: there is nothing
        // to retry, so no critical error is raised.
        if (close(file->Fd) != 0 && errno != EINTR && file->Mode != OpenRead && result == DosOk)
            result = DosErrorWriteFault;
    }
    *file = OpenFile{};
    return result;
}

DosError FsReadFile(DosHandle handle, void* buffer, uint16_t count, uint16_t* done) {
    return FsReadFileInto(handle, buffer, count, done, false);
}

DosError FsReadFileInto(DosHandle handle, void* buffer, uint16_t count, uint16_t* done,
                        bool piped) {
    *done = 0;
    if (handle == DosStdin)
        return FileSystem.ConsoleRead ? FileSystem.ConsoleRead(buffer, count, done) : DosOk;
    if (handle < FirstFileHandle)
        return handle < HandleCount ? DosOk : DosErrorInvalidHandle;
    OpenFile* file = FileOf(handle);
    if (file == nullptr)
        return DosErrorInvalidHandle;
    if (file->Mode == OpenWrite)
        return DosErrorAccessDenied;
    if (file->Device)
        return DosOk;
    bool ignored;
    DosError error = ReachOpenFile(*file, false, &ignored);
    if (error == DosOk && !ignored)
        error = Settle(*file);
    if (error != DosOk || ignored) {
        *done = ignored ? count : 0;
        return error;
    }
    size_t total = 0;
    if (piped)
        ReadIntoPipe(*file, static_cast<uint8_t*>(buffer), count, &total);
    else
        BeforeSourceMoves(*file);
    if (total < count)
        error = Transfer(*file, false, static_cast<char*>(buffer), count, &total);
    *done = static_cast<uint16_t>(total);
    return error;
}

DosError FsWriteFile(DosHandle handle, const void* buffer, uint16_t count, uint16_t* done) {
    return FsWriteFileFrom(handle, buffer, count, done, false);
}

DosError FsWriteFileFrom(DosHandle handle, const void* buffer, uint16_t count, uint16_t* done,
                         bool piped) {
    *done = 0;
    if (handle == DosStdout || handle == DosStderr) {
        if (FileSystem.ConsoleWrite)
            return FileSystem.ConsoleWrite(handle, buffer, count, done);
        *done = count;
        return DosOk;
    }
    if (handle < FirstFileHandle) {
        *done = count;
        return handle < HandleCount ? DosOk : DosErrorInvalidHandle;
    }
    OpenFile* file = FileOf(handle);
    if (file == nullptr)
        return DosErrorInvalidHandle;
    if (file->Mode == OpenRead)
        return DosErrorAccessDenied;
    if (file->Device) {
        *done = count;
        return DosOk;
    }
    bool ignored;
    DosError error = ReachOpenFile(*file, true, &ignored);
    if (error != DosOk || ignored) {
        *done = ignored ? count : 0;
        return error;
    }
    BeforeFileChanges(file->HostDevice, file->HostInode);
    piped = piped && PipeHoldsBlock(static_cast<const uint8_t*>(buffer), count);
    if (count == 0) { // DOS: a write of nothing cuts the file at the current position
        const DosError settled = Settle(*file);
        if (settled != DosOk)
            return settled;
        const off_t here = lseek(file->Fd, 0, SEEK_CUR);
        if (here < 0 || ftruncate(file->Fd, here) != 0)
            return DosErrorAccessDenied;
        file->Writes.ReservedFrom = file->Writes.ReservedTo = file->Writes.ReservedEnd = 0;
        return DosOk;
    }
    DriveFaults* faults = FileSystem.Faults != nullptr ? &FileSystem.Faults[file->Drive] : nullptr;
    size_t allowed = count;
    if (faults != nullptr && faults->FreeBytesLimit >= 0 &&
        static_cast<int64_t>(allowed) > faults->FreeBytesLimit)
        allowed = static_cast<size_t>(faults->FreeBytesLimit);
    const char* bytes = static_cast<const char*>(buffer);
    size_t total = 0;
    while (total < allowed) {
        bool failed = false;
        uint32_t taken = 0;
        if (piped) {
            piped = false;
            taken = allowed == count ? GatherFromPipe(*file, count, &failed) : 0;
            if (taken < count)
                FillInBlock(); // what the pipe did not take goes the plain way
        }
        if (taken == 0 && !failed)
            taken =
                GatherWrite(*file, bytes + total, static_cast<uint32_t>(allowed - total), &failed);
        total += taken;
        if (total == allowed)
            break;
        if (failed) {
            const CriticalAnswer answer =
                RaiseCriticalError(file->Drive, CriticalWriteFault, AreaData, true);
            if (answer == CriticalAnswer::Retry)
                continue;
            if (answer == CriticalAnswer::Ignore)
                total = allowed;
            error = AfterCriticalError(answer);
            break;
        }
        error = Settle(*file);
        if (error == DosOk)
            error = Transfer(*file, true, const_cast<char*>(bytes), allowed, &total);
        break;
    }
    if (faults != nullptr && faults->FreeBytesLimit >= 0)
        faults->FreeBytesLimit -= static_cast<int64_t>(total);
    *done = static_cast<uint16_t>(total);
    return error;
}

DosError FsDeleteFile(const char* path) {
    if (FsIsDeviceName(path))
        return DosErrorAccessDenied;
    SettleAllWrites(); // a file deleted while it is open keeps what was written to it
    std::string host;
    const DosError error = ResolveText(path, Want::Existing, &host, true);
    if (error != DosOk)
        return error;
    struct stat info;
    if (FsLstatResolved(host, &info) != 0)
        return DosErrorFileNotFound;
    if (S_ISDIR(info.st_mode) || ReadOnlyOnHost(info))
        return DosErrorAccessDenied;
    const int failed = DeleteHostFile(host.c_str(), static_cast<uint64_t>(info.st_blocks) * 512);
    return failed == 0 ? DosOk : ErrnoToDos(failed);
}

DosError FsSeekFile(DosHandle handle, uint8_t origin, int32_t offset, uint32_t* position) {
    *position = 0;
    if (handle < FirstFileHandle)
        return handle < HandleCount ? DosOk : DosErrorInvalidHandle;
    OpenFile* file = FileOf(handle);
    if (file == nullptr)
        return DosErrorInvalidHandle;
    if (origin > SeekFromEnd)
        return DosErrorInvalidFunction;
    if (file->Device)
        return DosOk;
    BeforeSourceMoves(*file);
    const DosError settled = Settle(*file);
    if (settled != DosOk)
        return settled;
    const int whence =
        origin == SeekFromStart ? SEEK_SET : (origin == SeekFromCurrent ? SEEK_CUR : SEEK_END);
    const off_t at = lseek(file->Fd, offset, whence);
    if (at < 0)
        return DosErrorInvalidFunction;
    if (file->Position >= 0)
        file->Position = at;
    *position = static_cast<uint32_t>(at);
    return DosOk;
}

DosError FsGetFileTime(DosHandle handle, uint16_t* time, uint16_t* date) {
    OpenFile* file = FileOf(handle);
    if (file == nullptr)
        return DosErrorInvalidHandle;
    if (file->Device) {
        *time = 0;
        *date = 0;
        return DosOk;
    }
    const DosError settled = Settle(*file);
    if (settled != DosOk)
        return settled;
    struct stat info;
    if (fstat(file->Fd, &info) != 0)
        return DosErrorAccessDenied;
    FileTimeOf(info, time, date);
    LastTimeRead = ReadTimeMemo{info.st_dev, info.st_ino, *time, *date, info.st_mtim, true};
    return DosOk;
}

DosError FsSetFileTime(DosHandle handle, uint16_t time, uint16_t date) {
    OpenFile* file = FileOf(handle);
    if (file == nullptr)
        return DosErrorInvalidHandle;
    if (!file->Device) {
        const DosError settled = Settle(*file);
        if (settled != DosOk)
            return settled;
    }
    // DOS stamps the time when the handle is closed; setting it at once as well keeps the file
    // right even if the program never closes it.
    file->TimePending = true;
    file->Time = time;
    file->Date = date;
    ApplyPendingTime(*file);
    return DosOk;
}
