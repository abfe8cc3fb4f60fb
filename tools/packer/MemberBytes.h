// A member's bytes where they lie: in memory, or in the volumes of a set, read a piece at a time
// as they are needed, so that a member of any size is read and proven in little memory.
#pragma once

#include "tools/packer/SetReader.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct MemberBytes {
    uint64_t Size = 0;
    std::function<bool(uint64_t offset, void* bytes, size_t count)> Read;
};

// The bytes of `member`, which outlives the answer.
MemberBytes BytesOf(const std::string& member);

// The bytes of a member of the reader's set, read from its volumes; both outlive the answer.
MemberBytes BytesOf(const SetReader& reader, const SetMember& member);
