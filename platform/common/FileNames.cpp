// The calls that change a file without writing its bytes: a new name (56h), its attributes
// (4301h), and the commit of what was written through a handle (68h), which on the host is an
// fdatasync once the gathered writes are out.
#include "platform/common/FileSystemInternals.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsFileHandle(DosHandle handle) {
    return handle >= FirstFileHandle && handle < HandleCount && Handles[handle].InUse;
}

// A new name is on the disk once its folder is: the rollback's journal counts on a rename being
// there after the call, as DOS writes a directory entry when the call is made.
void SyncFolderOf(const std::string& hostPath) {
    const size_t slash = hostPath.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : hostPath.substr(0, slash + 1);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

} // namespace

DosError FsRenameFile(const char* from, const char* to) {
    if (FsIsDeviceName(from) || FsIsDeviceName(to))
        return DosErrorAccessDenied;
    SettleAllWrites(); // the file may be open, and keeps what was written to it
    std::string fromHost, toHost;
    uint8_t fromDrive = 0, toDrive = 0;
    DosError error = ResolveText(from, Want::Existing, &fromHost, true, &fromDrive);
    if (error != DosOk)
        return error;
    error = ResolveText(to, Want::Creatable, &toHost, true, &toDrive);
    if (error != DosOk)
        return error == DosErrorFileNotFound ? DosErrorPathNotFound : error;
    if (fromDrive != toDrive)
        return DosErrorNotSameDevice;
    struct stat info;
    if (lstat(fromHost.c_str(), &info) != 0)
        return DosErrorFileNotFound;
    // DOS moves files only; a name that is taken, by anything, is refused.
    if (S_ISDIR(info.st_mode) || lstat(toHost.c_str(), &info) == 0)
        return DosErrorAccessDenied;
    if (std::rename(fromHost.c_str(), toHost.c_str()) != 0)
        return errno == ENOENT || errno == ENOTDIR ? DosErrorPathNotFound
               : errno == EXDEV                    ? DosErrorNotSameDevice
               : errno == EROFS                    ? DosErrorWriteProtected
                                                   : DosErrorAccessDenied;
    SyncFolderOf(toHost);
    SyncFolderOf(fromHost);
    return DosOk;
}

// The host keeps only the read-only attribute, as the file's write permission.
DosError FsSetFileAttributes(const char* path, uint16_t attributes) {
    if (FsIsDeviceName(path) || (attributes & (FileAttrDirectory | 0x08)) != 0)
        return DosErrorAccessDenied;
    std::string host;
    const DosError error = ResolveText(path, Want::Existing, &host, true);
    if (error != DosOk)
        return error;
    struct stat info;
    if (lstat(host.c_str(), &info) != 0)
        return DosErrorFileNotFound;
    if (S_ISDIR(info.st_mode))
        return DosOk;
    const mode_t mode =
        (attributes & FileAttrReadOnly) != 0 ? info.st_mode & ~0222 : info.st_mode | 0200;
    if (chmod(host.c_str(), mode & 07777) != 0)
        return errno == EROFS ? DosErrorWriteProtected : DosErrorAccessDenied;
    return DosOk;
}

DosError FsWriteOutFile(DosHandle handle) {
    if (handle < FirstFileHandle)
        return handle < HandleCount ? DosOk : DosErrorInvalidHandle;
    if (!IsFileHandle(handle))
        return DosErrorInvalidHandle;
    OpenFile& file = Handles[handle];
    return file.Device || SettleWrites(file) ? DosOk : DosErrorWriteFault;
}

DosError FsCommitFile(DosHandle handle) {
    const DosError error = FsWriteOutFile(handle);
    if (error != DosOk || handle < FirstFileHandle || Handles[handle].Device)
        return error;
    while (fdatasync(Handles[handle].Fd) != 0)
        if (errno != EINTR)
            return errno == EINVAL ? DosOk : DosErrorWriteFault; // a file that cannot be synced
    return DosOk;
}
