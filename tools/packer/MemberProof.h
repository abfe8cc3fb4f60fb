// What --check proves of a member beyond its archive and CRCs: its checksum block, which covers
// the unpacking program and the archive's headers too. A damaged program is located, byte for
// byte, against a copy of the same program (one whose CRC is the one the block holds): another
// member's, or the unpacking program beside the packer. A set whose members carry no block (an
// earlier packer's) is said to be proven only as far as its archives and CRCs go.
#pragma once

#include "tools/packer/SetReader.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The longest unpacking program held in memory to be compared with others; a program is some
// tens of KB, and one larger than memory should hold is proven by its CRC alone.
constexpr uint64_t MaxHeldProgram = 16u << 20;

struct MemberProofs {
    // The sound programs met on the medium, and the packer's own, by their CRC.
    std::map<uint32_t, std::string> Programs;
    bool PackerProgramsRead = false;

    // Of the set being read.
    struct DamagedProgram {
        std::string Words;   // "member 2 (at ...)"
        uint64_t Length = 0; // of the program
        std::string Program; // its bytes, when it is no longer than MaxHeldProgram
        uint32_t Crc = 0;
        std::vector<MemberPiece> Pieces;
    };
    std::vector<DamagedProgram> Damaged;
    std::vector<std::string> Unsealed; // "member 3 (at ...)"
    size_t Sealed = 0;
};

// Checks the block of a member whose archive reads; `words` names the member in faults
// ("member 2 (at ...)"). Without `verify`, as --list reads a member, the block is only looked
// for where the archive's offsets lead and no CRC is taken. Answers the length of the member's
// unpacking program: where the block stands, or the archive's start without one.
uint64_t ProveMember(MemberProofs* proofs, const SetReader& reader, const SetMember& member,
                     const std::string& words, uint64_t archiveStart, bool verify,
                     std::vector<std::string>* faults);

// Once the set has been read: where each damaged program differs from a sound copy, and what is
// left unproven of members without a block. Answers whether every member read carried a block.
bool EndSetProofs(MemberProofs* proofs, const SetReader& reader, const std::string& setName,
                  std::vector<std::string>* faults, std::vector<std::string>* notes);
