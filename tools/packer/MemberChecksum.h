// A member's checksum block: 28 bytes between the unpacking program and its archive that hold a
// CRC-32 of each region of the member, so that --check can prove a member whole, its program too,
// which no CRC of the archive covers. The installer copies a member as it stands and the
// unpacking programs find their archive from its end, so neither reads the block; a member with
// the program of a publisher's own --stub carries one just the same.
//
// | offset | size | content |
// |---|---|---|
// | 0 | 8 | "GISEAL", 0x1A, the block's version 1 |
// | 8 | 4 | the program's length: where the block stands |
// | 12 | 4 | where the archive's central directory begins |
// | 16 | 4 | CRC-32 of the program |
// | 20 | 4 | CRC-32 of the archive's entries, from the block's end to the central directory |
// | 24 | 4 | CRC-32 of the central directory and the end record, to the member's end |
//
// All numbers are little-endian, offsets from the member's first byte. Members are read for the
// block a megabyte at a time where they lie, so that one of any size is sealed and proven in
// little memory.
#pragma once

#include "tools/packer/MemberBytes.h"

#include <cstdint>
#include <string>

constexpr size_t MemberChecksumBytes = 28;

// The block as it stands before the archive is written behind it: the magic, the rest zeros.
std::string ChecksumPlaceholder();

// The block for the member whose archive has been written behind its placeholder at
// `programLength`. False with `error` set when the member holds no end record of a ZIP archive
// to find the central directory by, or cannot be read.
bool ChecksumBlockOf(const MemberBytes& member, uint64_t programLength, std::string* block,
                     std::string* error);

// Fills in the block of a member in memory.
bool SealMember(std::string* member, uint64_t programLength);

// The regions of a member as its block divides it.
enum MemberRegion { RegionProgram, RegionEntries, RegionDirectory, MemberRegions };

struct MemberChecksum {
    bool Found = false; // a block of this version stands before the archive
    uint64_t At = 0;    // where it stands; the program's length
    uint64_t Begin[MemberRegions] = {};
    uint64_t End[MemberRegions] = {};
    uint32_t Stored[MemberRegions] = {}; // the CRCs the block holds
    bool Whole[MemberRegions] = {};
    std::string Damage;   // empty when found and every region is whole; else what is wrong
    bool Located = false; // `DamageAt` is known
    uint64_t DamageAt = 0;
};

// Looks for the block right before `archiveStart` (the first entry's local header as the
// central directory gives it) and, should that be damaged, anywhere in the member, and checks
// each region against it.
MemberChecksum CheckMemberChecksum(const MemberBytes& member, uint64_t archiveStart);

// Whether a block stands right before `archiveStart`, where the archive's offsets lead: what
// --list tells a member's program from its archive by, without reading the member through.
bool ChecksumBlockBefore(const MemberBytes& member, uint64_t archiveStart);

// What each region is called in messages: "its unpacking program", ...
const char* MemberRegionName(MemberRegion region);
