/*
 * Makes unnamed temporary files, finds folders to put them in and copies byte ranges between
 * descriptors. A WorkFile owns its descriptor, and moving one leaves -1 behind so that only one
 * owner closes it. CopyBytes tries the kernel first and carries on through memory from the byte
 * where the kernel stopped.
 */
#include "tools/packer/WorkFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

WorkFile& WorkFile::operator=(WorkFile&& other) noexcept {
    if (this != &other) {
        if (Descriptor >= 0)
            close(Descriptor);
        Descriptor = other.Descriptor;
        other.Descriptor = -1;
    }
    return *this;
}

WorkFile::~WorkFile() {
    if (Descriptor >= 0)
        close(Descriptor);
}

std::string ScratchFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

bool OpenWorkFile(const std::string& folder, WorkFile* file, std::string* error) {
    *file = WorkFile{};
    file->Descriptor = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (file->Descriptor < 0) {
        // A file system without unnamed files: a named one, unlinked at once.
        std::string name = (fs::path(folder) / ".packer-XXXXXX").string();
        // mkostemp writes the chosen name over the six X's, so unlink gets the real one; the open
        // descriptor keeps the file alive without it.
        file->Descriptor = mkostemp(name.data(), O_CLOEXEC);
        if (file->Descriptor >= 0)
            unlink(name.c_str());
    }
    if (file->Open())
        return true;
    *error = "cannot make a working file in " + folder + ": " + std::strerror(errno);
    return false;
}

// Climbs from the absolute path until a folder exists: /mnt/game/disk1 gives /mnt when only that
// is there. At the root no relative part is left, which ends the loop.
std::string ExistingFolderOf(const std::string& path) {
    std::error_code failure;
    fs::path folder = fs::absolute(path.empty() ? "." : path, failure).lexically_normal();
    while (!fs::is_directory(folder, failure) && folder.has_relative_path())
        folder = folder.parent_path();
    return folder.string();
}

bool CopyBytes(int from, uint64_t offset, int to, uint64_t count) {
    loff_t at = static_cast<loff_t>(offset);
    while (count > 0) {
        // The call advances at and leaves the position of from alone, while to is written at its
        // own position, which moves along; so both are right after a partial copy.
        const ssize_t copied = copy_file_range(from, &at, to, nullptr, count, 0);
        if (copied < 0 && errno == EINTR)
            continue;
        if (copied <= 0)
            break; // another file system, or none that copies: through memory below
        count -= static_cast<uint64_t>(copied);
    }
    std::vector<char> buffer(count == 0 ? 0 : 1 << 20);
    while (count > 0) {
        const size_t piece = count < buffer.size() ? static_cast<size_t>(count) : buffer.size();
        if (!ReadAt(from, static_cast<uint64_t>(at), buffer.data(), piece))
            return false;
        const char* next = buffer.data();
        // write may take fewer bytes than asked, so the rest of the piece is offered again.
        for (size_t left = piece; left > 0;) {
            const ssize_t written = write(to, next, left);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            next += written;
            left -= static_cast<size_t>(written);
        }
        at += static_cast<loff_t>(piece);
        count -= piece;
    }
    return true;
}
