/*
 * Gives tests a scratch folder with the lifetime of its object, and reads or writes host files
 * whole. Most file system errors are swallowed through error codes, so a caller sees a failed read
 * as an empty string.
 */
#include "tests/support/HostFiles.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>

namespace fs = std::filesystem;

TempFolder::TempFolder(const std::string& name, bool inMemory) {
    std::error_code ignored;
    const bool memory = inMemory && fs::is_directory("/dev/shm", ignored);
    // mkdtemp replaces the six X's in this buffer, so Path is taken from it only after the call.
    std::string pattern = (memory ? "/dev/shm/" : "/tmp/") + name + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    Path = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The top folder must be opened first or the walk could not list it; each folder below gets
    // its permissions back before the iterator steps into it. Links are skipped because changing
    // permissions follows them to files outside.
    fs::permissions(Path, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto& entry : fs::recursive_directory_iterator(Path, ignored))
        if (!entry.is_symlink(ignored))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(Path, ignored);
}

std::string TempFolder::Sub(const std::string& name) const {
    fs::create_directories(Path + "/" + name);
    return Path + "/" + name;
}

std::string ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteHostFile(const std::string& path, const std::string& bytes) {
    std::error_code ignored;
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty())
        fs::create_directories(parent, ignored);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool HostFileExists(const std::string& path) {
    std::error_code ignored;
    // symlink_status looks at the link itself, which is why a dangling one still counts.
    return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}
