/*
 * Wraps pread and pwrite in loops that carry on after a short transfer or an interrupting signal
 * until the whole count is done, leaving the descriptor's own position alone.
 */
#include "tools/packer/FileBytes.h"

#include <cerrno>
#include <unistd.h>

bool WriteAt(int descriptor, uint64_t offset, const void* bytes, size_t count) {
    const char* at = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t written = pwrite(descriptor, at, count, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        at += written;
        offset += static_cast<uint64_t>(written);
        count -= static_cast<size_t>(written);
    }
    return true;
}

bool ReadAt(int descriptor, uint64_t offset, void* bytes, size_t count) {
    char* at = static_cast<char*>(bytes);
    while (count > 0) {
        const ssize_t got = pread(descriptor, at, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before `count` bytes were there; the part already read stays
        // in the buffer.
        if (got <= 0)
            return false;
        at += got;
        offset += static_cast<uint64_t>(got);
        count -= static_cast<size_t>(got);
    }
    return true;
}
