// Volume sets for the engine's tests, laid out as the reader expects them: a number byte, the
// header block in the first volume, and members cut wherever a volume runs full. Also a stand-in
// for the unpacking programs, which writes a member's files and its list.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string>
#include <utility>
#include <vector>

constexpr size_t Unlimited = static_cast<size_t>(-1);

struct VolumeLayout {
    std::vector<std::string> Members;
    // Bytes of each volume file, number byte and header included; volumes past the list are
    // unlimited. A volume with 1 to 3 bytes left before a length field ends in an end marker.
    std::vector<size_t> Capacities;
    uint8_t MarkerFill = 0x00; // the end marker's bytes after its 0xFF
    // The packer's header ("VS", version 1, the volumes and members written) in place of a
    // header the reader does not look at.
    bool CountedHeader = false;
};

// The packer's header block for a set of `volumes` and `members`.
std::string CountedHeaderBlock(size_t volumes, size_t members);

// The contents of each volume file, first volume first.
std::vector<std::string> BuildVolumeSet(const VolumeLayout& layout);
// Writes BASE.001, BASE.002, ... into the host folder.
void WriteVolumeSet(const std::string& folder, const std::string& baseName,
                    const std::vector<std::string>& volumes);
// Distinct, recognisable member data of any length.
std::string MemberData(size_t length, uint8_t seed);

// A member as its unpacking program sees it: the data written as TEMP.EXE, the files it
// unpacks, and its list (by default every file, one line each, ended by CR LF).
struct PackedMember {
    std::string Data;
    std::vector<std::pair<std::string, std::string>> Files; // relative name ('/'), content
    std::string List;
    bool ListMissing = false;
};

PackedMember MakePackedMember(int number, size_t length,
                              std::vector<std::pair<std::string, std::string>> files);
// Sim.OnCommand stands in for the command interpreter and each unpacking program: it reads
// TEMP.EXE from the command's folder, and when the data is one of the members (copied intact)
// writes that member's files and ZIP<n>.VER there; it always writes temp.log.
void InstallUnpacker(const std::vector<PackedMember>& members);
