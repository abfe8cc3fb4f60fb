/*
 * Reads a ZIP archive through the Read callback of its ZipSource, holding only small fixed pieces
 * of it. OpenZip finds the end record and sets the bounds of the central directory, against which
 * ReadZipEntry and FindEntryData check headers and data. An entry's Next gives the offset for the
 * following ReadZipEntry call, and FindEntryData and CheckEntryKind work on the entry that call
 * filled. Offsets and sizes are 32 bits wide throughout; 64-bit fields are accepted only when
 * their upper half is zero.
 */
#include "tools/unpacker/common/ZipArchive.h"

namespace {

constexpr uint32_t EndSignature = 0x06054B50;
constexpr uint32_t End64Signature = 0x06064B50;
constexpr uint32_t Locator64Signature = 0x07064B50;
constexpr uint16_t EndSize = 22;
constexpr uint16_t Locator64Size = 20;
constexpr uint16_t End64Size = 56;
constexpr uint16_t CentralSize = 46;
constexpr uint16_t LocalSize = 30;
// Where a local header holds its entry's flags, compressed size and the lengths of its name and
// extra field.
constexpr uint8_t LocalFlagsAt = 6, LocalCompressedSizeAt = 18, LocalNameLengthAt = 26,
                  LocalExtraLengthAt = 28;
constexpr uint16_t CommentMax = 256; // longer than any list's name, and what DOS has room for
constexpr uint16_t Zip64Extra = 0x0001;
constexpr uint32_t Marked64 = 0xFFFFFFFFu;
constexpr uint8_t MadeOnUnix = 3;
constexpr uint16_t MsDosDirectory = 0x10;
constexpr uint32_t UnixType = 0170000, UnixLink = 0120000, UnixFile = 0100000, UnixFolder = 0040000;

// Out of line: the 16-bit build's 32-bit arithmetic is long, and they are called often.
__attribute__((noinline)) uint16_t Word(const uint8_t* p) {
    // Joins two little-endian bytes, 0x34 0x12 giving 0x1234, whatever the alignment of p or the
    // byte order of the machine.
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

__attribute__((noinline)) uint32_t Long(const uint8_t* p) {
    return static_cast<uint32_t>(Word(p)) | static_cast<uint32_t>(Word(p + 2)) << 16;
}

// A 64-bit field that must fit in 32 bits.
bool Long64(const uint8_t* p, uint32_t* value) {
    *value = Long(p);
    return Long(p + 4) == 0;
}

// The 64-bit end record, which the locator before the end record points to.
bool ReadEnd64(uint32_t endAt, ZipArchive* archive, uint32_t* directorySize) {
    const ZipSource& source = archive->Source;
    uint8_t locator[Locator64Size], end[End64Size];
    uint32_t at = 0, onDisk = 0;
    // The size test has to stand first: it keeps endAt - Locator64Size - End64Size, used further
    // on, from wrapping below zero. Disk numbers must be 0 and the disk count at most 1, as a
    // split archive cannot be read from one file.
    if (endAt < Locator64Size + End64Size ||
        !source.Read(source.Owner, endAt - Locator64Size, locator, sizeof locator) ||
        Long(locator) != Locator64Signature || Long(locator + 4) != 0 ||
        !Long64(locator + 8, &at) || Long(locator + 16) > 1 ||
        at > endAt - Locator64Size - End64Size || !source.Read(source.Owner, at, end, sizeof end) ||
        Long(end) != End64Signature || Long(end + 16) != 0 || Long(end + 20) != 0 ||
        !Long64(end + 24, &onDisk) || !Long64(end + 32, &archive->Entries) ||
        !Long64(end + 40, directorySize) || !Long64(end + 48, &archive->DirectoryOffset))
        return false;
    archive->DirectoryEnd = at;
    return onDisk == archive->Entries;
}

} // namespace

ZipFound OpenZip(ZipArchive* archive) {
    const ZipSource& source = archive->Source;
    const uint32_t size = source.Size;
    static uint8_t tail[EndSize + CommentMax];
    const uint16_t have = size < sizeof tail ? static_cast<uint16_t>(size) : sizeof tail;
    if (have < EndSize || !source.Read(source.Owner, size - have, tail, have))
        return ZipMissing;
    // The last record whose comment reaches exactly to the end of the file.
    int found = -1;
    // Goes backwards from the last place where a whole record fits. In a 1000-byte file have is
    // 278; with an 8-byte comment the record is found at 248, as 248 + 22 + 8 = 278, and endAt is
    // 1000 - 278 + 248 = 970. The comment length has to match too, so a chance signature alone is
    // not enough.
    for (int i = have - EndSize; i >= 0 && found < 0; --i)
        if (Long(tail + i) == EndSignature && i + EndSize + Word(tail + i + 20) == have)
            found = i;
    if (found < 0)
        return ZipMissing;
    const uint8_t* end = tail + found;
    const uint32_t endAt = size - have + static_cast<uint32_t>(found);
    archive->Entries = Word(end + 10);
    uint32_t directorySize = Long(end + 12);
    archive->DirectoryOffset = Long(end + 16);
    archive->DirectoryEnd = endAt;
    if (Word(end + 4) != 0 || Word(end + 6) != 0 || Word(end + 8) != Word(end + 10))
        return ZipDamaged;
    if ((archive->Entries == 0xFFFF || directorySize == Marked64 ||
         archive->DirectoryOffset == Marked64) &&
        (!UNPACKER_ZIP64 || !ReadEnd64(endAt, archive, &directorySize)))
        return ZipDamaged;
    // The directory ends before the end record, or before the 64-bit one that a writer may
    // put there even when the end record's own fields suffice.
    if (archive->DirectoryOffset > archive->DirectoryEnd ||
        directorySize > archive->DirectoryEnd - archive->DirectoryOffset ||
        archive->Entries > directorySize / CentralSize)
        return ZipDamaged;
    // Up to here DirectoryEnd was the furthest the directory could reach; now it is its real end,
    // and ReadZipEntry lets no header pass it. The entry count was held against 46 bytes a header,
    // so 460 bytes allow at most 10 entries.
    archive->DirectoryEnd = archive->DirectoryOffset + directorySize;
    archive->ListNumber = ListNumber(reinterpret_cast<const char*>(end + EndSize), Word(end + 20));
    return ZipOpened;
}

namespace {

// The values a 64-bit extra field holds for the fields marked 0xFFFFFFFF, in their order.
bool ReadZip64Fields(const ZipSource& source, uint32_t at, uint32_t end, ZipEntry* entry) {
    // The extra field holds values just for the marked fields, eight bytes each and without saying
    // which. If Size is not marked but the other two are, CompressedSize comes from bytes 0 to 7
    // and LocalOffset from 8 to 15; another order here would mix them up.
    uint32_t* fields[] = {&entry->Size, &entry->CompressedSize, &entry->LocalOffset};
    while (at + 4 <= end) {
        uint8_t header[4 + 24];
        if (!source.Read(source.Owner, at, header, 4))
            return false;
        const uint16_t size = Word(header + 2);
        if (at + 4 + size > end)
            return false;
        if (Word(header) == Zip64Extra) {
            const uint16_t wanted = size < 24 ? size : 24;
            if (!source.Read(source.Owner, at + 4, header + 4, wanted))
                return false;
            uint16_t used = 0;
            for (uint32_t* field : fields) {
                if (*field != Marked64)
                    continue;
                if (used + 8 > wanted || !Long64(header + 4 + used, field))
                    return false;
                used = static_cast<uint16_t>(used + 8);
            }
            return true;
        }
        at += 4u + size;
    }
    return false;
}

} // namespace

bool ReadZipEntry(const ZipArchive& archive, uint32_t offset, ZipEntry* entry) {
    const ZipSource& source = archive.Source;
    uint8_t header[CentralSize];
    if (offset > archive.DirectoryEnd || archive.DirectoryEnd - offset < CentralSize ||
        !source.Read(source.Owner, offset, header, sizeof header) ||
        Long(header) != CentralSignature)
        return false;
    entry->NameLength = Word(header + 28);
    // Name, extra field and comment follow the 46 fixed bytes in this order. At offset 100, with a
    // 5-byte name and neither of the others, extraAt, extraEnd and Next are all 151.
    const uint32_t extraAt = offset + CentralSize + entry->NameLength;
    const uint32_t extraEnd = extraAt + Word(header + 30);
    entry->Next = extraEnd + Word(header + 32);
    if (entry->Next > archive.DirectoryEnd)
        return false;
    entry->MadeBy = Word(header + 4);
    entry->Flags = Word(header + 8);
    entry->Method = Word(header + 10);
    entry->Time = Word(header + 12);
    entry->Date = Word(header + 14);
    entry->Crc = Long(header + 16);
    entry->CompressedSize = Long(header + 20);
    entry->Size = Long(header + 24);
    entry->ExternalAttributes = Long(header + 38);
    entry->LocalOffset = Long(header + 42);
    // A longer name is cut to fit, but NameLength keeps the declared length, by which
    // FindEntryData later turns the entry down.
    const uint16_t kept = entry->NameLength < StoredNameMax ? entry->NameLength : StoredNameMax;
    if (!source.Read(source.Owner, offset + CentralSize, entry->Name, kept))
        return false;
    entry->Name[kept] = '\0';
    if ((entry->Size == Marked64 || entry->CompressedSize == Marked64 ||
         entry->LocalOffset == Marked64) &&
        (!UNPACKER_ZIP64 || !ReadZip64Fields(source, extraAt, extraEnd, entry)))
        return false;
    return true;
}

bool ReadLocalHeader(const ZipSource& source, uint32_t offset, LocalHeader* header) {
    uint8_t local[LocalSize];
    if (!source.Read(source.Owner, offset, local, sizeof local) || Long(local) != LocalSignature)
        return false;
    header->Flags = Word(local + LocalFlagsAt);
    header->CompressedSize = Long(local + LocalCompressedSizeAt);
    header->NameLength = Word(local + LocalNameLengthAt);
    header->ExtraLength = Word(local + LocalExtraLengthAt);
    header->DataOffset = offset + LocalSize + header->NameLength + header->ExtraLength;
    return true;
}

bool FindEntryData(const ZipArchive& archive, const ZipEntry& entry, uint32_t* dataOffset) {
    const ZipSource& source = archive.Source;
    uint8_t local[LocalSize];
    char name[StoredNameMax];
    if (entry.NameLength > StoredNameMax || entry.LocalOffset > archive.DirectoryOffset ||
        archive.DirectoryOffset - entry.LocalOffset < LocalSize ||
        !source.Read(source.Owner, entry.LocalOffset, local, sizeof local) ||
        Long(local) != LocalSignature || Word(local + LocalNameLengthAt) != entry.NameLength ||
        !source.Read(source.Owner, entry.LocalOffset + LocalSize, name, entry.NameLength))
        return false;
    for (uint16_t i = 0; i < entry.NameLength; ++i)
        if (name[i] != entry.Name[i])
            return false;
    // The extra length comes from the local header, since it may differ from the directory's. The
    // data must then end at or before DirectoryOffset, so an entry's compressed bytes cannot run
    // into the directory.
    const uint32_t data =
        entry.LocalOffset + LocalSize + entry.NameLength + Word(local + LocalExtraLengthAt);
    if (data > archive.DirectoryOffset || archive.DirectoryOffset - data < entry.CompressedSize)
        return false;
    *dataOffset = data;
    return true;
}

// Answers null when the kind can be unpacked, or else a phrase to follow `it`. directory is only
// ever set to true, so a folder the caller already recognised stays one.
const char* CheckEntryKind(const ZipEntry& entry, bool* directory, uint16_t* mode) {
    *mode = 0;
    if ((entry.MadeBy >> 8) != MadeOnUnix) {
        if (entry.ExternalAttributes & MsDosDirectory)
            *directory = true;
        return nullptr;
    }
    // The upper half holds the Unix mode: 0100644 splits into type 0100000, a plain file, and
    // permissions 0644. The mask 0777 leaves the set-user, set-group and sticky bits out.
    const uint32_t unixMode = entry.ExternalAttributes >> 16;
    const uint32_t type = unixMode & UnixType;
    if (type == UnixLink)
        return "is a symbolic link";
    if (type != 0 && type != UnixFile && type != UnixFolder)
        return "is not a file or a folder";
    if (type == UnixFolder)
        *directory = true;
    *mode = static_cast<uint16_t>(unixMode & 0777);
    return nullptr;
}
