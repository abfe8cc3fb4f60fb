#include "tools/packer/VolumeSet.h"
#include "tests/tools/packer/ReferenceReader.h"

#include <gtest/gtest.h>

#include <random>

namespace {

std::string MakeMember(uint64_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// A number below `bound`.
uint32_t Below(std::mt19937& random, uint32_t bound) {
    return static_cast<uint32_t>(random() % bound);
}

std::vector<std::string> MakeMembers(const std::vector<uint64_t>& lengths) {
    std::vector<std::string> members;
    for (size_t m = 0; m < lengths.size(); ++m)
        members.push_back(MakeMember(lengths[m], static_cast<uint32_t>(1000 + m)));
    return members;
}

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
    for (size_t m = 0; m < std::min(read.size(), members.size()); ++m)
        EXPECT_TRUE(read[m] == members[m]) << "member " << m + 1 << " differs";
    return volumes;
}

TEST(VolumeSetRoundTrip, RandomMembersOverSmallVolumes) {
    std::mt19937 random(20240601);
    int endMarkers = 0, lengthsAtEnd = 0, movedBytes = 0;
    for (int round = 0; round < 3000; ++round) {
        VolumeSizes sizes;
        sizes.Other = MinVolumeSize + Below(random, 300);
        sizes.First = Below(random, 4) == 0 ? sizes.Other + MinFirstVolumeSize
                                            : MinFirstVolumeSize + Below(random, 300);
        const uint32_t span = 3 * sizes.Other;
        std::vector<uint64_t> lengths(1 + Below(random, 6));
        for (uint64_t& length : lengths) {
            switch (Below(random, 5)) {
            case 0:
                length = Below(random, 6);
                break;
            case 1:
                length =
                    sizes.Other - Below(random, std::min(sizes.Other, 8u)); // near a volume end
                break;
            default:
                length = Below(random, span);
            }
        }
        ExpectRoundTrip(MakeMembers(lengths), sizes);
        if (::testing::Test::HasFailure())
            return;
        const SetPlan plan = PlanVolumeSet(lengths, sizes);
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
    const uint64_t near[] = {0, 1, 63999, 64000, 64001, 127999, 128000, 128001};
    for (int round = 0; round < 40; ++round) {
        VolumeSizes sizes;
        sizes.Other = 12000 + Below(random, 130000);
        sizes.First = sizes.Other - Below(random, 500);
        std::vector<uint64_t> lengths(1 + Below(random, 4));
        for (uint64_t& length : lengths)
            length = Below(random, 2) ? near[Below(random, 8)] : Below(random, 300000);
        ExpectRoundTrip(MakeMembers(lengths), sizes);
        if (::testing::Test::HasFailure())
            return;
    }
}

struct BoundaryCase {
    const char* Name;
    std::vector<uint64_t> Lengths;
    VolumeSizes Sizes;
};

void PrintTo(const BoundaryCase& c, std::ostream* out) {
    *out << c.Name;
}

class VolumeSetBoundaries : public ::testing::TestWithParam<BoundaryCase> {};

TEST_P(VolumeSetBoundaries, ReadBackByteForByte) {
    ExpectRoundTrip(MakeMembers(GetParam().Lengths), GetParam().Sizes);
}

// With volumes of 100 bytes the first holds 89 bytes of a first member (after the number byte,
// the header and the length field), every later one 99.
INSTANTIATE_TEST_SUITE_P(
    Cases, VolumeSetBoundaries,
    ::testing::Values(
        BoundaryCase{"EndsAtFirstVolumeEnd", {89, 50}, {100, 100}},
        BoundaryCase{"EndsOneBeforeFirstVolumeEnd", {88, 50}, {100, 100}},
        BoundaryCase{"EndsTwoBeforeFirstVolumeEnd", {87, 50}, {100, 100}},
        BoundaryCase{"EndsThreeBeforeFirstVolumeEnd", {86, 50}, {100, 100}},
        BoundaryCase{"EndsFourBeforeFirstVolumeEnd", {85, 50}, {100, 100}},
        BoundaryCase{"EndsFiveBeforeFirstVolumeEnd", {84, 50}, {100, 100}},
        BoundaryCase{"EndsAtSecondVolumeEnd", {188, 50}, {100, 100}},
        BoundaryCase{"EndsOneBeforeSecondVolumeEnd", {187, 50}, {100, 100}},
        BoundaryCase{"EndsThreeBeforeSecondVolumeEnd", {185, 50}, {100, 100}},
        BoundaryCase{"EndsFourBeforeSecondVolumeEnd", {184, 50}, {100, 100}},
        BoundaryCase{"LastMemberFillsTheLastVolume", {89}, {100, 100}},
        BoundaryCase{"LengthAtVolumeEndThenEmptyLastMember", {85, 0}, {100, 100}},
        BoundaryCase{"LengthAtVolumeEndThenEmptyMember", {85, 0, 10}, {100, 100}},
        BoundaryCase{"EmptyMembersOnly", {0, 0, 0}, {100, 100}},
        BoundaryCase{"NoMembers", {}, {100, 100}},
        BoundaryCase{"OneByteMemberThatWouldEndTheVolume", {84, 1, 5}, {100, 100}},
        BoundaryCase{
            "SmallestVolumes", {0, 1, 2, 3, 4, 5, 9, 0}, {MinFirstVolumeSize, MinVolumeSize}},
        BoundaryCase{"OneChunkFillsTheFirstVolume", {64000}, {64011, 64011}},
        BoundaryCase{"OneChunkThenMore", {64000, 7}, {64011, 64011}},
        BoundaryCase{"OneChunkAndOneByte", {64001, 64000}, {64011, 64011}},
        BoundaryCase{"ChunksOverFloppies", {128000, 128001, 64000, 64001, 0}, {70000, 70000}},
        BoundaryCase{"SmallFirstVolume", {5000, 3000}, {MinFirstVolumeSize, 1000}},
        BoundaryCase{"WholeFloppies", {700000, 1500000, 3}, {VolumeSize1440k, VolumeSize1440k}}),
    [](const ::testing::TestParamInfo<BoundaryCase>& c) { return c.param.Name; });

TEST(VolumeSetLayout, AMemberThatWouldEndAVolumeLeavesItsLastByteToTheNext) {
    const std::vector<std::string> members = MakeMembers({89, 50});
    const std::vector<std::string> volumes = ExpectRoundTrip(members, {100, 100});
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[0].size(), 99u);
    EXPECT_EQ(volumes[1].substr(1, 1), members[0].substr(88));
}

TEST(VolumeSetLayout, OneToThreeBytesLeftBecomeAnEndMarker) {
    for (uint64_t left = 1; left <= 3; ++left) {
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
    EXPECT_EQ(volumes[1], "\x02");
}

TEST(VolumeSetLayout, ALengthFieldMayEndAVolume) {
    const std::vector<std::string> volumes = ExpectRoundTrip(MakeMembers({85, 50}), {100, 100});
    ASSERT_EQ(volumes.size(), 2u);
    ASSERT_EQ(volumes[0].size(), 100u);
    EXPECT_EQ(volumes[0].substr(96), std::string("\x32\0\0\0", 4));
}

TEST(VolumeSetLayout, TheHeaderNamesTheVolumesAndMembers) {
    EXPECT_EQ(HeaderBlock(3, 2), std::string("VS\x01\x03\x02\x00", 6));
    EXPECT_EQ(HeaderBlock(127, 70000), std::string("VS\x01\x7F\xFF\xFF", 6));
}

TEST(VolumeSetLimits, AtMost127Volumes) {
    // 89 data bytes in the first volume and 99 in each of the 126 others.
    const uint64_t fits = 89 + 126 * 99;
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
    const SetPlan plan = PlanVolumeSet({1, MaxMemberLength + 1}, {VolumeSizeCd, VolumeSizeCd});
    EXPECT_NE(plan.Error.find("member 2"), std::string::npos) << plan.Error;
}

TEST(VolumeSetLimits, CdSizedSetsArePlannedWithoutTheirBytes) {
    const SetPlan plan =
        PlanVolumeSet({300000000, 300000000, 300000000}, {VolumeSizeCd, VolumeSizeCd});
    ASSERT_EQ(plan.Error, "");
    ASSERT_EQ(plan.Volumes.size(), 2u);
    EXPECT_EQ(plan.Volumes[0].Bytes, VolumeSizeCd);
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
