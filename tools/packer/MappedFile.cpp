/*
 * Opens a regular file, maps the whole of it read-only and gives out a view of its bytes, which
 * holds only as long as the MappedFile that unmaps it when destroyed.
 */
#include "tools/packer/MappedFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

MappedFile::~MappedFile() {
    if (Address != nullptr)
        munmap(Address, Size);
}

bool MapFile(const std::string& path, MappedFile* file, std::string* error) {
    // Without blocking, as the installer opens its files: a FIFO is no volume.
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    if (descriptor < 0 || fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = descriptor < 0 ? std::strerror(errno) : "not a regular file";
        if (descriptor >= 0)
            close(descriptor);
        return false;
    }
    file->Size = static_cast<size_t>(info.st_size);
    // mmap refuses a length of zero, so an empty file succeeds unmapped, with a null Address and
    // empty Bytes.
    if (file->Size != 0) {
        file->Address = mmap(nullptr, file->Size, PROT_READ, MAP_PRIVATE, descriptor, 0);
        if (file->Address == MAP_FAILED) {
            // MAP_FAILED is not null: left in place, it would make the destructor unmap it.
            file->Address = nullptr;
            *error = std::strerror(errno);
            close(descriptor);
            return false;
        }
        file->Bytes = std::string_view(static_cast<const char*>(file->Address), file->Size);
    }
    // The mapping outlasts its descriptor.
    close(descriptor);
    return true;
}
