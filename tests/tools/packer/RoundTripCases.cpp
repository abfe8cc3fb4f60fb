/*
 * Builds the inputs of the round trips: member lengths paired with volume sizes, and the bytes to
 * fill the members. The fixed cases put members and length fields at exact distances from a volume
 * end, the random ones draw lengths around such places. Whatever is random comes from the caller's
 * generator, so equal seeds give equal sets as long as the order of the draws stays the same.
 */
#include "tests/tools/packer/RoundTripCases.h"

#include <algorithm>
#include <ostream>

void PrintTo(const SetCase& c, std::ostream* out) {
    *out << c.Name;
}

std::vector<std::string> MakeMembers(const std::vector<uint64_t>& lengths) {
    std::vector<std::string> members;
    for (size_t m = 0; m < lengths.size(); ++m) {
        // Seeded by the member's place alone, so a failing case has the same bytes on every run,
        // and two members of equal length still differ.
        std::mt19937 random(static_cast<uint32_t>(1000 + m));
        std::string bytes(lengths[m], '\0');
        for (char& c : bytes)
            c = static_cast<char>(random());
        members.push_back(std::move(bytes));
    }
    return members;
}

uint32_t Below(std::mt19937& random, uint32_t bound) {
    // `bound` must not be zero. The plain remainder gives the same numbers with every standard
    // library, which the standard distributions do not promise.
    return static_cast<uint32_t>(random() % bound);
}

// With volumes of 100 bytes the first holds 89 bytes of a first member (after the number byte,
// the header and the length field), every later one 99.
const std::vector<SetCase>& BoundaryCases() {
    // Worked from 11 bytes before the first data: 85 bytes end at 96, so the next length field
    // fills the volume exactly; 84 end at 95, and a length field with one byte more reaches 100.
    // 188 is 89 + 99, and 64011 is 11 + 64000.
    static const std::vector<SetCase> cases = {
        {"EndsAtFirstVolumeEnd", {89, 50}, {100, 100}},
        {"EndsOneBeforeFirstVolumeEnd", {88, 50}, {100, 100}},
        {"EndsTwoBeforeFirstVolumeEnd", {87, 50}, {100, 100}},
        {"EndsThreeBeforeFirstVolumeEnd", {86, 50}, {100, 100}},
        {"EndsFourBeforeFirstVolumeEnd", {85, 50}, {100, 100}},
        {"EndsFiveBeforeFirstVolumeEnd", {84, 50}, {100, 100}},
        {"EndsAtSecondVolumeEnd", {188, 50}, {100, 100}},
        {"EndsOneBeforeSecondVolumeEnd", {187, 50}, {100, 100}},
        {"EndsThreeBeforeSecondVolumeEnd", {185, 50}, {100, 100}},
        {"EndsFourBeforeSecondVolumeEnd", {184, 50}, {100, 100}},
        {"LastMemberFillsTheLastVolume", {89}, {100, 100}},
        {"LengthAtVolumeEndThenEmptyLastMember", {85, 0}, {100, 100}},
        {"LengthAtVolumeEndThenEmptyMember", {85, 0, 10}, {100, 100}},
        {"EmptyMembersOnly", {0, 0, 0}, {100, 100}},
        {"NoMembers", {}, {100, 100}},
        {"OneByteMemberThatWouldEndTheVolume", {84, 1, 5}, {100, 100}},
        {"SmallestVolumes", {0, 1, 2, 3, 4, 5, 9, 0}, {MinFirstVolumeSize, MinVolumeSize}},
        {"OneChunkFillsTheFirstVolume", {64000}, {64011, 64011}},
        {"OneChunkThenMore", {64000, 7}, {64011, 64011}},
        {"OneChunkAndOneByte", {64001, 64000}, {64011, 64011}},
        {"ChunksOverFloppies", {128000, 128001, 64000, 64001, 0}, {70000, 70000}},
        {"SmallFirstVolume", {5000, 3000}, {MinFirstVolumeSize, 1000}},
        {"WholeFloppies", {700000, 1500000, 3}, {VolumeSize1440k, VolumeSize1440k}},
    };
    return cases;
}

SetCase RandomSmallSet(std::mt19937& random) {
    SetCase set;
    set.Sizes.Other = MinVolumeSize + Below(random, 300);
    set.Sizes.First = Below(random, 4) == 0 ? set.Sizes.Other + MinFirstVolumeSize
                                            : MinFirstVolumeSize + Below(random, 300);
    set.Lengths.resize(1 + Below(random, 6));
    for (uint64_t& length : set.Lengths) {
        switch (Below(random, 5)) {
        case 0:
            length = Below(random, 6);
            break;
        case 1: // near a volume end
            // Takes off 0 to 7 bytes, or fewer for tiny volumes, so the unsigned difference stays
            // at 1 or more: 100 gives 93 to 100.
            length = set.Sizes.Other - Below(random, std::min(set.Sizes.Other, 8u));
            break;
        default:
            length = Below(random, 3 * set.Sizes.Other);
        }
    }
    set.Name = "random small set";
    return set;
}

SetCase RandomChunkSet(std::mt19937& random) {
    static const uint64_t near[] = {0, 1, 63999, 64000, 64001, 127999, 128000, 128001};
    SetCase set;
    set.Sizes.Other = 12000 + Below(random, 130000);
    set.Sizes.First = set.Sizes.Other - Below(random, 500);
    set.Lengths.resize(1 + Below(random, 4));
    // The 8 is the number of entries in `near` and must follow any change to that table.
    for (uint64_t& length : set.Lengths)
        length = Below(random, 2) ? near[Below(random, 8)] : Below(random, 300000);
    set.Name = "random chunk set";
    return set;
}
