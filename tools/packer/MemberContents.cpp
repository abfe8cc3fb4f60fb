/*
 * Reads a member twice over the same bytes: libzip opens the archive, lists its entries and
 * inflates them, while the unpacking programs' own ZIP reader walks the central directory for each
 * entry's offset, which libzip's calls here do not give. Both go through the `Read` function of
 * `MemberBytes`, so the member is not loaded whole. The two views are joined by index, which holds
 * because both follow the directory's order. When libzip refuses the archive, the raw bytes are
 * searched for local headers instead, to tell where the entries stop. Faults are gathered rather
 * than ending the run, except where no archive opens.
 */
#include "tools/packer/MemberContents.h"

#include "tools/unpacker/common/EntryNames.h"
#include "tools/unpacker/common/ZipArchive.h"

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// The order of the tests matters: once `offset <= Size` holds, the subtraction cannot wrap. With a
// size of 100, an offset of 98 and a count of 4, only 2 bytes remain, so it answers false without
// reading.
bool ReadMember(void* member, uint32_t offset, void* buffer, uint16_t count) {
    const MemberBytes& bytes = *static_cast<const MemberBytes*>(member);
    return offset <= bytes.Size && bytes.Size - offset >= count &&
           bytes.Read(offset, buffer, count);
}

// The member's bytes for the unpacking programs' own reader. A member's length field has 32
// bits, so a member the set reader gives is smaller than 4 GiB.
ZipSource SourceOf(const MemberBytes& member) {
    ZipSource source;
    source.Size = static_cast<uint32_t>(std::min<uint64_t>(member.Size, UINT32_MAX));
    source.Read = ReadMember;
    // The source keeps a pointer to `member`, which must outlive it. The cast only fits the
    // field's type; `ReadMember` takes the pointer back as const.
    source.Owner = const_cast<MemberBytes*>(&member);
    return source;
}

// Where each entry's local header lies, in the central directory's order, which is libzip's;
// empty when the unpacking program cannot walk the directory.
std::vector<uint64_t> LocalHeaderOffsets(const MemberBytes& member) {
    std::vector<uint64_t> offsets;
    ZipArchive archive;
    archive.Source = SourceOf(member);
    if (OpenZip(&archive) != ZipOpened)
        return offsets;
    uint32_t at = archive.DirectoryOffset;
    for (uint32_t e = 0; e < archive.Entries; ++e) {
        ZipEntry entry;
        // One unreadable record drops the offsets gathered so far too. A partial list would let
        // the smallest of them pass for the start of the archive.
        if (!ReadZipEntry(archive, at, &entry))
            return {};
        offsets.push_back(entry.LocalOffset);
        at = entry.Next;
    }
    return offsets;
}

// The four bytes at `at` as a record's signature; 0 past the end.
uint32_t SignatureAt(const MemberBytes& member, uint64_t at) {
    uint8_t bytes[4];
    // An offset past 32 bits is turned away before the cast, which would otherwise wrap it to some
    // place near the member's front.
    if (at > UINT32_MAX || !ReadMember(const_cast<MemberBytes*>(&member), static_cast<uint32_t>(at),
                                       bytes, sizeof bytes))
        return 0;
    // Little-endian: the bytes 50 4B 01 02 give 0x02014B50. The top byte is widened to unsigned
    // first, as a value of 0x80 or more shifted by 24 does not fit an int.
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Walks the entries one after another from a local header at `at`, as the packer writes them
// (no sizes after the data); answers where the walk stops: at the central directory, or where no
// entry follows. `entries` counts the entries passed.
uint64_t WalkEntries(const MemberBytes& member, uint32_t at, size_t* entries, bool* directory) {
    const ZipSource source = SourceOf(member);
    *entries = 0;
    *directory = false;
    for (;;) {
        if (SignatureAt(member, at) == CentralSignature) {
            *directory = true;
            return at;
        }
        LocalHeader local;
        // An entry whose sizes follow its data cannot be stepped over from its header, so the walk
        // ends at it. The last two tests keep the data inside the member, and with that the sum
        // below inside 32 bits.
        if (!ReadLocalHeader(source, at, &local) || (local.Flags & FlagSizesAfterData) != 0 ||
            local.DataOffset > source.Size || source.Size - local.DataOffset < local.CompressedSize)
            return at;
        at = local.DataOffset + local.CompressedSize;
        ++*entries;
    }
}

// Where the entries of a member that is no archive break off: from the first local header that
// leads to another, the first place the walk cannot go on. False when there is no such header.
bool EntriesBreakOff(const MemberBytes& member, uint64_t* offset, bool* directory) {
    constexpr size_t Block = 1 << 20;
    std::string block;
    // Blocks that overlap by a signature's length less one, so that none is cut unseen.
    for (uint64_t start = 0; start < member.Size && start <= UINT32_MAX; start += Block - 3) {
        // Blocks begin every 1048573 bytes. A signature at 1048574 is cut by the end of the first
        // block and found whole at position 1 of the second.
        block.resize(static_cast<size_t>(std::min<uint64_t>(Block, member.Size - start)));
        if (!member.Read(start, block.data(), block.size()))
            return false;
        for (size_t at = block.find("PK\x03\x04"); at != std::string::npos;
             at = block.find("PK\x03\x04", at + 1)) {
            if (start + at > UINT32_MAX)
                return false;
            size_t entries = 0;
            const uint64_t stop =
                WalkEntries(member, static_cast<uint32_t>(start + at), &entries, directory);
            // A header that leads nowhere may be a chance match inside the program or the data, so
            // the search goes on. `offset` is written only on success.
            if (entries > 0) {
                *offset = stop;
                return true;
            }
        }
        // This block reached the member's end. Going on would only read its last three bytes
        // again, too few for a signature.
        if (start + block.size() >= member.Size)
            break;
    }
    return false;
}

StubKind StubOf(const MemberBytes& member) {
    char start[4] = {};
    const size_t have = static_cast<size_t>(std::min<uint64_t>(member.Size, sizeof start));
    if (!member.Read(0, start, have))
        return StubKind::Unknown;
    // A member shorter than four bytes is compared with the bytes it has and no match is made. The
    // ELF literal is in two parts because E is a hex digit, which "\x7F" would otherwise take in.
    const std::string bytes(start, have);
    // Linux runs a script as well as a program of its own format.
    if (bytes.compare(0, 4,
                      std::string("\x7F"
                                  "ELF")) == 0 ||
        bytes.compare(0, 2, "#!") == 0)
        return StubKind::Linux;
    if (bytes.compare(0, 2, "MZ") == 0)
        return StubKind::Dos;
    return StubKind::Unknown;
}

// A libzip source over the member's bytes, read where they lie.
struct MemberSource {
    const MemberBytes* Member = nullptr;
    uint64_t Position = 0;
    zip_error_t Error;
    MemberSource() { zip_error_init(&Error); }
    // libzip holds this object's address as the callback's state, and a copy would finish the same
    // error twice.
    MemberSource(const MemberSource&) = delete;
    MemberSource& operator=(const MemberSource&) = delete;
    ~MemberSource() { zip_error_fini(&Error); }
};

// Serves libzip's calls on a `MemberSource`. A failing command leaves its reason in `source.Error`
// and answers -1; libzip then asks for the reason with ZIP_SOURCE_ERROR.
zip_int64_t MemberSourceCommand(void* state, void* data, zip_uint64_t length,
                                zip_source_cmd_t command) {
    MemberSource& source = *static_cast<MemberSource*>(state);
    const MemberBytes& member = *source.Member;
    switch (command) {
    case ZIP_SOURCE_SUPPORTS:
        // Seek and tell are offered because a ZIP archive is read from its end record backwards.
        // No write command is listed, in keeping with ZIP_RDONLY; -1 ends the list.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, -1);
    case ZIP_SOURCE_STAT: {
        zip_stat_t* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &source.Error);
        if (stat == nullptr)
            return -1;
        zip_stat_init(stat);
        stat->size = member.Size;
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_OPEN:
        source.Position = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        // Reads are cut at the member's end: at position 90 of 100, a request for 64 gives 10
        // bytes and the next one 0, which libzip takes as the end. `Position` never passes the
        // size, since the seek below refuses such offsets.
        const uint64_t count = std::min<uint64_t>(length, member.Size - source.Position);
        if (!member.Read(source.Position, data, static_cast<size_t>(count))) {
            zip_error_set(&source.Error, ZIP_ER_READ, 0);
            return -1;
        }
        source.Position += count;
        return static_cast<zip_int64_t>(count);
    }
    case ZIP_SOURCE_SEEK: {
        const zip_int64_t position = zip_source_seek_compute_offset(source.Position, member.Size,
                                                                    data, length, &source.Error);
        if (position < 0)
            return -1;
        source.Position = static_cast<uint64_t>(position);
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(source.Position);
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE: // the source belongs to ReadMemberContents
        return 0;
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&source.Error, data, length);
    default:
        zip_error_set(&source.Error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

struct Archive {
    zip_t* Handle = nullptr;
    ~Archive() {
        if (Handle != nullptr)
            zip_discard(Handle);
    }
};

// Reads an entry's data to its end, where libzip compares the CRC; answers the bytes read, or
// the fault.
bool ReadEntry(zip_t* archive, zip_uint64_t index, uint64_t* bytes, std::string* fault) {
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (file == nullptr) {
        *fault = zip_strerror(archive);
        return false;
    }
    std::vector<char> buffer(1 << 16);
    *bytes = 0;
    for (;;) {
        const zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
        // The text is copied before the file is closed, because it belongs to the file handle. A
        // wrong CRC also arrives here, as a failed read at the end of the data.
        if (got < 0) {
            *fault = zip_file_strerror(file);
            zip_fclose(file);
            return false;
        }
        if (got == 0)
            break;
        *bytes += static_cast<uint64_t>(got);
    }
    zip_fclose(file);
    return true;
}

} // namespace

const char* StubKindName(StubKind kind) {
    switch (kind) {
    case StubKind::Linux:
        return "a Linux program";
    case StubKind::Dos:
        return "a DOS program";
    case StubKind::Unknown:
        break;
    }
    return "neither a Linux nor a DOS program";
}

// Resets `listing` but appends to `faults`. True means only that the archive opened; damaged,
// refused or encrypted entries are told through `faults` alone.
bool ReadMemberContents(const MemberBytes& member, bool verify, MemberListing* listing,
                        std::vector<MemberFault>* faults) {
    *listing = MemberListing{};
    listing->Stub = StubOf(member);
    zip_error_t error;
    zip_error_init(&error);
    MemberSource reading;
    reading.Member = &member;
    zip_source_t* source = zip_source_function_create(MemberSourceCommand, &reading, &error);
    // Declared after `reading`, so destroyed before it: discarding the archive still calls the
    // source's commands, which use `reading`.
    Archive archive;
    if (source != nullptr) {
        archive.Handle = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
        // A failed open leaves the source with the caller; a successful one hands it to the
        // archive, which then frees it.
        if (archive.Handle == nullptr)
            zip_source_free(source);
    }
    // The size is tested too, so that an empty member is reported as such whatever libzip makes of
    // it.
    if (archive.Handle == nullptr || member.Size == 0) {
        MemberFault fault;
        fault.What = member.Size == 0
                         ? "is empty, no program to run"
                         : std::string("is no ZIP archive the unpacking program reads (") +
                               zip_error_strerror(&error) + ")";
        fault.Located =
            member.Size != 0 && EntriesBreakOff(member, &fault.Offset, &fault.Directory);
        faults->push_back(fault);
        zip_error_fini(&error);
        return false;
    }
    zip_error_fini(&error);

    int commentLength = 0;
    const char* comment = zip_get_archive_comment(archive.Handle, &commentLength, ZIP_FL_ENC_RAW);
    if (comment != nullptr)
        listing->Comment.assign(comment, static_cast<size_t>(commentLength));
    listing->ListNumber =
        ListNumber(listing->Comment.data(),
                   static_cast<uint16_t>(std::min<size_t>(listing->Comment.size(), 0xFFFF)));

    const std::vector<uint64_t> offsets = LocalHeaderOffsets(member);
    // The smallest offset, not the first, since the directory may list entries in another order
    // than their data: 9000 and 4000 give 4000. With a checksum block this lies 28 bytes past the
    // program's end, which `ProveMember` allows for.
    listing->ArchiveStart = offsets.empty() ? 0 : *std::min_element(offsets.begin(), offsets.end());
    const zip_int64_t entries = zip_get_num_entries(archive.Handle, 0);
    for (zip_int64_t e = 0; e < entries; ++e) {
        const zip_uint64_t index = static_cast<zip_uint64_t>(e);
        // Without offsets the entries are still listed and checked; their faults just carry no
        // place.
        const bool located = index < offsets.size();
        const uint64_t at = located ? offsets[index] : 0;
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.Handle, index, ZIP_FL_ENC_RAW, &stat) != 0 ||
            (stat.valid & (ZIP_STAT_NAME | ZIP_STAT_SIZE)) != (ZIP_STAT_NAME | ZIP_STAT_SIZE)) {
            faults->push_back(MemberFault{located, at, "entry " + std::to_string(e + 1),
                                          zip_strerror(archive.Handle)});
            continue;
        }
        const std::string name = stat.name;
        EntryTarget target;
        // Only the verdict is used here, not `target`. The length is capped because a plain cast
        // would wrap: 70000 would become 4464. A refused entry is still listed and verified, so it
        // can gather a second fault.
        const char* refused = CheckEntryName(
            name.data(), static_cast<uint16_t>(std::min<size_t>(name.size(), 0xFFFF)), true,
            &target);
        if (refused != nullptr)
            faults->push_back(MemberFault{
                located, at, name, std::string("the unpacking program refuses it: it ") + refused});
        const bool folder = !name.empty() && name.back() == '/';
        listing->Summary.Entries.push_back(PackedEntry{name, folder ? 0 : stat.size});
        if (folder) {
            ++listing->Summary.Directories;
        } else {
            ++listing->Summary.Files;
            listing->Summary.Bytes += stat.size;
        }
        // Tested after the entry has been counted, so it stays in the listing, and before any
        // read, as no password is given to libzip.
        if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 &&
            stat.encryption_method != ZIP_EM_NONE) {
            faults->push_back(MemberFault{located, at, name,
                                          "is encrypted, which the unpacking program refuses"});
            continue;
        }
        if (!verify || folder)
            continue;
        uint64_t bytes = 0;
        std::string fault;
        if (!ReadEntry(archive.Handle, index, &bytes, &fault))
            faults->push_back(MemberFault{located, at, name, fault});
        else if (bytes != stat.size)
            faults->push_back(MemberFault{located, at, name,
                                          "unpacks to " + std::to_string(bytes) +
                                              " bytes, not the " + std::to_string(stat.size) +
                                              " its entry says"});
    }
    return true;
}
