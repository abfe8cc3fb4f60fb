/*
 * Wraps a string or a set's member as a size and a read callback that holds references, not
 * copies, of what it reads.
 */
#include "tools/packer/MemberBytes.h"

#include <cstring>

MemberBytes BytesOf(const std::string& member) {
    MemberBytes bytes;
    bytes.Size = member.size();
    bytes.Read = [&member](uint64_t offset, void* into, size_t count) {
        // Compares by subtraction, as offset + count could wrap round; reading 0 bytes at the very
        // end succeeds.
        if (offset > member.size() || member.size() - offset < count)
            return false;
        std::memcpy(into, member.data() + offset, count);
        return true;
    };
    return bytes;
}

MemberBytes BytesOf(const SetReader& reader, const SetMember& member) {
    MemberBytes bytes;
    bytes.Size = member.Size;
    bytes.Read = [&reader, &member](uint64_t offset, void* into, size_t count) {
        return ReadMemberBytes(reader, member, offset, into, count);
    };
    return bytes;
}
