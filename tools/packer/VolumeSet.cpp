/*
 * Plans how members are spread over numbered volumes and turns the plan into bytes. Planning needs
 * only the lengths, and its result lists the pieces of each volume. VolumeSegments translates one
 * volume of that list into literal bytes and references to member ranges, and RenderVolume fills
 * the ranges in from memory. Planning and rendering must be given the same members in the same
 * order, since the pieces name them by index and offset.
 */
#include "tools/packer/VolumeSet.h"

#include "tools/packer/Text.h"

#include <algorithm>
#include <cstdio>

namespace {

struct Preset {
    const char* Name;
    uint32_t Size;
};

constexpr Preset Presets[] = {
    {"360k", VolumeSize360k},   {"720k", VolumeSize720k}, {"1.2m", VolumeSize1200k},
    {"1.44m", VolumeSize1440k}, {"cd", VolumeSizeCd},
};

// A plan in progress: the last entry of Plan.Volumes is the volume being filled, so one must exist
// before Space or Add is used. Add does not check for room; its callers ask Space first, which
// keeps Bytes within Capacity and the subtraction in Space from wrapping.
struct Planner {
    VolumeSizes Sizes;
    SetPlan Plan;

    uint64_t Capacity() const { return Plan.Volumes.size() == 1 ? Sizes.First : Sizes.Other; }
    uint64_t Space() const { return Capacity() - Plan.Volumes.back().Bytes; }
    void Add(PieceKind kind, size_t member, uint64_t offset, uint64_t size) {
        Plan.Volumes.back().Pieces.push_back(VolumePiece{kind, member, offset, size});
        Plan.Volumes.back().Bytes += size;
    }
    bool NextVolume() {
        if (Plan.Volumes.size() >= MaxVolumes)
            return false;
        Plan.Volumes.emplace_back();
        return true;
    }
};

std::string Describe(uint64_t bytes) {
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

SetPlan Refuse(const std::string& error) {
    SetPlan plan;
    plan.Error = error;
    return plan;
}

} // namespace

bool ParseVolumeSize(const std::string& text, uint32_t* size, std::string* error) {
    // Folded to lower case first, so 1.44M and CD match the presets too.
    const std::string name = LowerAscii(text);
    for (const Preset& preset : Presets) {
        if (name == preset.Name) {
            *size = preset.Size;
            return true;
        }
    }
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
        *error = "\"" + text +
                 "\" is not a volume size: give 360k, 720k, 1.2m, 1.44m, cd or a number of bytes";
        return false;
    }
    // Ten digits always fit 64 bits, so the length test keeps std::stoull from throwing on a long
    // run of digits. Zero passes here; PlanVolumeSet refuses sizes below its minimums.
    if (name.size() > 10 || std::stoull(name) > MaxVolumeSize) {
        *error = "volume size " + text + " is too large: at most " + std::to_string(MaxVolumeSize) +
                 " bytes";
        return false;
    }
    *size = static_cast<uint32_t>(std::stoull(name));
    return true;
}

SetPlan PlanVolumeSet(const std::vector<uint64_t>& memberLengths, VolumeSizes sizes) {
    // The minimums leave 4 free bytes in a fresh volume, 11 - 1 - 6 in the first and 5 - 1 in the
    // others, so a length field fits after every change of volume and the loops below always make
    // progress.
    if (sizes.First < MinFirstVolumeSize)
        return Refuse("a first volume of " + Describe(sizes.First) +
                      " is too small: it must hold its number byte, the " +
                      std::to_string(SetHeaderSize) +
                      "-byte header and a 4-byte length field, at least " +
                      std::to_string(MinFirstVolumeSize) + " bytes");
    if (sizes.Other < MinVolumeSize)
        return Refuse("a volume of " + Describe(sizes.Other) +
                      " is too small: it must hold its number byte and a 4-byte length field, " +
                      "at least " + std::to_string(MinVolumeSize) + " bytes");
    if (sizes.First > MaxVolumeSize || sizes.Other > MaxVolumeSize)
        return Refuse("a volume may hold at most " + std::to_string(MaxVolumeSize) + " bytes");
    for (size_t m = 0; m < memberLengths.size(); ++m)
        if (memberLengths[m] > MaxMemberLength)
            return Refuse("member " + std::to_string(m + 1) + " has " + Describe(memberLengths[m]) +
                          "; a member may have at most " + std::to_string(MaxMemberLength));

    // With no members the plan stays at one volume of 7 bytes, the number byte and the header.
    Planner p{sizes, {}};
    p.Plan.Volumes.emplace_back();
    p.Add(PieceKind::Header, 0, 0, SetHeaderSize);
    const auto tooMany = [&] {
        uint64_t total = 1 + SetHeaderSize;
        for (uint64_t length : memberLengths)
            total += 4 + length;
        return Refuse("the members need more than " + std::to_string(MaxVolumes) + " volumes (" +
                      Describe(total) + " in all); choose a larger volume size");
    };
    for (size_t m = 0; m < memberLengths.size(); ++m) {
        const bool lastMember = m + 1 == memberLengths.size();
        // With a first volume of 20 bytes and a first member of 6, 7 + 4 + 6 = 17 bytes are used
        // and the 3 left become the marker.
        if (p.Space() < 4) {
            // A volume never runs out right after a member that others follow, so 1 to 3
            // bytes are left here.
            p.Add(PieceKind::EndMarker, 0, 0, p.Space());
            if (!p.NextVolume())
                return tooMany();
        }
        p.Add(PieceKind::Length, m, 0, 4);
        // The reader goes on to the next volume as soon as a volume ends right after a length
        // field, even for a member without data; when that member is the last, the set needs
        // one more volume, which holds only its number byte.
        const bool endsHere = p.Space() == 0 || (lastMember && memberLengths[m] == 0);
        if (endsHere && !p.NextVolume())
            return tooMany();
        uint64_t offset = 0;
        while (offset < memberLengths[m]) {
            const uint64_t remaining = memberLengths[m] - offset;
            uint64_t take = std::min(remaining, p.Space());
            // A first volume of 20 bytes has 9 free after the first length field. A member of 9
            // bytes that others follow puts 8 here and 1 in the next volume; as the last member it
            // puts all 9 here.
            if (take == remaining && take == p.Space() && !lastMember)
                --take; // the member's last byte goes on, so this volume does not end with it
            // take is 0 when one byte is left to place and one is free: the decrement above holds
            // it back, and the next volume gets it.
            if (take > 0)
                p.Add(PieceKind::Data, m, offset, take);
            offset += take;
            if (offset < memberLengths[m] && !p.NextVolume())
                return tooMany();
        }
    }
    return p.Plan;
}

std::string HeaderBlock(size_t volumes, size_t members) {
    const size_t count = std::min<size_t>(members, 0xFFFF);
    std::string header = "VS";
    header += static_cast<char>(HeaderFormatVersion);
    header += static_cast<char>(static_cast<uint8_t>(volumes));
    header += static_cast<char>(count & 0xFF);
    header += static_cast<char>(count >> 8);
    return header;
}

std::vector<VolumeSegment> VolumeSegments(const SetPlan& plan, size_t volume,
                                          const std::vector<uint64_t>& lengths) {
    std::vector<VolumeSegment> segments(1);
    // Answers the segment that literal bytes go to, opening a new one when the last is a member's
    // run. Neighbouring literals, such as the number byte, the header and the first length field,
    // thus share one segment.
    const auto own = [&]() -> std::string& {
        if (segments.back().OfMember)
            segments.emplace_back();
        return segments.back().Bytes;
    };
    own() += static_cast<char>(volume + 1);
    for (const VolumePiece& piece : plan.Volumes[volume].Pieces) {
        switch (piece.Kind) {
        case PieceKind::Header:
            own() += HeaderBlock(plan.Volumes.size(), lengths.size());
            break;
        case PieceKind::EndMarker:
            own() += static_cast<char>(EndMarkerLead);
            // The planner makes markers of 1 to 3 bytes only, so the subtraction cannot wrap.
            own().append(piece.Size - 1, '\0');
            break;
        case PieceKind::Length:
            // Lowest byte first: a length of 300 becomes 2C 01 00 00.
            for (int shift = 0; shift < 32; shift += 8)
                own() += static_cast<char>((lengths[piece.Member] >> shift) & 0xFF);
            break;
        case PieceKind::Data:
            segments.push_back(VolumeSegment{"", true, piece.Member, piece.Offset, piece.Size});
            break;
        }
    }
    return segments;
}

std::string RenderVolume(const SetPlan& plan, size_t volume,
                         const std::vector<std::string>& members) {
    std::vector<uint64_t> lengths;
    for (const std::string& member : members)
        lengths.push_back(member.size());
    std::string bytes;
    bytes.reserve(plan.Volumes[volume].Bytes);
    for (const VolumeSegment& segment : VolumeSegments(plan, volume, lengths)) {
        if (segment.OfMember)
            bytes.append(members[segment.Member], segment.Offset, segment.Size);
        else
            bytes += segment.Bytes;
    }
    return bytes;
}

std::vector<std::string> CutVolumeSet(const std::vector<std::string>& members, VolumeSizes sizes,
                                      std::string* error) {
    std::vector<uint64_t> lengths;
    for (const std::string& member : members)
        lengths.push_back(member.size());
    const SetPlan plan = PlanVolumeSet(lengths, sizes);
    std::vector<std::string> volumes;
    if (!plan.Error.empty()) {
        *error = plan.Error;
        return volumes;
    }
    for (size_t v = 0; v < plan.Volumes.size(); ++v)
        volumes.push_back(RenderVolume(plan, v, members));
    return volumes;
}

std::string VolumeFileName(const std::string& baseName, size_t volume) {
    char extension[8];
    std::snprintf(extension, sizeof extension, ".%03u", static_cast<unsigned>(volume + 1));
    return baseName + extension;
}
