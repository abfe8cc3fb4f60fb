// A set's members as they are built, one after another in a working file, and its volume files
// cut from them: the members wait on the disk, not in memory, until the volumes are planned.
#pragma once

#include "tools/packer/VolumeSet.h"
#include "tools/packer/WorkFile.h"

#include <cstdint>
#include <string>
#include <vector>

struct MemberStream {
    WorkFile File;
    std::vector<uint64_t> Starts; // where each member begins in the file
    std::vector<uint64_t> Lengths;
    uint64_t End = 0;
};

// Writes volume `volume` of the plan made for the stream's members into `path`, which gets its
// name only when it is complete; answers false with `error` set.
bool WriteVolumeFile(const std::string& path, const SetPlan& plan, size_t volume,
                     const MemberStream& members, std::string* error);
