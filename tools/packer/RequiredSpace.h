// The room a set needs on the destination, computed from what its members unpack: the figure
// the installer checks the free space against.
#pragma once

#include "tools/packer/MemberArchive.h"

#include <cstdint>
#include <vector>

constexpr uint32_t DefaultClusterBytes = 32768; // a hard disk's cluster of the time

// What one member brings: its own size (as TEMP.EXE) and the files and folders it unpacks.
struct MemberContent {
    uint64_t Bytes = 0;
    std::vector<PackedEntry> Entries;
};

// Every file and folder the set leaves, each in whole clusters (a file a later member
// replaces counts at the larger of its sizes), and on top the largest room one member's
// working files take while it is unpacked: TEMP.EXE, temp.log, its list, and the file it
// replaces, which stays until the new one has its name. With `rollback` a replaced file stays
// in the backup folder until the run ends, so both sizes count, and the journal's records do
// too, a record for each folder, file and list and two for each member's working files.
uint64_t RequiredSpace(const std::vector<MemberContent>& members, uint32_t cluster, bool rollback);

// What the game takes once installed: every file at the size the last member that holds it
// gives, and every folder, each in whole clusters. The install-type lines show it; the free space
// is checked against RequiredSpace, which also counts what the installation takes on the way.
uint64_t InstalledSpace(const std::vector<MemberContent>& members, uint32_t cluster);

// The figure in whole megabytes of 1,000,000 bytes, rounded to the nearest and at least 1, as
// the install-type lines show it.
uint64_t Megabytes(uint64_t bytes);
