#include "platform/common/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int NotRegular(mode_t mode) {
    return S_ISDIR(mode) ? EISDIR : EACCES;
}

} // namespace

int OpenRegularFile(const char* path, int flags, mode_t mode, struct stat* opened, PathSeen seen) {
    struct stat info {};
    // The look before the open keeps a device from being opened at all (an open can act on one);
    // the look after it catches a name that changed in between.
    if (seen == PathSeen::Unknown && stat(path, &info) == 0 && !S_ISREG(info.st_mode)) {
        const bool replace = (flags & O_CREAT) != 0 && (flags & O_EXCL) == 0 &&
                             !S_ISDIR(info.st_mode) && unlink(path) == 0;
        if (!replace) {
            errno = NotRegular(info.st_mode);
            return -1;
        }
    }
    const int fd = open(path, flags | O_NONBLOCK, mode);
    if (fd < 0)
        return -1;
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (!regular) {
        const int error = NotRegular(info.st_mode);
        close(fd);
        errno = error;
        return -1;
    }
    // F_SETFL takes only the status flags of `flags` (the access mode and the creation flags
    // are left as they are), so the flags opened with need not be asked for.
    if (fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    if (opened != nullptr)
        *opened = info;
    return fd;
}
