// The member's checksum block: every byte of a member is covered, the unpacking program's too,
// whatever program a publisher packs with; a member without a block is told from a damaged one.
#include "tools/packer/MemberChecksum.h"
#include "tests/tools/ToolTest.h"
#include "tools/packer/MemberProof.h"
#include "tools/packer/MemberWriter.h"
#include "tools/packer/SetReader.h"
#include "tools/packer/VolumeSet.h"

#include <gtest/gtest.h>

namespace {

std::vector<ArchiveEntry> Files() {
    std::vector<ArchiveEntry> entries = {
        {"LEVELS/", "", 040755}, {"LEVELS/ONE.MAP", Noise(700, 3)}, {"README.TXT", "hello\r\n"}};
    for (ArchiveEntry& entry : entries)
        entry.ModifiedTime = 1000000000;
    return entries;
}

// A member as the packer builds it, with `stub` in front.
std::string Sealed(const std::string& stub) {
    std::string member, error;
    EXPECT_TRUE(
        WriteMemberArchive(stub + ChecksumPlaceholder(), Files(), "ZIP1.VER", &member, &error))
        << error;
    EXPECT_TRUE(SealMember(&member, stub.size()));
    return member;
}

uint64_t ArchiveStart(const std::string& stub) {
    return stub.size() + MemberChecksumBytes;
}

// Each single byte changed anywhere in the member, of the program, the block, the entries or the
// directory, keeps the member from passing as whole.
TEST(MemberChecksum, NoChangedByteOfTheMemberPassesAsWhole) {
    for (const std::string& stub :
         {std::string("MZ") + Noise(400, 1), std::string("#!/bin/sh\nexit 0\n"), std::string()}) {
        const std::string member = Sealed(stub);
        const MemberChecksum whole = CheckMemberChecksum(BytesOf(member), ArchiveStart(stub));
        ASSERT_TRUE(whole.Found);
        EXPECT_EQ(whole.At, stub.size());
        EXPECT_EQ(whole.Damage, "");
        size_t passed = 0;
        for (size_t at = 0; at < member.size(); ++at) {
            std::string changed = member;
            changed[at] = static_cast<char>(changed[at] ^ (1 << (at % 8)));
            const MemberChecksum check = CheckMemberChecksum(BytesOf(changed), ArchiveStart(stub));
            if (check.Found && check.Damage.empty())
                ++passed;
        }
        EXPECT_EQ(passed, 0u) << "of " << member.size() << " bytes, stub of " << stub.size();
    }
}

TEST(MemberChecksum, NamesTheRegionThatIsDamaged) {
    const std::string stub = "MZ" + Noise(400, 1);
    const std::string member = Sealed(stub);
    const uint64_t start = ArchiveStart(stub);
    struct Case {
        uint64_t At;
        MemberRegion Region;
    };
    for (const Case c : {Case{1, RegionProgram}, Case{start + 10, RegionEntries},
                         Case{member.size() - 3, RegionDirectory}}) {
        std::string changed = member;
        changed[c.At] = static_cast<char>(changed[c.At] ^ 4);
        const MemberChecksum check = CheckMemberChecksum(BytesOf(changed), start);
        ASSERT_TRUE(check.Found) << c.At;
        for (int region = 0; region < MemberRegions; ++region)
            EXPECT_EQ(check.Whole[region], region != c.Region) << c.At << " region " << region;
        EXPECT_GE(c.At, check.Begin[c.Region]);
        EXPECT_LT(c.At, check.End[c.Region]);
    }
}

// --check reads a member a megabyte at a time: a changed byte of a member of several is found
// in each part, and a block whose mark straddles the first megabyte's end is found where the
// archive's offsets do not lead to it.
TEST(MemberChecksum, ProvesAMemberOfManyMegabytes) {
    const std::string stub = "MZ" + Noise((1 << 20) - 5, 2);
    std::vector<ArchiveEntry> entries = {{"SOUND.RAW", Noise(3 << 20, 4)}};
    entries[0].Store = true;
    std::string member, error;
    ASSERT_TRUE(
        WriteMemberArchive(stub + ChecksumPlaceholder(), entries, "ZIP1.VER", &member, &error))
        << error;
    ASSERT_TRUE(SealMember(&member, stub.size()));
    EXPECT_EQ(CheckMemberChecksum(BytesOf(member), ArchiveStart(stub)).Damage, "");
    const MemberChecksum searched = CheckMemberChecksum(BytesOf(member), 0);
    EXPECT_TRUE(searched.Found);
    EXPECT_EQ(searched.At, stub.size());
    EXPECT_EQ(searched.Damage, "");
    for (const uint64_t at : {uint64_t{1000}, ArchiveStart(stub) + (5 << 19), member.size() - 30}) {
        std::string changed = member;
        changed[at] = static_cast<char>(changed[at] ^ 0x10);
        const MemberChecksum check = CheckMemberChecksum(BytesOf(changed), ArchiveStart(stub));
        EXPECT_TRUE(check.Found) << at;
        EXPECT_NE(check.Damage, "") << "the byte at " << at << " passes";
    }
}

// A byte of the block's own mark changed is damage, located; a member packed before members
// carried a block has none, and that is no damage.
TEST(MemberChecksum, TellsADamagedBlockFromNone) {
    const std::string stub = "MZ" + Noise(400, 1);
    std::string member = Sealed(stub);
    member[stub.size() + 2] = 'x';
    const MemberChecksum damaged = CheckMemberChecksum(BytesOf(member), ArchiveStart(stub));
    EXPECT_FALSE(damaged.Found);
    EXPECT_TRUE(damaged.Located);
    EXPECT_EQ(damaged.DamageAt, stub.size() + 2);

    std::string old, error;
    ASSERT_TRUE(WriteMemberArchive(stub, Files(), "ZIP1.VER", &old, &error)) << error;
    const MemberChecksum none = CheckMemberChecksum(BytesOf(old), stub.size());
    EXPECT_FALSE(none.Found);
    EXPECT_FALSE(none.Located);
    EXPECT_EQ(none.Damage, "");
}

// What --check says of a set as an earlier packer made it (no blocks), of one whose members all
// carry one, and of one where a member lost its block.
TEST(MemberChecksum, SaysWhatIsProvenOfASet) {
    const std::string stub = "MZ" + Noise(400, 1);
    std::string old, error;
    ASSERT_TRUE(WriteMemberArchive(stub, Files(), "ZIP1.VER", &old, &error)) << error;
    const std::string sealed = Sealed(stub);
    struct Case {
        const char* Name;
        std::vector<std::string> Members;
        size_t Faults, Notes;
        bool AllSealed;
    };
    for (const Case& c : {Case{"earlier packer", {old, old}, 0, 1, false},
                          Case{"sealed", {sealed, sealed}, 0, 0, true},
                          Case{"one without", {sealed, old}, 1, 0, false}}) {
        SCOPED_TRACE(c.Name);
        std::string fault;
        const std::vector<std::string> volumes = CutVolumeSet(c.Members, VolumeSizes{}, &error);
        SetReader reader = ReaderOver(volumes);
        MemberProofs proofs;
        std::vector<std::string> faults, notes;
        for (const std::string& data : c.Members) {
            SetMember member;
            ASSERT_EQ(ReadNextMember(&reader, &member, &fault), ReadResult::Member) << fault;
            const uint64_t start = data == old ? stub.size() : ArchiveStart(stub);
            EXPECT_EQ(ProveMember(&proofs, reader, member, "member", start, true, &faults),
                      stub.size());
        }
        EXPECT_EQ(EndSetProofs(&proofs, reader, "QUARN", &faults, &notes), c.AllSealed);
        EXPECT_EQ(faults.size(), c.Faults) << (faults.empty() ? "" : faults[0]);
        EXPECT_EQ(notes.size(), c.Notes);
        if (!notes.empty()) {
            EXPECT_NE(notes[0].find("their unpacking programs and the archives' headers are not"),
                      std::string::npos)
                << notes[0];
        }
    }
}

} // namespace
