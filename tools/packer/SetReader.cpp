/*
 * Walks a set of volumes as one stream of members, each a 4-byte length and its data, which may
 * run on over several volumes. A volume opens with a number byte, and the first has a header after
 * it. ReadNextMember opens volume VolumeIndex again at each call, goes on from ResumeOffset, and
 * leaves both at the member's end for the next call. A member is recorded as pieces, from which
 * MemberPlace, MemberSpan and ReadMemberBytes later find its bytes without another walk.
 */
#include "tools/packer/SetReader.h"

#include "tools/packer/FileBytes.h"
#include "tools/packer/Text.h"
#include "tools/packer/VolumeSet.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint64_t ChunkSize = 64000; // the installer's copy buffer

// A walk through one volume. Position must not exceed Size, or the subtraction in Pass would wrap.
struct OpenVolume {
    const SetVolume* Volume = nullptr;
    uint64_t Size = 0;
    uint64_t Position = 0;
    bool AtEnd() const { return Position >= Size; }
    // Passes over up to `count` bytes; answers how many there were.
    uint64_t Pass(uint64_t count) {
        const uint64_t take = std::min<uint64_t>(count, Size - Position);
        Position += take;
        return take;
    }
};

// Up to `count` bytes of a field (a few) from the volume's position on.
bool ReadField(const SetReader& reader, OpenVolume* volume, uint64_t count, std::string* bytes,
               std::string* fault) {
    // Fewer bytes than asked for at the end of the volume are no fault here; the caller checks the
    // size of `bytes`.
    const uint64_t at = volume->Position;
    bytes->assign(static_cast<size_t>(volume->Pass(count)), '\0');
    if (ReadVolume(*volume->Volume, at, bytes->data(), bytes->size()))
        return true;
    *fault = VolumePlace(reader, reader.VolumeIndex, at) + " cannot be read";
    return false;
}

std::string MemberName(const SetReader& reader) {
    return "member " + std::to_string(reader.MembersRead + 1);
}

// Opens volume VolumeIndex past its number byte. `need` says why the reader wants it, for a
// volume that is not there.
bool Open(SetReader* reader, OpenVolume* volume, const std::string& need, std::string* fault) {
    const size_t index = reader->VolumeIndex;
    if (index >= reader->Volumes.size() || !reader->Volumes[index].Present) {
        *fault = VolumeLabel(*reader, index) + " is missing" + need;
        return false;
    }
    volume->Volume = &reader->Volumes[index];
    volume->Size = VolumeSize(*volume->Volume);
    volume->Position = 0;
    if (volume->AtEnd()) {
        *fault = VolumeLabel(*reader, index) + " is empty: it has no number byte";
        return false;
    }
    std::string byte;
    if (!ReadField(*reader, volume, 1, &byte, fault))
        return false;
    // The installer compares the number byte as a signed 8-bit value.
    const int number = static_cast<int8_t>(byte[0]);
    // As the byte is signed, 127 is the highest number that can match: volume 128 would hold 0x80,
    // which reads as -128.
    if (number != static_cast<int>(index + 1)) {
        *fault = VolumePlace(*reader, index, 0) + ": the number byte is " + std::to_string(number) +
                 ", not " + std::to_string(index + 1) +
                 ", so the installer takes it for another disk";
        return false;
    }
    return true;
}

constexpr size_t CountedMembersCap = 0xFFFF; // a header counts no more

SetHeader HeaderOf(const std::string& block) {
    SetHeader header;
    if (block.size() != SetHeaderSize)
        return header;
    header.Packers =
        block.substr(0, 2) == "VS" && static_cast<uint8_t>(block[2]) == HeaderFormatVersion;
    // The counts are filled in even when Packers is false, so it has to be asked before they are
    // used. Members is little-endian: the bytes 0x2C 0x01 give 300.
    header.Volumes = static_cast<uint8_t>(block[3]);
    header.Members = static_cast<uint8_t>(block[4]) | static_cast<uint8_t>(block[5]) << 8;
    return header;
}

// The counts of the header the first call read, when it is the packer's.
bool IsCounted(const SetReader& reader, SetHeader* header) {
    *header = HeaderOf(reader.Header);
    return header->Packers;
}

std::string HeaderPlace(const SetReader& reader) {
    return "the header at " + VolumePlace(reader, 0, 1);
}

bool NextVolume(SetReader* reader, OpenVolume* volume, const std::string& need,
                std::string* fault) {
    SetHeader header;
    // Checked before the step: with 3 volumes counted and VolumeIndex 2, a fourth is refused even
    // if it is present, and VolumeIndex stays 2.
    if (IsCounted(*reader, &header) && reader->VolumeIndex + 1 >= header.Volumes) {
        *fault = VolumeLabel(*reader, reader->VolumeIndex + 1) + " lies past the " +
                 Counted(header.Volumes, "volume") + " " + HeaderPlace(*reader) + " counts" + need;
        return false;
    }
    ++reader->VolumeIndex;
    ++reader->DiskPrompts;
    return Open(reader, volume, need, fault);
}

uint64_t LittleEndian(std::string_view bytes) {
    uint64_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<uint64_t>(static_cast<uint8_t>(bytes[i])) << (8 * i);
    return value;
}

// Records `count` bytes of the member just passed over, and keeps them when the reader does.
bool Take(const SetReader& reader, const OpenVolume& volume, uint64_t count, SetMember* member,
          std::string* fault) {
    // No empty piece is recorded, so a member has pieces exactly when its Size is not 0, which
    // MemberSpan relies on.
    if (count == 0)
        return true;
    MemberPiece& last = member->Pieces.emplace_back();
    last.Volume = reader.VolumeIndex;
    // Position has already passed the bytes, so Take must directly follow the Pass that counted
    // them.
    last.Offset = volume.Position - count;
    last.Size = count;
    member->Size += count;
    if (!reader.KeepsData)
        return true;
    const size_t at = member->Data.size();
    member->Data.resize(at + static_cast<size_t>(count));
    if (ReadVolume(*volume.Volume, last.Offset, member->Data.data() + at,
                   static_cast<size_t>(count)))
        return true;
    *fault = VolumePlace(reader, last.Volume, last.Offset) + " cannot be read";
    return false;
}

} // namespace

SetReader ReaderOver(const std::vector<std::string>& volumes) {
    SetReader reader;
    for (const std::string& bytes : volumes)
        reader.Volumes.push_back(SetVolume{true, bytes, ""});
    return reader;
}

std::string VolumeLabel(const SetReader& reader, size_t volume) {
    if (volume < reader.Volumes.size() && !reader.Volumes[volume].Name.empty())
        return reader.Volumes[volume].Name;
    return "volume " + std::to_string(volume + 1);
}

std::string VolumePlace(const SetReader& reader, size_t volume, uint64_t offset) {
    return VolumeLabel(reader, volume) + " offset " + std::to_string(offset);
}

std::string MemberPlace(const SetReader& reader, const SetMember& member, uint64_t offset) {
    uint64_t start = 0;
    // With pieces of 100 and 50 bytes, offset 120 lies 20 bytes into the second. An offset at or
    // past the member's end gives the place just after its data, or after its length field when it
    // has none.
    for (const MemberPiece& piece : member.Pieces) {
        if (offset < start + piece.Size)
            return VolumePlace(reader, piece.Volume, piece.Offset + (offset - start));
        start += piece.Size;
    }
    if (member.Pieces.empty())
        return VolumePlace(reader, member.LengthVolume, member.LengthOffset + 4);
    const MemberPiece& last = member.Pieces.back();
    return VolumePlace(reader, last.Volume, last.Offset + last.Size);
}

std::string MemberSpan(const SetReader& reader, const SetMember& member) {
    if (member.Size == 0)
        return "no data, its length field at " +
               VolumePlace(reader, member.LengthVolume, member.LengthOffset);
    const MemberPiece& last = member.Pieces.back();
    const MemberPiece& first = member.Pieces.front();
    return "at " + VolumePlace(reader, first.Volume, first.Offset) + " to " +
           VolumePlace(reader, last.Volume, last.Offset + last.Size - 1);
}

ReadResult ReadNextMember(SetReader* reader, SetMember* member, std::string* fault) {
    *member = SetMember{};
    OpenVolume volume;
    if (!Open(reader, &volume, "", fault))
        return ReadResult::Fault;
    SetHeader header;
    // While the walk is in the first volume, the header is read again for each member. The first
    // call stores it; later ones compare against it, but only when it is the packer's.
    if (reader->VolumeIndex == 0) {
        std::string block;
        if (!ReadField(*reader, &volume, SetHeaderSize, &block, fault))
            return ReadResult::Fault;
        if (block.size() != SetHeaderSize) {
            *fault = VolumeLabel(*reader, 0) + " is cut inside its " +
                     std::to_string(SetHeaderSize) +
                     "-byte header: " + Counted(volume.Size, "byte") + " long";
            return ReadResult::Fault;
        }
        if (reader->Header.empty()) {
            reader->Header = block;
        } else if (IsCounted(*reader, &header) && block != reader->Header) {
            *fault = VolumePlace(*reader, 0, 1) + ": the header is another than at the first " +
                     "member, so this is the first disk of another set";
            return ReadResult::Fault;
        }
    }
    // 0 stands for no member read yet, since a real resume position lies past the number byte. The
    // offset belongs to the volume VolumeIndex names, so the two must stay in step.
    if (reader->ResumeOffset != 0)
        volume.Position = reader->ResumeOffset;
    const bool counted = IsCounted(*reader, &header);
    const size_t read = std::min(reader->MembersRead, CountedMembersCap);
    // A volume that ends exactly where a member would begin ends the set; an end marker there
    // sends the walk to the next volume instead.
    if (volume.AtEnd()) {
        if (counted && (read != header.Members || reader->VolumeIndex + 1 != header.Volumes)) {
            *fault = "the set ends at " + VolumePlace(*reader, reader->VolumeIndex, volume.Size) +
                     " after " + Counted(reader->MembersRead, "member") + ", but " +
                     HeaderPlace(*reader) + " counts " + Counted(header.Volumes, "volume") +
                     " and " + Counted(header.Members, "member");
            return ReadResult::Fault;
        }
        // VolumeIndex goes back to the first volume, so EndedIn keeps where the set ended.
        // ResumeOffset and MembersRead stay as they are, so a second pass needs a new reader.
        reader->EndedIn = reader->VolumeIndex;
        reader->VolumeIndex = 0;
        return ReadResult::Ended;
    }
    const std::string name = MemberName(*reader);
    // A header that counts 65535 may stand for more members, so it sets no limit here. For 70000
    // members `read` is capped at the same figure and still matches at the end.
    if (counted && header.Members != CountedMembersCap && read >= header.Members) {
        *fault = VolumePlace(*reader, reader->VolumeIndex, volume.Position) + ": " + name +
                 " begins here, but " + HeaderPlace(*reader) + " counts " +
                 Counted(header.Members, "member");
        return ReadResult::Fault;
    }
    member->LengthVolume = reader->VolumeIndex;
    member->LengthOffset = volume.Position;
    std::string length;
    if (!ReadField(*reader, &volume, 4, &length, fault))
        return ReadResult::Fault;
    if (length.size() < 4) {
        // AtEnd was ruled out above, so 1 to 3 bytes are left and length[0] exists. Only so short
        // a remainder can be an end marker: with 4 bytes or more left, a leading 0xFF is part of a
        // length.
        if (static_cast<uint8_t>(length[0]) != EndMarkerLead) {
            *fault = VolumePlace(*reader, reader->VolumeIndex, member->LengthOffset) + ": " + name +
                     "'s length field is cut by the end of the volume (" +
                     Counted(length.size(), "byte") +
                     " left, which are no end marker: that starts with 0xFF)";
            return ReadResult::Fault;
        }
        const std::string marker = VolumePlace(*reader, reader->VolumeIndex, member->LengthOffset);
        if (!NextVolume(reader, &volume,
                        ": " + name + "'s length field follows the end marker at " + marker, fault))
            return ReadResult::Fault;
        member->LengthVolume = reader->VolumeIndex;
        member->LengthOffset = volume.Position;
        if (!ReadField(*reader, &volume, 4, &length, fault))
            return ReadResult::Fault;
        if (length.size() < 4) {
            *fault = VolumePlace(*reader, reader->VolumeIndex, member->LengthOffset) + ": " + name +
                     "'s length field after the end marker is cut by the end of the volume";
            return ReadResult::Fault;
        }
    }
    uint64_t remaining = LittleEndian(length);
    const uint64_t declared = remaining;
    // A length field that ends its volume moves the walk on at once, even for a length of 0;
    // otherwise the next call would take the end of the volume for the end of the set.
    if (volume.AtEnd() && !NextVolume(reader, &volume, ": " + name + "'s data begins there", fault))
        return ReadResult::Fault;
    while (remaining != 0) {
        // With 150000 bytes to come and 100000 left in the volume, 64000 and then 36000 are taken,
        // the short chunk ends this loop, and the other 50000 come from the next volume in one
        // piece. A volume that ends on a chunk's edge gives a chunk of 0, which Take ignores.
        while (remaining > ChunkSize) {
            const uint64_t chunk = volume.Pass(ChunkSize);
            if (!Take(*reader, volume, chunk, member, fault))
                return ReadResult::Fault;
            remaining -= chunk;
            if (chunk < ChunkSize)
                break;
        }
        if (remaining != 0 && !volume.AtEnd()) {
            const uint64_t piece = volume.Pass(remaining);
            if (!Take(*reader, volume, piece, member, fault))
                return ReadResult::Fault;
            remaining -= piece;
        }
        if (remaining != 0 &&
            !NextVolume(
                reader, &volume,
                ": " + name + " (" + Counted(declared, "byte") + " by its length field at " +
                    VolumePlace(*reader, member->LengthVolume, member->LengthOffset) +
                    ") goes on past the end of " + VolumeLabel(*reader, reader->VolumeIndex) +
                    " with " + Counted(remaining, "byte") + " still to come",
                fault))
            return ReadResult::Fault;
    }
    // Set only on success: after a fault VolumeIndex may have moved on without it, so the walk
    // cannot be resumed.
    reader->ResumeOffset = volume.Position;
    ++reader->MembersRead;
    return ReadResult::Member;
}

ReadResult ReadNextMember(SetReader* reader, std::string* member, std::string* fault) {
    SetMember read;
    const ReadResult result = ReadNextMember(reader, &read, fault);
    *member = std::move(read.Data);
    return result;
}

SetHeader ReadSetHeader(const SetReader& reader) {
    // Reads from offset 1, past the number byte, and leaves the reader unchanged, so it can be
    // called at any point of a walk.
    std::string block(SetHeaderSize, '\0');
    if (reader.Volumes.empty() || !reader.Volumes[0].Present ||
        !ReadVolume(reader.Volumes[0], 1, block.data(), block.size()))
        return SetHeader{};
    return HeaderOf(block);
}

uint64_t VolumeSize(const SetVolume& volume) {
    // With a File of 0 or more the volume is the Size bytes from Offset in that descriptor;
    // otherwise Bytes holds it whole.
    return volume.File >= 0 ? volume.Size : volume.Bytes.size();
}

bool ReadVolume(const SetVolume& volume, uint64_t offset, void* bytes, size_t count) {
    // Compares by subtraction, since offset + count could wrap and pass the test.
    if (offset > VolumeSize(volume) || VolumeSize(volume) - offset < count)
        return false;
    if (volume.File >= 0)
        return ReadAt(volume.File, volume.Offset + offset, bytes, count);
    std::memcpy(bytes, volume.Bytes.data() + offset, count);
    return true;
}

bool ReadMemberBytes(const SetReader& reader, const SetMember& member, uint64_t offset, void* bytes,
                     size_t count) {
    char* out = static_cast<char*>(bytes);
    for (const MemberPiece& piece : member.Pieces) {
        if (count == 0)
            break;
        // Pieces before the offset are passed over: offset 70000 in pieces of 64000 and 36000
        // starts 6000 into the second. Once a piece has been read, the following ones are read
        // from their start.
        if (offset >= piece.Size) {
            offset -= piece.Size;
            continue;
        }
        const size_t take = static_cast<size_t>(std::min<uint64_t>(count, piece.Size - offset));
        if (!ReadVolume(reader.Volumes[piece.Volume], piece.Offset + offset, out, take))
            return false;
        out += take;
        count -= take;
        offset = 0;
    }
    // A range that runs past the member's end answers false, though `bytes` then holds the part
    // that was there.
    return count == 0;
}

bool ReadWholeSet(const std::vector<std::string>& volumes, std::vector<std::string>* members,
                  std::string* fault) {
    SetReader reader = ReaderOver(volumes);
    members->clear();
    for (;;) {
        std::string member;
        const ReadResult result = ReadNextMember(&reader, &member, fault);
        if (result == ReadResult::Fault)
            return false;
        if (result == ReadResult::Ended)
            return true;
        members->push_back(std::move(member));
        // Bounds the walk at 100000 members. After this or another fault, the members read so far
        // stay in `members`.
        if (members->size() > 100000) {
            *fault = "the set never ends";
            return false;
        }
    }
}
