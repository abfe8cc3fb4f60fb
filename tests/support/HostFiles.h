// Files of the host for every test: a temporary folder that goes with its object, and whole
// files read and written at once.
#pragma once

#include <string>

// A folder under /tmp (or in memory, /dev/shm, where a test makes many thousands of file calls),
// removed with everything in it when the object goes, also where a test took its permissions
// away.
struct TempFolder {
    explicit TempFolder(const std::string& name = "test", bool inMemory = false);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // Makes the folder `name` (and those above it) below Path; answers its path.
    std::string Sub(const std::string& name) const;
    std::string Path;
};

// The whole file, or nothing when it cannot be read.
std::string ReadHostFile(const std::string& path);
// Makes the folders above the file.
void WriteHostFile(const std::string& path, const std::string& bytes);
// True when anything stands at the path, a link that leads nowhere too.
bool HostFileExists(const std::string& path);
