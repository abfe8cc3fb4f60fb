// The reader of volume sets outside the installer, step for step as the installer reads them: one
// member per call, the position kept between calls, chunks of at most 64000 bytes, a volume that
// has run out at the start of a call taken as the end of the set. The packer's --list and
// --check read media through it, and the tests compare the installer's own reader with it.
// Every fault it names is one the installer stops at (an error box, or a disk it asks for
// that is not there).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A volume file as the reader finds it: in memory, or read where it lies a few bytes at a time,
// so that reading a CD's set takes no more memory than a floppy's.
struct SetVolume {
    bool Present = false;   // there is a file of that name
    std::string_view Bytes; // its contents, which outlive the reader, when it has no File
    std::string Name;       // how faults name it ("disk2/QUARN.002"); empty: "volume 2"
    int File = -1;          // an open file of Size bytes, which outlives the reader
    uint64_t Offset = 0;    // where they begin in File: a volume inside a CD image
    uint64_t Size = 0;
};

// The volume's size, and `count` bytes of it from `offset` on (false on a failed read or past
// its end).
uint64_t VolumeSize(const SetVolume& volume);
bool ReadVolume(const SetVolume& volume, uint64_t offset, void* bytes, size_t count);

// A run of a member's bytes in one volume.
struct MemberPiece {
    size_t Volume = 0;   // the index, 0 for the first volume
    uint64_t Offset = 0; // in the volume file
    uint64_t Size = 0;
};

struct SetReader {
    std::vector<SetVolume> Volumes; // by index; a volume past the end is missing
    size_t VolumeIndex = 0;
    uint64_t ResumeOffset = 0;
    int DiskPrompts = 0;    // how often the reader asked for the next volume
    std::string Header;     // the first volume's header block as the first call read it
    size_t MembersRead = 0; // members read so far, which names the next one in faults
    size_t EndedIn = 0;     // the index of the volume in which the set ended, once it has
    bool KeepsData = true;  // a member's Data is filled in; else only where its bytes lie
};

// A member as read, and where its length field and its bytes lay.
struct SetMember {
    std::string Data; // with the reader's KeepsData
    uint64_t Size = 0;
    size_t LengthVolume = 0;
    uint64_t LengthOffset = 0;
    std::vector<MemberPiece> Pieces;
};

// `count` bytes of a member from `offset` on, read from the pieces of the volumes they lie in.
bool ReadMemberBytes(const SetReader& reader, const SetMember& member, uint64_t offset, void* bytes,
                     size_t count);

enum class ReadResult { Member, Ended, Fault };

// A reader over volumes held in memory, all present, named "volume 1", "volume 2", ...
SetReader ReaderOver(const std::vector<std::string>& volumes);

// Reads the next member; on a fault `fault` says what the set got wrong and where.
ReadResult ReadNextMember(SetReader* reader, SetMember* member, std::string* fault);
ReadResult ReadNextMember(SetReader* reader, std::string* member, std::string* fault);

// Reads members until the set ends; answers false with `fault` set on any fault.
bool ReadWholeSet(const std::vector<std::string>& volumes, std::vector<std::string>* members,
                  std::string* fault);

// The header block after the first volume's number byte: the packer writes "VS", its format
// version, the number of volumes and the number of members there. With the packer's header the
// installer holds the set to it, and so does this reader: the set ends in the last volume it
// counts after the members it counts, goes on past neither, and the first volume keeps the
// header it had at the first member. A header of another form is read and not used.
struct SetHeader {
    bool Packers = false; // "VS" and the packer's format version
    size_t Volumes = 0;
    size_t Members = 0; // 65535 stands for as many or more
};

// The header of the set's first volume, as far as it is there.
SetHeader ReadSetHeader(const SetReader& reader);

// How faults name a volume, and a place in it ("QUARN.002 offset 1234").
std::string VolumeLabel(const SetReader& reader, size_t volume);
std::string VolumePlace(const SetReader& reader, size_t volume, uint64_t offset);

// Where byte `offset` of a member lies in its volumes.
std::string MemberPlace(const SetReader& reader, const SetMember& member, uint64_t offset);
// Where all of its bytes lie ("at QUARN.001 offset 7 to QUARN.002 offset 99"), or its length
// field for a member without data.
std::string MemberSpan(const SetReader& reader, const SetMember& member);
