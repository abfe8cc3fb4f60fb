// Members: the unpacking program with a ZIP archive of one folder appended, written by libzip.
// The archive's offsets count from the start of the program, so a member is a valid archive as
// it stands. Its comment is the name of the member's verification list, "ZIP<n>.VER".
#pragma once

#include "tools/packer/DeflateFiles.h"
#include "tools/packer/MemberArchive.h"

#include <cstdint>
#include <string>
#include <vector>

// Where a member goes: into a file, from `Start` on.
struct MemberOutput {
    int File = -1;
    uint64_t Start = 0;
    uint64_t Length = 0; // the member's, once written
};

// Appends a ZIP archive of the entries to `stub` in the output, its files deflated at the
// settings' level, those that the budget does not hold waiting in working files of the settings'
// folder meanwhile. A member longer than the settings' limit is not finished: false with
// `overLimit` set.
bool WriteMember(const std::string& stub, const std::vector<ArchiveEntry>& entries,
                 const std::string& comment, const DeflateSettings& settings, MemberOutput* output,
                 bool* overLimit, std::string* error);

// The member as the packer builds it, numbered `memberNumber` in its set: `stub`, its checksum
// block (MemberChecksum.h) and the archive, written as WriteMember writes one; the block is
// filled in from the member read back from the output a piece at a time.
bool BuildMember(const std::string& stub, const std::vector<ArchiveEntry>& entries,
                 unsigned memberNumber, const DeflateSettings& settings, MemberOutput* output,
                 bool* overLimit, std::string* error);

// The archive after `stub` in memory, as WriteMember writes it.
bool WriteMemberArchive(const std::string& stub, const std::vector<ArchiveEntry>& entries,
                        const std::string& comment, std::string* member, std::string* error,
                        int level = DefaultDeflateLevel);
