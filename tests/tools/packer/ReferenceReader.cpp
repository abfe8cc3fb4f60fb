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
    if (number.size() != 1 || static_cast<uint8_t>(number[0]) != reader->VolumeIndex + 1) {
        *fault = "volume " + std::to_string(reader->VolumeIndex + 1) + " has a wrong number byte";
        return false;
    }
    return true;
}

bool NextVolume(ReferenceReader* reader, OpenVolume* volume, std::string* fault) {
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
    if (reader->VolumeIndex == 0 && volume.Read(6).size() != 6) {
        *fault = "volume 1 is cut inside its header";
        return ReadResult::Fault;
    }
    if (reader->ResumeOffset != 0)
        volume.Position = reader->ResumeOffset;
    if (volume.AtEnd()) {
        reader->VolumeIndex = 0;
        return ReadResult::Ended;
    }
    std::string length = volume.Read(4);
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
    if (volume.AtEnd() && !NextVolume(reader, &volume, fault))
        return ReadResult::Fault;
    uint64_t remaining = LittleEndian(length);
    member->clear();
    while (remaining != 0) {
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
        if (members->size() > 100000) {
            *fault = "the set never ends";
            return false;
        }
    }
}
