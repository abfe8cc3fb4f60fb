// Members: the unpacking program with a ZIP archive of one folder appended. The archive's
// offsets count from the start of the program, so a member is a valid archive as it stands.
// Its comment is the name of the member's verification list, "ZIP<n>.VER".
#pragma once

#include "tools/packer/DosNames.h"

#include <cstdint>
#include <string>
#include <vector>

struct ArchiveEntry {
    std::string Name; // as stored; a directory's ends in '/'
    std::string Data;
    uint32_t UnixMode = 0100644; // type and permission bits, kept in the external attributes
    bool Store = false;          // stored as it is rather than deflated
    int64_t ModifiedTime = -1;   // seconds since 1970; -1: now
};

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

// Collects a folder's directories and files, parents before their contents, sorted by name.
// Refuses what the installer could not install: names that are not 8.3, names that only case
// tells apart, links and special files, the installer's working files and names its command
// line would find before TEMP.EXE at the top, an empty folder.
bool CollectFolder(const std::string& folder, std::vector<ArchiveEntry>* entries,
                   FolderSummary* summary, std::string* error);

// Appends a ZIP archive of the entries to `stub`, written by libzip, its files deflated at
// `level`.
bool WriteMemberArchive(const std::string& stub, const std::vector<ArchiveEntry>& entries,
                        const std::string& comment, std::string* member, std::string* error,
                        int level = DefaultDeflateLevel);

// The member for `folders` (their files together, a later folder's replacing an earlier one's
// of the same name), numbered `memberNumber` in its set: `stub`, its checksum block
// (MemberChecksum.h) and the archive.
bool BuildMember(const std::string& stub, const std::vector<std::string>& folders,
                 unsigned memberNumber, int level, std::string* member, FolderSummary* summary,
                 std::string* error);

bool ReadWholeFile(const std::string& path, std::string* bytes);
