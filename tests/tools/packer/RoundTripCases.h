// The volume sets of the round trips: boundary cases and random sets, shared by the round trip
// through the reference reader and the one through the installer's own reader.
#pragma once

#include "tools/packer/VolumeSet.h"

#include <random>
#include <string>
#include <vector>

struct SetCase {
    std::string Name;
    std::vector<uint64_t> Lengths;
    VolumeSizes Sizes;
};

void PrintTo(const SetCase& c, std::ostream* out);

// Distinct bytes for each member, so that a byte out of place shows.
std::vector<std::string> MakeMembers(const std::vector<uint64_t>& lengths);

// A number below `bound`.
uint32_t Below(std::mt19937& random, uint32_t bound);

// Members that end 0 to 5 bytes before a volume end, length fields at the very end, empty
// members, members of one chunk and one byte more, the smallest volumes.
const std::vector<SetCase>& BoundaryCases();

// Up to six members over volumes of 5 to 300 bytes, often ending near a volume end.
SetCase RandomSmallSet(std::mt19937& random);
// Up to four members around the reader's 64000-byte chunk over volumes of 12000 bytes and more.
SetCase RandomChunkSet(std::mt19937& random);
