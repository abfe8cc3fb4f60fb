/*
 * Judges members by their checksum blocks in two stages. `ProveMember` runs once per member and
 * reports damaged entries and directories at once, but sets damaged programs and members without a
 * block aside in `MemberProofs`. `EndSetProofs` runs after the set's last member, when sound
 * programs from the other members are at hand to compare with and it is known whether any member
 * had a block. It then empties the per-set state, while the sound programs stay for the next set.
 */
#include "tools/packer/MemberProof.h"

#include "tools/packer/Distribution.h"
#include "tools/packer/MemberArchive.h"
#include "tools/packer/MemberChecksum.h"
#include "tools/packer/Text.h"

#include <zlib.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

uint32_t Crc(const std::string& bytes) {
    return static_cast<uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

// The program at the member's front, when it is short enough to hold.
bool ReadProgram(const MemberBytes& member, uint64_t length, std::string* program) {
    // Tested before the resize, so that a huge length costs no memory. `program` then stays empty,
    // which the later size comparison relies on.
    if (length > MaxHeldProgram)
        return false;
    program->resize(static_cast<size_t>(length));
    return member.Read(0, program->data(), program->size());
}

// The unpacking programs the packer itself would put in front of a member.
void ReadPackerPrograms(MemberProofs* proofs) {
    if (proofs->PackerProgramsRead)
        return;
    // Set before reading, so that programs which are not there are looked for only once.
    proofs->PackerProgramsRead = true;
    const std::string programs = FindProgramsFolder(PackerFolder());
    std::vector<fs::path> paths = {fs::path(PackerFolder()) / "unpacker"};
    if (!programs.empty()) {
        paths.push_back(fs::path(programs) / "unpacker");
        paths.push_back(fs::path(programs) / "dos" / "UNPACKER.EXE");
    }
    for (const fs::path& path : paths) {
        std::string bytes;
        // `std::move` only casts here; the CRC is taken before `emplace` can move the bytes out. A
        // program already held under that CRC stays.
        if (ReadWholeFile(path.string(), &bytes) && !bytes.empty())
            proofs->Programs.emplace(Crc(bytes), std::move(bytes));
    }
}

// `end` is exclusive, so the last byte named is `end - 1`: 0 to 28 names bytes 0 and 27. The range
// must not be empty.
std::string Span(const SetReader& reader, const std::vector<MemberPiece>& pieces, uint64_t begin,
                 uint64_t end) {
    SetMember placed;
    placed.Pieces = pieces;
    return "at " + MemberPlace(reader, placed, begin) + " to " +
           MemberPlace(reader, placed, end - 1);
}

} // namespace

uint64_t ProveMember(MemberProofs* proofs, const SetReader& reader, const SetMember& member,
                     const std::string& words, uint64_t archiveStart, bool verify,
                     std::vector<std::string>* faults) {
    const MemberBytes data = BytesOf(reader, member);
    if (!verify) {
        if (!ChecksumBlockBefore(data, archiveStart)) {
            proofs->Unsealed.push_back(words);
            return archiveStart;
        }
        ++proofs->Sealed;
        return archiveStart - MemberChecksumBytes;
    }
    const MemberChecksum sum = CheckMemberChecksum(data, archiveStart);
    if (!sum.Found) {
        // Traces of a damaged block count as sealed, so that members with no block at all are
        // measured against this one in `EndSetProofs`.
        if (sum.Located) {
            faults->push_back(words + ": " + sum.Damage + " at " +
                              MemberPlace(reader, member, sum.DamageAt));
            ++proofs->Sealed;
            return archiveStart - MemberChecksumBytes;
        }
        proofs->Unsealed.push_back(words);
        return archiveStart;
    }
    ++proofs->Sealed;
    std::string program;
    const bool held = ReadProgram(data, sum.At, &program);
    // Only a program that matches its own block's CRC may serve as a sound copy for other members.
    if (sum.Whole[RegionProgram] && held && !program.empty())
        proofs->Programs.emplace(Crc(program), program);
    if (sum.Damage.empty())
        return sum.At;
    for (int region = 0; region < MemberRegions; ++region) {
        if (sum.Whole[region])
            continue;
        // Held back, because a sound copy may come only with a later member. An empty program has
        // no bytes to place and is reported below.
        if (region == RegionProgram && sum.At != 0) {
            proofs->Damaged.push_back(
                MemberProofs::DamagedProgram{words, sum.At, held ? program : std::string(),
                                             sum.Stored[RegionProgram], member.Pieces});
            continue;
        }
        const std::string bytes =
            sum.Begin[region] == sum.End[region]
                ? std::string("none of its bytes are there")
                : "its bytes " + Span(reader, member.Pieces, sum.Begin[region], sum.End[region]) +
                      " are damaged";
        faults->push_back(words + ": the checksum of " +
                          MemberRegionName(static_cast<MemberRegion>(region)) +
                          " does not match: " + bytes);
    }
    return sum.At;
}

bool EndSetProofs(MemberProofs* proofs, const SetReader& reader, const std::string& setName,
                  std::vector<std::string>* faults, std::vector<std::string>* notes) {
    for (const MemberProofs::DamagedProgram& damaged : proofs->Damaged) {
        std::string where = "its first " + Counted(damaged.Length, "byte") + ", " +
                            Span(reader, damaged.Pieces, 0, damaged.Length);
        auto sound = proofs->Programs.find(damaged.Crc);
        if (sound == proofs->Programs.end()) {
            // The packer's own programs are read only when no member supplied a match.
            ReadPackerPrograms(proofs);
            sound = proofs->Programs.find(damaged.Crc);
        }
        // Equal CRCs do not prove equal lengths, and `std::mismatch` needs the second range to be
        // at least as long as the first. A program too long to hold fails here and is reported by
        // its whole span.
        if (sound != proofs->Programs.end() && damaged.Program.size() == damaged.Length &&
            sound->second.size() == damaged.Length) {
            const auto differ = std::mismatch(damaged.Program.begin(), damaged.Program.end(),
                                              sound->second.begin());
            SetMember placed;
            placed.Pieces = damaged.Pieces;
            where = "its byte at " +
                    MemberPlace(reader, placed,
                                static_cast<uint64_t>(differ.first - damaged.Program.begin())) +
                    " differs from the program it was packed with";
        }
        faults->push_back(damaged.Words +
                          ": the checksum of its unpacking program, which the installer runs, "
                          "does not match: " +
                          where);
    }
    const bool all = proofs->Unsealed.empty();
    // One sealed member is enough to make a missing block a fault for the rest. If none is sealed,
    // the set gets a single note instead.
    if (!all && proofs->Sealed != 0) {
        for (const std::string& words : proofs->Unsealed)
            faults->push_back(words + " carries no checksum block, though the other members of "
                                      "the set do: the bytes before its archive are damaged");
    } else if (!all) {
        notes->push_back(
            "the members of " + setName +
            " carry no checksum block (an earlier packer's, or another tool's): their archives, "
            "every file's CRC and their list names are proven, their unpacking programs and the "
            "archives' headers are not");
    }
    proofs->Damaged.clear();
    proofs->Unsealed.clear();
    proofs->Sealed = 0;
    return all;
}
