// A temporary folder for one test, removed afterwards, and small file helpers.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <stdlib.h>

struct TempFolder {
    std::string Path;
    TempFolder() {
        // mkdtemp writes the final name over the X's, so this must be a writable array.
        char pattern[] = "/tmp/hosttest-XXXXXX";
        Path = mkdtemp(pattern);
    }
    // Deletes the whole tree, so the object must outlive every use of its files and must not be
    // copied.
    ~TempFolder() { std::filesystem::remove_all(Path); }
    std::string Sub(const std::string& name) const {
        std::filesystem::create_directories(Path + "/" + name);
        return Path + "/" + name;
    }
};

inline void WriteFile(const std::string& path, const std::string& text,
                      std::filesystem::perms mode = std::filesystem::perms(0644)) {
    // The unnamed stream closes at the end of this statement, so the text is written out before
    // the mode changes.
    std::ofstream(path, std::ios::binary) << text;
    std::filesystem::permissions(path, mode);
}

inline std::string ReadFile(const std::string& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
