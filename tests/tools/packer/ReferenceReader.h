// A reader of volume sets for the tests, step for step as the installer reads them: one member
// per call, the position kept between calls, chunks of at most 64000 bytes, a volume that has
// run out at the start of a call taken as the end of the set. When the first volume carries the
// packer's header ("VS", version 1), the set must hold what it says: that many volumes and
// members, and the same header whenever the first volume is read again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ReferenceReader {
    const std::vector<std::string>* Volumes = nullptr;
    size_t VolumeIndex = 0;
    uint64_t ResumeOffset = 0;
    int DiskPrompts = 0; // how often the reader asked for the next volume
    std::string Header;  // the first volume's header as the first call read it
    size_t MembersRead = 0;
};

enum class ReadResult { Member, Ended, Fault };

// Reads the next member into `member`; on a fault `fault` says what the set got wrong.
ReadResult ReadNextMember(ReferenceReader* reader, std::string* member, std::string* fault);

// Reads members until the set ends; answers false with `fault` set on any fault.
bool ReadWholeSet(const std::vector<std::string>& volumes, std::vector<std::string>* members,
                  std::string* fault);
