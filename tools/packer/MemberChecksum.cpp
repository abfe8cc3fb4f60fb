/*
 * Seals a member with a block of CRC-32 values and later tells from it which part is damaged. A
 * member is its unpacking program, the block, the archive's entries and the central directory with
 * the end record; one CRC covers each part but the block itself. Room is first left after the
 * program with ChecksumPlaceholder, then filled through ChecksumBlockOf or SealMember once the
 * archive is complete, since the CRCs cover its final bytes. CheckMemberChecksum finds the block
 * again and compares.
 */
#include "tools/packer/MemberChecksum.h"

#include <zlib.h>

#include <algorithm>
#include <string_view>

namespace {

constexpr char Magic[] = "GISEAL\x1A\x01";
constexpr size_t MagicBytes = 8;
constexpr uint32_t EndSignature = 0x06054B50;
constexpr size_t EndRecordBytes = 22;
constexpr size_t LongestComment = 0xFFFF;
constexpr size_t PieceBytes = 1 << 20;

uint32_t Word(const char* bytes) {
    // Goes through uint8_t, as a plain char of 0x80 or more may be negative and would spread its
    // sign over the higher bytes.
    const auto byte = [&](size_t i) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i]));
    };
    return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

void PutWord(std::string* bytes, uint64_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        (*bytes)[at + i] = static_cast<char>(value >> (8 * i));
}

// `count` bytes at `at`, false past the member's end or on a failed read.
bool ReadBytes(const MemberBytes& member, uint64_t at, size_t count, std::string* bytes) {
    bytes->resize(count);
    return at <= member.Size && member.Size - at >= count && member.Read(at, bytes->data(), count);
}

// The four bytes at `at`; 0 past the end, as a block of zeros holds.
uint32_t WordAt(const MemberBytes& member, uint64_t at) {
    std::string bytes;
    return ReadBytes(member, at, 4, &bytes) ? Word(bytes.data()) : 0;
}

bool Crc(const MemberBytes& member, uint64_t begin, uint64_t end, uint32_t* crc) {
    uLong value = crc32_z(0, Z_NULL, 0);
    std::string piece;
    for (uint64_t at = begin; at < end; at += piece.size()) {
        if (!ReadBytes(member, at, static_cast<size_t>(std::min<uint64_t>(PieceBytes, end - at)),
                       &piece))
            return false;
        value = crc32_z(value, reinterpret_cast<const Bytef*>(piece.data()), piece.size());
    }
    *crc = static_cast<uint32_t>(value);
    return true;
}

// Where the central directory begins, from the end record whose comment runs to the member's
// end; false when there is none.
bool DirectoryOffset(const MemberBytes& member, uint64_t* offset) {
    if (member.Size < EndRecordBytes)
        return false;
    // The record may be followed by a comment of up to 65535 bytes, so it starts within the last
    // 65557: in a member of 100000 bytes, at 34443 or later.
    const uint64_t tailAt =
        member.Size - std::min<uint64_t>(member.Size, EndRecordBytes + LongestComment);
    std::string tail;
    if (!ReadBytes(member, tailAt, static_cast<size_t>(member.Size - tailAt), &tail))
        return false;
    // Runs from the last place a whole record fits back to 0; decrementing in the test lets the
    // unsigned index end there. The signature alone is not enough: the comment's length must also
    // reach the end exactly.
    for (size_t at = tail.size() - EndRecordBytes + 1; at-- > 0;) {
        const size_t comment = static_cast<uint8_t>(tail[at + 20]) |
                               static_cast<size_t>(static_cast<uint8_t>(tail[at + 21])) << 8;
        if (Word(tail.data() + at) == EndSignature &&
            at + EndRecordBytes + comment == tail.size()) {
            *offset = Word(tail.data() + at + 16);
            return true;
        }
    }
    return false;
}

// The block stores its own offset, which is also the program's length. A copy of the block
// elsewhere, in a packed file say, fails because that offset is not where it stands.
bool BlockAt(const MemberBytes& member, uint64_t at) {
    std::string start;
    return at + MemberChecksumBytes <= member.Size && ReadBytes(member, at, 12, &start) &&
           start.compare(0, MagicBytes, Magic, MagicBytes) == 0 && Word(start.data() + 8) == at;
}

// The first block anywhere in the member, read in pieces that overlap by the magic's length
// less one, so that none is cut unseen.
bool FindBlock(const MemberBytes& member, uint64_t* found) {
    const std::string_view magic(Magic, MagicBytes);
    std::string piece;
    for (uint64_t start = 0; start < member.Size; start += PieceBytes - (MagicBytes - 1)) {
        if (!ReadBytes(member, start,
                       static_cast<size_t>(std::min<uint64_t>(PieceBytes, member.Size - start)),
                       &piece))
            return false;
        const std::string_view bytes(piece);
        for (size_t at = bytes.find(magic); at != std::string_view::npos;
             at = bytes.find(magic, at + 1))
            if (BlockAt(member, start + at)) {
                *found = start + at;
                return true;
            }
        if (start + piece.size() >= member.Size)
            break;
    }
    return false;
}

} // namespace

std::string ChecksumPlaceholder() {
    std::string block(Magic, MagicBytes);
    block.resize(MemberChecksumBytes, '\0');
    return block;
}

bool ChecksumBlockOf(const MemberBytes& member, uint64_t programLength, std::string* block,
                     std::string* error) {
    uint64_t directory = 0;
    // The directory's offset counts from the member's start, program included, and must leave room
    // for the block. The length is held to 32 bits before it is added to, as the block stores it
    // in one word.
    if (!DirectoryOffset(member, &directory) || programLength > UINT32_MAX ||
        directory < programLength + MemberChecksumBytes || directory > member.Size) {
        *error = "the member's archive has no end record to seal it by";
        return false;
    }
    uint32_t program = 0, entries = 0, central = 0;
    if (!Crc(member, 0, programLength, &program) ||
        !Crc(member, programLength + MemberChecksumBytes, directory, &entries) ||
        !Crc(member, directory, member.Size, &central)) {
        *error = "the member cannot be read back to seal it";
        return false;
    }
    *block = ChecksumPlaceholder();
    // After the 8 bytes of magic come five words: the block's offset, the directory's offset, and
    // the CRCs of program, entries and central directory.
    PutWord(block, 8, static_cast<uint32_t>(programLength));
    PutWord(block, 12, static_cast<uint32_t>(directory));
    PutWord(block, 16, program);
    PutWord(block, 20, entries);
    PutWord(block, 24, central);
    return true;
}

bool SealMember(std::string* member, uint64_t programLength) {
    std::string block, error;
    if (!ChecksumBlockOf(BytesOf(*member), programLength, &block, &error))
        return false;
    // As many bytes go in as come out, so the archive's offsets still hold; the placeholder must
    // already stand there.
    member->replace(programLength, MemberChecksumBytes, block);
    return true;
}

MemberChecksum CheckMemberChecksum(const MemberBytes& member, uint64_t archiveStart) {
    MemberChecksum check;
    const uint64_t expected =
        archiveStart >= MemberChecksumBytes ? archiveStart - MemberChecksumBytes : 0;
    // Stays as it is when the block stands right before the archive; otherwise FindBlock searches
    // the whole member and sets it.
    uint64_t at = expected;
    // The archive's offsets may be what is damaged; the block says where it stands.
    const bool found = ChecksumBlockBefore(member, archiveStart) || FindBlock(member, &at);
    if (!found) {
        // A block with a damaged byte of its magic or length is still told from none at all.
        std::string start;
        if (archiveStart >= MemberChecksumBytes && ReadBytes(member, expected, 12, &start)) {
            size_t same = 0;
            // Kept one too high, so that 0 means no wrong byte: with the block at 0 and its first
            // byte wrong, this is 1 and DamageAt becomes 0.
            uint64_t first = 0;
            for (size_t i = 0; i < MagicBytes; ++i) {
                if (start[i] == Magic[i])
                    ++same;
                else if (first == 0)
                    first = expected + i + 1;
            }
            const bool lengthRight = Word(start.data() + 8) == expected;
            // Either the magic is whole and the stored offset is wrong, or one or two magic bytes
            // differ and the offset is right. Anything further off counts as no block, with Damage
            // left empty.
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
    // An unreadable word comes back as 0, which is below `entries` and so is reported as damage.
    const uint64_t directory = WordAt(member, at + 12);
    const uint64_t entries = at + MemberChecksumBytes;
    if (directory < entries || directory > member.Size) {
        check.Damage = "its checksum block is damaged (it places the central directory at " +
                       std::to_string(directory) + ")";
        check.Located = true;
        check.DamageAt = at + 12;
        return check;
    }
    // In the order of the CRC words at 16, 20 and 24 of the block, which itself lies between the
    // first two regions.
    const uint64_t begins[MemberRegions] = {0, entries, directory};
    const uint64_t ends[MemberRegions] = {at, directory, member.Size};
    for (int region = 0; region < MemberRegions; ++region) {
        check.Begin[region] = begins[region];
        check.End[region] = ends[region];
        check.Stored[region] = WordAt(member, at + 16 + 4 * region);
        uint32_t crc = 0;
        const bool read = Crc(member, check.Begin[region], check.End[region], &crc);
        // The loop goes on after a mismatch, so Damage names every region that fails. A CRC tells
        // the region but not the byte, so Located and DamageAt are not set here.
        check.Whole[region] = read && crc == check.Stored[region];
        if (!check.Whole[region])
            check.Damage += std::string(check.Damage.empty() ? "" : ", and ") + "the checksum of " +
                            MemberRegionName(static_cast<MemberRegion>(region)) +
                            (read ? " does not match" : " cannot be read");
    }
    return check;
}

bool ChecksumBlockBefore(const MemberBytes& member, uint64_t archiveStart) {
    return archiveStart >= MemberChecksumBytes &&
           BlockAt(member, archiveStart - MemberChecksumBytes);
}

const char* MemberRegionName(MemberRegion region) {
    if (region == RegionProgram)
        return "its unpacking program";
    return region == RegionEntries ? "its archive's entries" : "its archive's central directory";
}
