/*
 * Resolves a target against an open directory one name at a time, so that a name held in another
 * case is replaced by the spelling on disk. OnDisk asks for the exact name first and reads the
 * folder only when that fails; among several matches the one lowest by its bytes wins. The path
 * buffer is edited in place, and its resolved front part serves as the folder for the next lookup.
 */
#include "tools/unpacker/host/CaseMatch.h"

#include "tools/unpacker/common/EntryNames.h"
#include "tools/unpacker/host/LinuxCalls.h"

namespace {

uint16_t Length(const char* text) {
    uint16_t length = 0;
    while (text[length] != '\0')
        ++length;
    return length;
}

bool SameName(const char* a, const char* b, uint16_t length) {
    for (uint16_t i = 0; i < length; ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i]))
            return false;
    return true;
}

// Bytes are compared unsigned, so those above 0x7F sort after ASCII whether or not char is signed.
bool Before(const char* a, const char* b, uint16_t length) {
    for (uint16_t i = 0; i < length; ++i)
        if (a[i] != b[i])
            return static_cast<uint8_t>(a[i]) < static_cast<uint8_t>(b[i]);
    return false;
}

// Of the entries of `folder`, the name that equals the `length` characters at `name` without
// regard to case: the first by its bytes, as the installer's drives take one. False for none.
bool FindInFolder(int directory, const char* folder, const char* name, uint16_t length,
                  char* found) {
    const long opened = LinuxOpenAt(directory, folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (opened < 0)
        return false;
    alignas(8) char records[4096];
    bool any = false;
    for (;;) {
        const long got = LinuxReadFolder(static_cast<int>(opened), records, sizeof records);
        // Zero is the folder's end and a negative number an error; either way a match already
        // found still counts.
        if (got <= 0)
            break;
        for (long at = 0; at < got;) {
            // struct linux_dirent64: inode, offset, record length, type, the name
            uint16_t size;
            // Copied byte by byte, so the read depends on neither alignment nor aliasing.
            for (uint8_t i = 0; i < sizeof size; ++i)
                reinterpret_cast<char*>(&size)[i] = records[at + 16 + i];
            const char* entry = records + at + 19;
            if (Length(entry) == length && SameName(entry, name, length) &&
                (!any || Before(entry, found, length))) {
                for (uint16_t i = 0; i < length; ++i)
                    found[i] = entry[i];
                any = true;
            }
            at += size;
        }
    }
    LinuxClose(static_cast<int>(opened));
    return any;
}

} // namespace

void OnDisk(int directory, const char* target, char* path) {
    for (uint16_t i = 0; (path[i] = target[i]) != '\0'; ++i) {
    }
    const uint16_t length = Length(path);
    for (uint16_t start = 0; start < length;) {
        uint16_t end = start;
        while (end < length && path[end] != '/')
            ++end;
        // Ends the path after this name: "a/b/c" is looked up as "a", "a/b", then "a/b/c".
        const char kept = path[end];
        path[end] = '\0';
        struct statx status = {};
        bool there = LinuxStatusAt(directory, path, AT_SYMLINK_NOFOLLOW, &status) == 0;
        if (!there) {
            char found[TargetMax + 1];
            // Cutting at the separator makes `path` the parent folder while `path + start` remains
            // the wanted name.
            if (start > 0)
                path[start - 1] = '\0';
            there = FindInFolder(directory, start > 0 ? path : ".", path + start,
                                 static_cast<uint16_t>(end - start), found);
            if (start > 0)
                path[start - 1] = '/';
            // A match has the same length, so nothing after it moves.
            for (uint16_t i = start; there && i < end; ++i)
                path[i] = found[i - start];
        }
        path[end] = kept;
        if (!there)
            return; // nothing below a name that is not there can be
        start = static_cast<uint16_t>(end + 1);
    }
}
