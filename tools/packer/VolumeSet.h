// The volume-set writer: cuts a stream of members into numbered volume files that the installer
// reads one member at a time.
//
// Every volume starts with its number byte (1, 2, ...); the first also carries the six-byte
// header after it. The stream continues from volume to volume: each member is a 4-byte
// little-endian length and its data. Data may be cut after any byte; a length field never is.
// When 1 to 3 bytes of a volume are left where a length field would start, they become an end
// marker (0xFF and zero filler) and the length field starts the next volume. A volume may end
// right after a length field; the reader then goes on to the next volume, so a set whose last
// member is empty ends with a volume that holds only its number byte. No volume but the last ends
// where a member's data ends, because the reader takes a volume that runs out between members as
// the end of the set: where that would happen, the member's last byte moves to the next volume.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int MaxVolumes = 127;                // the reader compares the number byte as signed
constexpr uint32_t MaxVolumeSize = 0x7FFFFFFF; // offsets in a volume are signed 32-bit for DOS
constexpr uint64_t MaxMemberLength = 0x7FFFFFFF;
constexpr uint32_t MinVolumeSize = 5;       // number byte and one length field
constexpr uint32_t MinFirstVolumeSize = 11; // number byte, header and one length field
constexpr uint32_t SetHeaderSize = 6;
constexpr uint8_t EndMarkerLead = 0xFF;
constexpr uint8_t HeaderFormatVersion = 1;

// Free bytes on a freshly formatted disk of each kind, and a 74-minute CD.
constexpr uint32_t VolumeSize360k = 362496;
constexpr uint32_t VolumeSize720k = 730112;
constexpr uint32_t VolumeSize1200k = 1213952;
constexpr uint32_t VolumeSize1440k = 1457664;
constexpr uint32_t VolumeSizeCd = 681984000;

struct VolumeSizes {
    uint32_t First = VolumeSize1440k; // the first volume often shares its disk with the installer
    uint32_t Other = VolumeSize1440k;
};

enum class PieceKind { Header, EndMarker, Length, Data };

// A run of bytes in a volume, after its number byte.
struct VolumePiece {
    PieceKind Kind;
    size_t Member = 0;   // Length and Data
    uint64_t Offset = 0; // Data: where in the member the run starts
    uint64_t Size = 0;
};

struct VolumePlan {
    std::vector<VolumePiece> Pieces;
    uint64_t Bytes = 1; // the file's size, number byte included
};

struct SetPlan {
    std::vector<VolumePlan> Volumes;
    std::string Error; // set when the request cannot be met; Volumes is then empty
};

// Parses a preset (360k, 720k, 1.2m, 1.44m, cd) or a decimal byte count.
bool ParseVolumeSize(const std::string& text, uint32_t* size, std::string* error);

// Lays the members out over volumes, or says why that is impossible.
SetPlan PlanVolumeSet(const std::vector<uint64_t>& memberLengths, VolumeSizes sizes);

// The header block: "VS", the format version, the number of volumes and the number of members
// (16-bit little-endian, capped at 65535). The reader skips it; it tells a person or a tool
// what set a first volume starts.
std::string HeaderBlock(size_t volumes, size_t members);

// A run of a volume's bytes: its own (its number byte, the header, length fields, an end
// marker), or a run of a member's.
struct VolumeSegment {
    std::string Bytes;
    bool OfMember = false;
    size_t Member = 0;
    uint64_t Offset = 0; // in the member
    uint64_t Size = 0;
};

// One volume of a plan made for members of `lengths`, its own bytes and the members' runs in
// their order.
std::vector<VolumeSegment> VolumeSegments(const SetPlan& plan, size_t volume,
                                          const std::vector<uint64_t>& lengths);

// The bytes of one volume of a plan made for `members`.
std::string RenderVolume(const SetPlan& plan, size_t volume,
                         const std::vector<std::string>& members);

// Plans and renders every volume; on failure answers nothing and sets `error`.
std::vector<std::string> CutVolumeSet(const std::vector<std::string>& members, VolumeSizes sizes,
                                      std::string* error);

// "QUARN.001" for volume index 0.
std::string VolumeFileName(const std::string& baseName, size_t volume);
