/*
 * Cuts one volume out of the working file: planned segments are copied from a member's place there
 * or written from memory, in order, into a temporary file beside the target. Renaming it at the
 * end keeps a half-written volume from ever bearing the final name.
 */
#include "tools/packer/MemberStream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

bool WriteVolumeFile(const std::string& path, const SetPlan& plan, size_t volume,
                     const MemberStream& members, std::string* error) {
    const std::string temporary = path + ".tmp";
    const int file = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool written = file >= 0;
    for (const VolumeSegment& segment : VolumeSegments(plan, volume, members.Lengths)) {
        if (!written)
            break;
        written = segment.OfMember ? CopyBytes(members.File.Descriptor,
                                               members.Starts[segment.Member] + segment.Offset,
                                               file, segment.Size)
                                   : write(file, segment.Bytes.data(), segment.Bytes.size()) ==
                                         static_cast<ssize_t>(segment.Bytes.size());
    }
    // Saved at once, because the close and unlink below may overwrite errno.
    const int failure = errno;
    // A write error may surface only at close, so its result counts too.
    if (file >= 0 && close(file) != 0)
        written = false;
    if (written && rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    unlink(temporary.c_str());
    *error = "cannot write " + path + (written ? "" : std::string(": ") + std::strerror(failure));
    return false;
}
