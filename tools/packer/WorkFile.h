// The packer's working files: the members of a set and the deflated files that do not fit in
// memory wait in them until the volumes are cut. They have no name, so that nothing is left
// behind when the packer stops or is stopped, and they lie on the file system the media go to,
// so that a game larger than memory needs no room anywhere else.
#pragma once

#include "tools/packer/FileBytes.h"

#include <cstddef>
#include <cstdint>
#include <string>

// An open working file, closed (and so gone) with the last copy of it.
struct WorkFile {
    int Descriptor = -1;
    WorkFile() = default;
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;
    WorkFile(WorkFile&& other) noexcept : Descriptor(other.Descriptor) { other.Descriptor = -1; }
    WorkFile& operator=(WorkFile&& other) noexcept;
    ~WorkFile();
    bool Open() const { return Descriptor >= 0; }
};

// The folder of the scratch files that lie apart from the media: $TMPDIR, else /tmp.
std::string ScratchFolder();

// A new, empty working file in `folder`.
bool OpenWorkFile(const std::string& folder, WorkFile* file, std::string* error);

// The nearest folder that exists on the way to `path`, itself included: where the working files
// of a medium that is written to `path` lie.
std::string ExistingFolderOf(const std::string& path);

// Appends `count` bytes of `from` at `offset` to `to`, where it stands; in the kernel where it
// can, as cat does.
bool CopyBytes(int from, uint64_t offset, int to, uint64_t count);
