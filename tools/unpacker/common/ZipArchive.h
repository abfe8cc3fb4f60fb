// The ZIP archive at the end of a member: its end record (also the 64-bit form a writer uses
// for 65,535 entries or more), its central directory and the local headers. Every offset counts
// from the start of the member and must stay inside it; a member is smaller than 4 GiB, so a
// 64-bit field that does not fit in 32 bits is damage. The unpacking programs read their own
// file with it, the packer's check the members it reads back from a set.
#pragma once

#include "tools/unpacker/common/EntryNames.h"

// The 64-bit records, which writers use for 65,535 entries or more: only the Linux program has
// room for so many names. The DOS program, short of room on every disk it is carried to, takes
// an archive that needs them as damaged.
#ifndef UNPACKER_ZIP64
#define UNPACKER_ZIP64 1
#endif

#include <stdint.h>

// Where an archive's bytes come from: `Read` gives exactly `count` bytes at `offset` of the
// `Size` bytes, or false.
struct ZipSource {
    uint32_t Size = 0;
    bool (*Read)(void* owner, uint32_t offset, void* buffer, uint16_t count) = nullptr;
    void* Owner = nullptr;
};

struct ZipArchive {
    ZipSource Source; // set before OpenZip
    uint32_t Entries = 0;
    uint32_t DirectoryOffset = 0;
    uint32_t DirectoryEnd = 0; // where the central directory ends
    uint16_t ListNumber = 0;   // from the comment; 0 when it names no list
};

enum ZipFound : uint8_t { ZipOpened, ZipMissing, ZipDamaged };
// Finds the archive in its Source: the end record, and the directory it points to.
ZipFound OpenZip(ZipArchive* archive);

constexpr uint16_t MethodStored = 0;
constexpr uint16_t MethodDeflated = 8;
constexpr uint16_t FlagEncrypted = 1;
constexpr uint16_t FlagSizesAfterData = 1 << 3; // the local header leaves the sizes out
constexpr uint32_t LocalSignature = 0x04034B50;
constexpr uint32_t CentralSignature = 0x02014B50;

struct ZipEntry {
    uint16_t MadeBy = 0, Flags = 0, Method = 0, Time = 0, Date = 0;
    uint32_t Crc = 0, CompressedSize = 0, Size = 0, ExternalAttributes = 0, LocalOffset = 0;
    uint32_t Next = 0;       // where the next central header starts
    uint16_t NameLength = 0; // as stored; only the first StoredNameMax bytes are in Name
    char Name[StoredNameMax + 1] = {};
};

// The central header at `offset`; false when it is not one or runs past the directory.
bool ReadZipEntry(const ZipArchive& archive, uint32_t offset, ZipEntry* entry);

// Where the entry's data starts, from its local header, which must carry the same name and
// leave the data before the central directory; false when it does not.
bool FindEntryData(const ZipArchive& archive, const ZipEntry& entry, uint32_t* dataOffset);

struct LocalHeader {
    uint16_t Flags = 0, NameLength = 0, ExtraLength = 0;
    uint32_t CompressedSize = 0; // as it stands; writers leave 0 when the sizes follow the data
    uint32_t DataOffset = 0;     // where the entry's data starts, past its name and extra field
};

// The local header at `offset`, for a walk over the entries that does without the central
// directory (the packer's, to tell where a damaged member's entries break off); false when none
// stands there. FindEntryData reads the same fields itself: the DOS program has no room for this
// more general answer, and leaves it out.
bool ReadLocalHeader(const ZipSource& source, uint32_t offset, LocalHeader* header);

// Why the entry's kind forbids it (a link, a device), worded to follow "it "; nullptr when it
// is a file or a folder. Sets `directory` when its attributes say folder and `mode` to its Unix
// permission bits (0 when it keeps none).
const char* CheckEntryKind(const ZipEntry& entry, bool* directory, uint16_t* mode);
