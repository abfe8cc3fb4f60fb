// A volume file mapped into memory, for --check and --list.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A file mapped into memory, so that a CD's set is read without a copy.
struct MappedFile {
    void* Address = nullptr;
    size_t Size = 0;
    std::string_view Bytes;
    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();
};

// Maps the regular file at `path`, opened without blocking as the installer opens its files;
// false with `error` set for anything else.
bool MapFile(const std::string& path, MappedFile* file, std::string* error);
