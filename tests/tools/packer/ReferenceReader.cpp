/*
 * Walks a set of in-memory volumes as one stream of length-prefixed members. Each ReadNextMember
 * call opens the current volume afresh, jumps to the saved offset, reads a length and gathers that
 * many bytes, going through NextVolume whenever a volume runs out. The position between calls
 * lives in ReferenceReader, since the OpenVolume is rebuilt on every call. ReadWholeSet repeats
 * the call with one reader until the set ends or a fault stops it.
 */
#include "tests/tools/packer/ReferenceReader.h"

#include <algorithm>

namespace {

constexpr uint64_t ChunkSize = 64000;

struct OpenVolume {
    const std::string* Bytes = nullptr;
    uint64_t Position = 0;
    bool AtEnd() const { return Position >= Bytes->size(); }
    std::string Read(uint64_t count) {
        const uint64_t take = std::min<uint64_t>(count, Bytes->size() - Position);
        std::string bytes = Bytes->substr(Position, take);
        Position += take;
        return bytes;
    }
};

bool Open(ReferenceReader* reader, OpenVolume* volume, std::string* fault) {
    if (reader->VolumeIndex >= reader->Volumes->size()) {
        *fault = "volume " + std::to_string(reader->VolumeIndex + 1) + " is missing";
        return false;
    }
    volume->Bytes = &(*reader->Volumes)[reader->VolumeIndex];
    volume->Position = 0;
    const std::string number = volume->Read(1);
    // The number is a single byte counted from 1, so index 255 would need 256 and cannot match: a
    // readable set has at most 255 volumes.
    if (number.size() != 1 || static_cast<uint8_t>(number[0]) != reader->VolumeIndex + 1) {
        *fault = "volume " + std::to_string(reader->VolumeIndex + 1) + " has a wrong number byte";
        return false;
    }
    return true;
}

// The packer's header: "VS", version 1, the volumes, the members (65535: that many or more).
bool Counted(const ReferenceReader* reader) {
    // Before the first read Header is empty and this answers false, so bytes 3 to 5 may be indexed
    // only after it has answered true.
    return reader->Header.compare(0, 3, "VS\x01", 3) == 0;
}

size_t CountedVolumes(const ReferenceReader* reader) {
    return static_cast<uint8_t>(reader->Header[3]);
}

size_t CountedMembers(const ReferenceReader* reader) {
    // Low byte first: 2C 01 gives 300. The casts through uint8_t keep bytes from 80 hex up from
    // turning negative.
    return static_cast<uint8_t>(reader->Header[4]) |
           static_cast<size_t>(static_cast<uint8_t>(reader->Header[5])) << 8;
}

constexpr size_t MembersCap = 0xFFFF;

bool NextVolume(ReferenceReader* reader, OpenVolume* volume, std::string* fault) {
    // Checked before the index moves: with 3 volumes counted, leaving index 2 gives 3 >= 3 and
    // faults.
    if (Counted(reader) && reader->VolumeIndex + 1 >= CountedVolumes(reader)) {
        *fault = "the set goes on past the " + std::to_string(CountedVolumes(reader)) +
                 " volumes its header counts";
        return false;
    }
    ++reader->VolumeIndex;
    ++reader->DiskPrompts;
    return Open(reader, volume, fault);
}

uint64_t LittleEndian(const std::string& bytes) {
    uint64_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<uint64_t>(static_cast<uint8_t>(bytes[i])) << (8 * i);
    return value;
}

} // namespace

ReadResult ReadNextMember(ReferenceReader* reader, std::string* member, std::string* fault) {
    OpenVolume volume;
    if (!Open(reader, &volume, fault))
        return ReadResult::Fault;
    if (reader->VolumeIndex == 0) {
        const std::string header = volume.Read(6);
        if (header.size() != 6) {
            *fault = "volume 1 is cut inside its header";
            return ReadResult::Fault;
        }
        if (reader->Header.empty()) {
            reader->Header = header;
        } else if (Counted(reader) && header != reader->Header) {
            *fault = "volume 1 now holds another header";
            return ReadResult::Fault;
        }
    }
    // Zero can stand for "nothing read yet" because a finished member leaves the position past at
    // least the number byte. The first call thus starts at 7, after the number byte and the
    // header.
    if (reader->ResumeOffset != 0)
        volume.Position = reader->ResumeOffset;
    const size_t members = Counted(reader) ? CountedMembers(reader) : 0;
    // Capped as the header's count is, so 70000 members read still match a header that says 65535.
    const size_t read = std::min(reader->MembersRead, MembersCap);
    if (volume.AtEnd()) {
        if (Counted(reader) &&
            (read != members || reader->VolumeIndex + 1 != CountedVolumes(reader))) {
            *fault = "the set ends before the volumes and members its header counts";
            return ReadResult::Fault;
        }
        reader->VolumeIndex = 0;
        return ReadResult::Ended;
    }
    if (Counted(reader) && members != MembersCap && read >= members) {
        *fault = "the set holds more members than its header counts";
        return ReadResult::Fault;
    }
    std::string length = volume.Read(4);
    // The volume was not at its end, so length[0] exists. FF marks the end only when fewer than
    // four bytes are left; a whole field FF 00 00 00 is the length 255.
    if (length.size() < 4) {
        if (static_cast<uint8_t>(length[0]) != 0xFF) {
            *fault = "a length field is cut by the end of volume " +
                     std::to_string(reader->VolumeIndex + 1);
            return ReadResult::Fault;
        }
        if (!NextVolume(reader, &volume, fault))
            return ReadResult::Fault;
        length = volume.Read(4);
        if (length.size() < 4) {
            *fault = "volume " + std::to_string(reader->VolumeIndex + 1) +
                     " is too short for the length field after an end marker";
            return ReadResult::Fault;
        }
    }
    // Done for a length of zero too: otherwise the next call would find this volume used up and
    // take that for the end of the set.
    if (volume.AtEnd() && !NextVolume(reader, &volume, fault))
        return ReadResult::Fault;
    uint64_t remaining = LittleEndian(length);
    member->clear();
    while (remaining != 0) {
        // Strictly greater, so 64000 bytes go to the single read below, while 64001 take one chunk
        // and then one byte. A short chunk means the volume has run out.
        while (remaining > ChunkSize) {
            const std::string chunk = volume.Read(ChunkSize);
            *member += chunk;
            remaining -= chunk.size();
            if (chunk.size() < ChunkSize)
                break;
        }
        if (remaining != 0 && !volume.AtEnd()) {
            const std::string piece = volume.Read(remaining);
            *member += piece;
            remaining -= piece.size();
        }
        if (remaining != 0 && !NextVolume(reader, &volume, fault))
            return ReadResult::Fault;
    }
    reader->ResumeOffset = volume.Position;
    ++reader->MembersRead;
    return ReadResult::Member;
}

bool ReadWholeSet(const std::vector<std::string>& volumes, std::vector<std::string>* members,
                  std::string* fault) {
    ReferenceReader reader;
    reader.Volumes = &volumes;
    members->clear();
    for (;;) {
        std::string member;
        const ReadResult result = ReadNextMember(&reader, &member, fault);
        if (result == ReadResult::Fault)
            return false;
        if (result == ReadResult::Ended)
            return true;
        members->push_back(std::move(member));
        // Stops a set that carries no usable count; `members` keeps what was read up to then.
        if (members->size() > 100000) {
            *fault = "the set never ends";
            return false;
        }
    }
}
