/*
 * Adds up what a member's file names and folder names take, in two separate sets, and words a
 * refusal when one set goes over its limit. The overload that is given a program first looks for
 * the marks of UNPACKER.EXE and does the count only when it finds them. An empty string means the
 * names fit, so the answer serves as both verdict and message.
 */
#include "tools/packer/DosNameRoom.h"

#include "tools/packer/Text.h"
#include "tools/unpacker/common/EntryNames.h"

#include <set>

bool IsOwnDosUnpacker(const std::string& program) {
    // The first line of its usage (tools/unpacker/common/Unpacking.cpp), which it carries
    // whatever its version.
    return program.compare(0, 2, "MZ") == 0 &&
           program.find("usage: temp [-d] [-o]\n") != std::string::npos;
}

std::string DosNameRoomFault(const std::string& program, const std::vector<PackedEntry>& entries) {
    return IsOwnDosUnpacker(program) ? DosNameRoomFault(entries) : "";
}

std::string DosNameRoomFault(const std::vector<PackedEntry>& entries) {
    // As the unpacking keys them: upper case, '/' between folders, every folder on the way.
    std::set<std::string> files, folders;
    uint64_t fileBytes = 0, folderBytes = 0;
    for (const PackedEntry& entry : entries) {
        std::string key = UpperAscii(entry.Name);
        for (char& c : key)
            if (c == '\\')
                c = '/';
        const bool folder = !key.empty() && key.back() == '/';
        if (folder)
            key.pop_back();
        // A nested name brings its parent folders with it, and the result of the insert keeps a
        // folder shared by many files from being counted twice. A\B\C.TXT adds the folders A (2
        // bytes) and A/B (4), then the file A/B/C.TXT (10), one byte more than its length for each
        // name.
        for (size_t slash = key.find('/'); slash != std::string::npos;
             slash = key.find('/', slash + 1))
            if (folders.insert(key.substr(0, slash)).second)
                folderBytes += slash + 1;
        if (folder ? folders.insert(key).second : files.insert(key).second)
            (folder ? folderBytes : fileBytes) += key.size() + 1;
    }
    const auto words = [](size_t count, uint64_t bytes, const char* what) {
        return "has " + Counted(count, what) + " whose names take " + Counted(bytes, "byte") +
               " in the DOS unpacking program, which holds " + std::to_string(DosNameSetBytes) +
               ": give them to more members";
    };
    // A set filled to exactly the limit still passes.
    if (fileBytes > DosNameSetBytes)
        return words(files.size(), fileBytes, "file");
    if (folderBytes > DosNameSetBytes)
        return words(folders.size(), folderBytes, "folder");
    return "";
}
