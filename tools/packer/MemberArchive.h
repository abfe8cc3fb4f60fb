// What goes into a member: the files and folders of its folders, held to the rules of the
// installer and of DOS, and the names the installer gives a member's list.
#pragma once

#include "tools/packer/DosNames.h"

#include <cstdint>
#include <string>
#include <vector>

struct ArchiveEntry {
    std::string Name;            // as stored; a directory's ends in '/'
    std::string Data;            // a file's bytes when it has no Path
    uint32_t UnixMode = 0100644; // type and permission bits, kept in the external attributes
    bool Store = false;          // stored as it is rather than deflated
    int64_t ModifiedTime = -1;   // seconds since 1970; -1: now
    std::string Path = {};       // the file the bytes are read from as they are packed
    uint64_t FileSize = 0;       // its size when it was collected
};

// A file's size: its file's, or that of the bytes it holds.
inline uint64_t EntrySize(const ArchiveEntry& entry) {
    return entry.Path.empty() ? entry.Data.size() : entry.FileSize;
}

// The largest file a member's archive records in its 32-bit size fields: 0xFFFFFFFF itself
// would call for the 64-bit records, which the DOS unpacking program does not read.
constexpr uint64_t MaxPackedFileBytes = 0xFFFFFFFE;

// A file or folder of a member as the installation leaves it.
struct PackedEntry {
    std::string Name; // as stored; a folder's ends in '/'
    uint64_t Size = 0;
};

struct FolderSummary {
    size_t Files = 0;
    size_t Directories = 0;
    uint64_t Bytes = 0; // of the files, before compression
    std::vector<PackedEntry> Entries;
};

// The deflate level of the members' files unless asked for another (1 to 9): the fewest disks
// at the least time (docs/performance.md).
constexpr int DefaultDeflateLevel = 6;

// An entry's date and time as DOS writes them, in UTC: a DOS time carries no zone, and the
// unpacking programs take it as UTC (libzip's own setting would write the packer's local time).
// Before 1980, DOS's first day; after 2107, its last.
void DosTimeOf(int64_t seconds, uint16_t* time, uint16_t* date);

// "ZIP3.VER" for member 3.
std::string VerificationListName(unsigned memberNumber);

// Collects a folder's directories and files, parents before their contents, sorted by name;
// a file's bytes are read when it is packed. Refuses what the installer could not install:
// names that are not 8.3 or stand for a DOS device, names that only case tells apart, links and
// special files, the installer's working files and names its command line would find before
// TEMP.EXE at the top, a file larger than a member's archive records, an empty folder.
bool CollectFolder(const std::string& folder, std::vector<ArchiveEntry>* entries,
                   FolderSummary* summary, std::string* error);

// The entries of a member of `folders`: their files together, a later folder's replacing an
// earlier one's of the same name.
bool CollectMember(const std::vector<std::string>& folders, std::vector<ArchiveEntry>* entries,
                   FolderSummary* summary, std::string* error);

bool ReadWholeFile(const std::string& path, std::string* bytes);
