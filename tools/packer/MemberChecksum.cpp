#include "tools/packer/MemberChecksum.h"

#include <zlib.h>

#include <algorithm>

namespace {

constexpr char Magic[] = "GISEAL\x1A\x01";
constexpr size_t MagicBytes = 8;
constexpr uint32_t EndSignature = 0x06054B50;
constexpr size_t EndRecordBytes = 22;

uint32_t Word(std::string_view bytes, uint64_t at) {
    if (at + 4 > bytes.size())
        return 0;
    const auto byte = [&](size_t i) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i]));
    };
    return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

void PutWord(std::string* bytes, uint64_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        (*bytes)[at + i] = static_cast<char>(value >> (8 * i));
}

uint32_t Crc(std::string_view bytes, uint64_t begin, uint64_t end) {
    return static_cast<uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()) + begin, end - begin));
}

// Where the central directory begins, from the end record whose comment runs to the member's
// end; false when there is none.
bool DirectoryOffset(std::string_view member, uint64_t* offset) {
    if (member.size() < EndRecordBytes)
        return false;
    const uint64_t last = member.size() - EndRecordBytes;
    for (uint64_t at = last + 1; at-- > 0 && last - at <= 0xFFFF;) {
        const uint16_t comment = static_cast<uint16_t>(Word(member, at + 20) & 0xFFFF);
        if (Word(member, at) == EndSignature && at + EndRecordBytes + comment == member.size()) {
            *offset = Word(member, at + 16);
            return true;
        }
    }
    return false;
}

bool BlockAt(std::string_view member, uint64_t at) {
    return at + MemberChecksumBytes <= member.size() &&
           member.compare(at, MagicBytes, std::string_view(Magic, MagicBytes)) == 0 &&
           Word(member, at + 8) == at;
}

} // namespace

std::string ChecksumPlaceholder() {
    std::string block(Magic, MagicBytes);
    block.resize(MemberChecksumBytes, '\0');
    return block;
}

bool SealMember(std::string* member, uint64_t programLength) {
    uint64_t directory = 0;
    if (!DirectoryOffset(*member, &directory) || programLength > UINT32_MAX ||
        directory < programLength + MemberChecksumBytes || directory > member->size())
        return false;
    const uint64_t entries = programLength + MemberChecksumBytes;
    PutWord(member, programLength + 8, static_cast<uint32_t>(programLength));
    PutWord(member, programLength + 12, static_cast<uint32_t>(directory));
    PutWord(member, programLength + 16, Crc(*member, 0, programLength));
    PutWord(member, programLength + 20, Crc(*member, entries, directory));
    PutWord(member, programLength + 24, Crc(*member, directory, member->size()));
    return true;
}

MemberChecksum CheckMemberChecksum(std::string_view member, uint64_t archiveStart) {
    MemberChecksum check;
    const uint64_t expected =
        archiveStart >= MemberChecksumBytes ? archiveStart - MemberChecksumBytes : 0;
    uint64_t at = expected;
    if (archiveStart < MemberChecksumBytes || !BlockAt(member, at)) {
        // The archive's offsets may be what is damaged; the block says where it stands.
        at = std::string_view::npos;
        for (size_t found = member.find(std::string_view(Magic, MagicBytes));
             found != std::string_view::npos;
             found = member.find(std::string_view(Magic, MagicBytes), found + 1))
            if (BlockAt(member, found)) {
                at = found;
                break;
            }
    }
    if (at == std::string_view::npos) {
        // A block with a damaged byte of its magic or length is still told from none at all.
        if (archiveStart >= MemberChecksumBytes && expected + 12 <= member.size()) {
            size_t same = 0;
            uint64_t first = 0;
            for (size_t i = 0; i < MagicBytes; ++i) {
                if (member[expected + i] == Magic[i])
                    ++same;
                else if (first == 0)
                    first = expected + i + 1;
            }
            const bool lengthRight = Word(member, expected + 8) == expected;
            if (same == MagicBytes || (same >= MagicBytes - 2 && lengthRight)) {
                check.Damage = "its checksum block is damaged";
                check.Located = true;
                check.DamageAt = first != 0 ? first - 1 : expected + 8;
            }
        }
        return check;
    }
    check.Found = true;
    check.At = at;
    const uint64_t directory = Word(member, at + 12);
    const uint64_t entries = at + MemberChecksumBytes;
    if (directory < entries || directory > member.size()) {
        check.Damage = "its checksum block is damaged (it places the central directory at " +
                       std::to_string(directory) + ")";
        check.Located = true;
        check.DamageAt = at + 12;
        return check;
    }
    const uint64_t begins[MemberParts] = {0, entries, directory};
    const uint64_t ends[MemberParts] = {at, directory, member.size()};
    for (int part = 0; part < MemberParts; ++part) {
        check.Begin[part] = begins[part];
        check.End[part] = ends[part];
        check.Whole[part] =
            Crc(member, check.Begin[part], check.End[part]) == Word(member, at + 16 + 4 * part);
        if (!check.Whole[part])
            check.Damage += std::string(check.Damage.empty() ? "" : ", and ") + "the checksum of " +
                            MemberPartName(static_cast<MemberPart>(part)) + " does not match";
    }
    return check;
}

const char* MemberPartName(MemberPart part) {
    if (part == PartProgram)
        return "its unpacking program";
    return part == PartEntries ? "its archive's entries" : "its archive's central directory";
}
