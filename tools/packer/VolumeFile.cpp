/*
 * Opens a volume read-only and records its size; the descriptor stays in the struct, even after a
 * refusal, until the destructor closes it.
 */
#include "tools/packer/VolumeFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

VolumeFile::~VolumeFile() {
    if (Descriptor >= 0)
        close(Descriptor);
}

bool OpenVolumeFile(const std::string& path, VolumeFile* file, std::string* error) {
    // Without blocking: a FIFO is no volume.
    file->Descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    // fstat asks the open descriptor, not the path, so type and size belong to the file that will
    // be read.
    if (file->Descriptor < 0 || fstat(file->Descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = file->Descriptor < 0 ? std::strerror(errno) : "not a regular file";
        return false;
    }
    file->Size = static_cast<uint64_t>(info.st_size);
    return true;
}
