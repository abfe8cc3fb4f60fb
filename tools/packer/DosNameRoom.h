// The names the DOS unpacking program UNPACKER.EXE holds of one member: its files' and its
// folders' names each in a set of DosNameSetBytes (tools/unpacker/common/EntryNames.h). A member
// of more refuses to unpack on every machine, so the packer refuses to make one and --check
// names one. A publisher's own unpacking program is not held to it.
#pragma once

#include "tools/packer/MemberArchive.h"

#include <string>
#include <vector>

// Whether `program` is UNPACKER.EXE, of this packer or an earlier one.
bool IsOwnDosUnpacker(const std::string& program);

// Empty when UNPACKER.EXE holds the names of a member of these entries; else why not, to
// follow "the member ": "has 6,000 files whose names take ...".
std::string DosNameRoomFault(const std::vector<PackedEntry>& entries);
// The same for a member whose unpacking program is `program`: empty for another than UNPACKER.EXE.
std::string DosNameRoomFault(const std::string& program, const std::vector<PackedEntry>& entries);
