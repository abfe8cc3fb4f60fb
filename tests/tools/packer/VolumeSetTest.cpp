/*
 * Cuts members into volume sets and reads them back through ReadWholeSet, which has to return the
 * same bytes. ExpectRoundTrip is the common path: it has CutVolumeSet make the volumes, checks
 * their sizes, number bytes and header, and hands them on to the layout tests, which look at
 * single bytes. The limits are tested on PlanVolumeSet, which takes lengths alone and so needs no
 * member data. In the expected numbers the first volume spends 7 bytes on its number and header, a
 * later one 1 byte on its number, and a member 4 bytes on its length.
 */
#include "tools/packer/VolumeSet.h"
#include "tests/tools/packer/RoundTripCases.h"
#include "tools/packer/SetReader.h"

#include <gtest/gtest.h>

#include <random>

namespace {

std::string Describe(const std::vector<std::string>& members, VolumeSizes sizes) {
    std::string text =
        "volumes " + std::to_string(sizes.First) + "/" + std::to_string(sizes.Other) + ", members";
    for (const std::string& member : members)
        text += " " + std::to_string(member.size());
    return text;
}

// Cuts the members into a set, checks its frame, and reads it back as the installer does.
std::vector<std::string> ExpectRoundTrip(const std::vector<std::string>& members,
                                         VolumeSizes sizes) {
    SCOPED_TRACE(Describe(members, sizes));
    std::string error;
    const std::vector<std::string> volumes = CutVolumeSet(members, sizes, &error);
    EXPECT_EQ(error, "");
    // The checks below index volumes[0]. ASSERT cannot be used in a function that returns a value,
    // so the failure is added by hand.
    if (volumes.empty()) {
        ADD_FAILURE() << "no volumes";
        return volumes;
    }
    EXPECT_LE(volumes.size(), size_t{MaxVolumes});
    for (size_t v = 0; v < volumes.size(); ++v) {
        EXPECT_LE(volumes[v].size(), v == 0 ? sizes.First : sizes.Other) << "volume " << v + 1;
        EXPECT_EQ(static_cast<uint8_t>(volumes[v][0]), v + 1) << "number byte of volume " << v + 1;
    }
    EXPECT_EQ(volumes[0].substr(1, 6), HeaderBlock(volumes.size(), members.size()));

    std::vector<std::string> read;
    std::string fault;
    EXPECT_TRUE(ReadWholeSet(volumes, &read, &fault)) << fault;
    EXPECT_EQ(read.size(), members.size()) << "members read back";
    // Stops at the shorter of the two lists, so a wrong count, already reported above, does not
    // lead to reading past an end.
    for (size_t m = 0; m < std::min(read.size(), members.size()); ++m)
        EXPECT_TRUE(read[m] == members[m]) << "member " << m + 1 << " differs";
    return volumes;
}

TEST(VolumeSetRoundTrip, RandomMembersOverSmallVolumes) {
    std::mt19937 random(20240601);
    int endMarkers = 0, lengthsAtEnd = 0, movedBytes = 0;
    for (int round = 0; round < 3000; ++round) {
        const SetCase set = RandomSmallSet(random);
        const std::vector<uint64_t>& lengths = set.Lengths;
        const VolumeSizes sizes = set.Sizes;
        ExpectRoundTrip(MakeMembers(lengths), sizes);
        // The EXPECTs in ExpectRoundTrip do not stop the test; without this, one fault could be
        // reported again for thousands of rounds.
        if (::testing::Test::HasFailure())
            return;
        const SetPlan plan = PlanVolumeSet(lengths, sizes);
        // Looks at how each volume but the last ends: with an end marker, with a length field, or
        // with member data short of the capacity, which means that a member's last byte was moved
        // to the next volume.
        for (size_t v = 0; v + 1 < plan.Volumes.size(); ++v) {
            const VolumePiece& last = plan.Volumes[v].Pieces.back();
            const uint64_t capacity = v == 0 ? sizes.First : sizes.Other;
            if (last.Kind == PieceKind::EndMarker)
                ++endMarkers;
            else if (last.Kind == PieceKind::Length)
                ++lengthsAtEnd;
            else if (last.Kind == PieceKind::Data && plan.Volumes[v].Bytes < capacity)
                ++movedBytes;
        }
    }
    // The random sets must reach the cases that matter.
    EXPECT_GT(endMarkers, 100);
    EXPECT_GT(lengthsAtEnd, 50);
    EXPECT_GT(movedBytes, 30);
}

TEST(VolumeSetRoundTrip, RandomMembersAroundTheCopyChunk) {
    std::mt19937 random(77);
    for (int round = 0; round < 40; ++round) {
        const SetCase set = RandomChunkSet(random);
        const std::vector<uint64_t>& lengths = set.Lengths;
        const VolumeSizes sizes = set.Sizes;
        ExpectRoundTrip(MakeMembers(lengths), sizes);
        if (::testing::Test::HasFailure())
            return;
    }
}

class VolumeSetBoundaries : public ::testing::TestWithParam<SetCase> {};

TEST_P(VolumeSetBoundaries, ReadBackByteForByte) {
    ExpectRoundTrip(MakeMembers(GetParam().Lengths), GetParam().Sizes);
}

INSTANTIATE_TEST_SUITE_P(Cases, VolumeSetBoundaries, ::testing::ValuesIn(BoundaryCases()),
                         [](const ::testing::TestParamInfo<SetCase>& c) { return c.param.Name; });

TEST(VolumeSetLayout, AMemberThatWouldEndAVolumeLeavesItsLastByteToTheNext) {
    // 7 bytes of frame, 4 of length and 89 of data would fill the 100 exactly. The reader takes a
    // volume that has run out at the start of a call as the end of the set, so byte 88 goes to the
    // second volume, right after its number byte.
    const std::vector<std::string> members = MakeMembers({89, 50});
    const std::vector<std::string> volumes = ExpectRoundTrip(members, {100, 100});
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[0].size(), 99u);
    EXPECT_EQ(volumes[1].substr(1, 1), members[0].substr(88));
}

TEST(VolumeSetLayout, OneToThreeBytesLeftBecomeAnEndMarker) {
    for (uint64_t left = 1; left <= 3; ++left) {
        // With left at 2 the first member has 87 bytes and ends at offset 98; FF 00 fills the
        // rest, too short for a length field. The second volume then starts with the next member's
        // length, 0x32 for 50.
        const std::vector<std::string> volumes =
            ExpectRoundTrip(MakeMembers({89 - left, 50}), {100, 100});
        ASSERT_EQ(volumes.size(), 2u);
        ASSERT_EQ(volumes[0].size(), 100u);
        EXPECT_EQ(volumes[0].substr(100 - left),
                  std::string(1, '\xFF') + std::string(left - 1, '\0'));
        EXPECT_EQ(volumes[1].substr(1, 4), std::string("\x32\0\0\0", 4)) << "left " << left;
    }
}

TEST(VolumeSetLayout, AnEmptyLastMemberGetsAVolumeOfItsOwn) {
    const std::vector<std::string> volumes = ExpectRoundTrip(MakeMembers({10, 0}), {100, 100});
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[0].size(), 7u + 4 + 10 + 4);
    // The empty member's length is in the first volume, at its end; the second holds nothing but
    // its number byte.
    EXPECT_EQ(volumes[1], "\x02");
}

TEST(VolumeSetLayout, ALengthFieldMayEndAVolume) {
    // 7 + 4 + 85 is 96, so the four length bytes of the second member just fit, and its data
    // starts in the next volume.
    const std::vector<std::string> volumes = ExpectRoundTrip(MakeMembers({85, 50}), {100, 100});
    ASSERT_EQ(volumes.size(), 2u);
    ASSERT_EQ(volumes[0].size(), 100u);
    EXPECT_EQ(volumes[0].substr(96), std::string("\x32\0\0\0", 4));
}

TEST(VolumeSetLayout, TheHeaderNamesTheVolumesAndMembers) {
    EXPECT_EQ(HeaderBlock(3, 2), std::string("VS\x01\x03\x02\x00", 6));
    // The member count has two bytes, low byte first, and stops at 65535: 70000 is written as FF
    // FF instead of wrapping round.
    EXPECT_EQ(HeaderBlock(127, 70000), std::string("VS\x01\x7F\xFF\xFF", 6));
}

TEST(VolumeSetLimits, AtMost127Volumes) {
    // 89 data bytes in the first volume and 99 in each of the 126 others.
    const uint64_t fits = 89 + 126 * 99;
    // The last volume may be filled to its end, since no member follows it.
    const SetPlan full = PlanVolumeSet({fits}, {100, 100});
    EXPECT_EQ(full.Error, "");
    EXPECT_EQ(full.Volumes.size(), 127u);
    const SetPlan over = PlanVolumeSet({fits + 1}, {100, 100});
    EXPECT_TRUE(over.Volumes.empty());
    EXPECT_NE(over.Error.find("127 volumes"), std::string::npos) << over.Error;
}

TEST(VolumeSetLimits, RefusesVolumesTooSmallForALengthField) {
    EXPECT_EQ(PlanVolumeSet({1}, {MinFirstVolumeSize, MinVolumeSize}).Error, "");
    const SetPlan first = PlanVolumeSet({1}, {MinFirstVolumeSize - 1, 100});
    EXPECT_NE(first.Error.find("too small"), std::string::npos) << first.Error;
    const SetPlan other = PlanVolumeSet({1}, {100, MinVolumeSize - 1});
    EXPECT_NE(other.Error.find("too small"), std::string::npos) << other.Error;
}

TEST(VolumeSetLimits, RefusesMembersOfTwoGigabytes) {
    EXPECT_EQ(PlanVolumeSet({MaxMemberLength}, {VolumeSizeCd, VolumeSizeCd}).Error, "");
    // The faulty member is second in the list, which shows that the error counts members from 1.
    const SetPlan plan = PlanVolumeSet({1, MaxMemberLength + 1}, {VolumeSizeCd, VolumeSizeCd});
    EXPECT_NE(plan.Error.find("member 2"), std::string::npos) << plan.Error;
}

TEST(VolumeSetLimits, CdSizedSetsArePlannedWithoutTheirBytes) {
    const SetPlan plan =
        PlanVolumeSet({300000000, 300000000, 300000000}, {VolumeSizeCd, VolumeSizeCd});
    ASSERT_EQ(plan.Error, "");
    ASSERT_EQ(plan.Volumes.size(), 2u);
    EXPECT_EQ(plan.Volumes[0].Bytes, VolumeSizeCd);
    // The whole set takes 7 bytes of frame, three lengths of 4 and the data; what the first volume
    // does not hold goes to the second, behind its own number byte.
    EXPECT_EQ(plan.Volumes[1].Bytes, 1 + 7 + 12 + 900000000 - uint64_t{VolumeSizeCd});
}

struct SizeCase {
    const char* Text;
    bool Good;
    uint32_t Size;
};

void PrintTo(const SizeCase& c, std::ostream* out) {
    *out << '"' << c.Text << '"';
}

class VolumeSizeText : public ::testing::TestWithParam<SizeCase> {};

TEST_P(VolumeSizeText, ParsesPresetsAndByteCounts) {
    uint32_t size = 0;
    std::string error;
    EXPECT_EQ(ParseVolumeSize(GetParam().Text, &size, &error), GetParam().Good) << error;
    if (GetParam().Good)
        EXPECT_EQ(size, GetParam().Size);
    else
        EXPECT_NE(error, "");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, VolumeSizeText,
    ::testing::Values(SizeCase{"360k", true, 362496}, SizeCase{"720K", true, 730112},
                      SizeCase{"1.2m", true, 1213952}, SizeCase{"1.44m", true, 1457664},
                      SizeCase{"CD", true, 681984000}, SizeCase{"40000", true, 40000},
                      SizeCase{"2147483647", true, 2147483647}, SizeCase{"2147483648", false, 0},
                      SizeCase{"99999999999999999999", false, 0}, SizeCase{"", false, 0},
                      SizeCase{"-5", false, 0}, SizeCase{"1.5m", false, 0},
                      SizeCase{"12 k", false, 0}));

} // namespace
