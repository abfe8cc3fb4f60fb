// A volume file open for --check and --list: a CD's set is read where it lies, a few bytes at a
// time, not mapped or copied whole.
#pragma once

#include <cstdint>
#include <string>

struct VolumeFile {
    int Descriptor = -1;
    uint64_t Size = 0;
    VolumeFile() = default;
    VolumeFile(const VolumeFile&) = delete;
    VolumeFile& operator=(const VolumeFile&) = delete;
    ~VolumeFile();
};

// Opens the regular file at `path` without blocking, as the installer opens its files; false
// with `error` set for anything else.
bool OpenVolumeFile(const std::string& path, VolumeFile* file, std::string* error);
