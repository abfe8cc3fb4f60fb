#include "tools/packer/MemberContents.h"

#include "tools/unpacker/common/EntryNames.h"
#include "tools/unpacker/common/ZipArchive.h"

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

bool ReadMember(void* member, uint32_t offset, void* buffer, uint16_t count) {
    const std::string& bytes = *static_cast<const std::string*>(member);
    if (offset > bytes.size() || bytes.size() - offset < count)
        return false;
    std::memcpy(buffer, bytes.data() + offset, count);
    return true;
}

// The member's bytes for the unpacking programs' own reader. A member's length field has 32
// bits, so a member the set reader gives is smaller than 4 GiB.
ZipSource SourceOf(const std::string& member) {
    ZipSource source;
    source.Size = static_cast<uint32_t>(std::min<size_t>(member.size(), UINT32_MAX));
    source.Read = ReadMember;
    source.Owner = const_cast<std::string*>(&member);
    return source;
}

// Where each entry's local header lies, in the central directory's order, which is libzip's;
// empty when the unpacking program cannot walk the directory.
std::vector<uint64_t> LocalHeaderOffsets(const std::string& member) {
    std::vector<uint64_t> offsets;
    ZipArchive archive;
    archive.Source = SourceOf(member);
    if (OpenZip(&archive) != ZipOpened)
        return offsets;
    uint32_t at = archive.DirectoryOffset;
    for (uint32_t e = 0; e < archive.Entries; ++e) {
        ZipEntry entry;
        if (!ReadZipEntry(archive, at, &entry))
            return {};
        offsets.push_back(entry.LocalOffset);
        at = entry.Next;
    }
    return offsets;
}

// The four bytes at `at` as a record's signature; 0 past the end.
uint32_t SignatureAt(const std::string& member, uint64_t at) {
    uint8_t bytes[4];
    if (at > UINT32_MAX || !ReadMember(const_cast<std::string*>(&member), static_cast<uint32_t>(at),
                                       bytes, sizeof bytes))
        return 0;
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Walks the entries one after another from a local header at `at`, as the packer writes them
// (no sizes after the data); answers where the walk stops: at the central directory, or where no
// entry follows. `entries` counts the entries passed.
uint64_t WalkEntries(const std::string& member, uint32_t at, size_t* entries, bool* directory) {
    const ZipSource source = SourceOf(member);
    *entries = 0;
    *directory = false;
    for (;;) {
        if (SignatureAt(member, at) == CentralSignature) {
            *directory = true;
            return at;
        }
        LocalHeader local;
        if (!ReadLocalHeader(source, at, &local) || (local.Flags & FlagSizesAfterData) != 0 ||
            local.DataOffset > source.Size || source.Size - local.DataOffset < local.CompressedSize)
            return at;
        at = local.DataOffset + local.CompressedSize;
        ++*entries;
    }
}

// Where the entries of a member that is no archive break off: from the first local header that
// leads to another, the first place the walk cannot go on. False when there is no such header.
bool EntriesBreakOff(const std::string& member, uint64_t* offset, bool* directory) {
    for (size_t at = member.find("PK"); at != std::string::npos && at <= UINT32_MAX;
         at = member.find("PK", at + 1)) {
        if (SignatureAt(member, at) != LocalSignature)
            continue;
        size_t entries = 0;
        const uint64_t stop = WalkEntries(member, static_cast<uint32_t>(at), &entries, directory);
        if (entries > 0) {
            *offset = stop;
            return true;
        }
    }
    return false;
}

StubKind StubOf(const std::string& member) {
    // Linux runs a script as well as a program of its own format.
    if (member.compare(0, 4,
                       std::string("\x7F"
                                   "ELF")) == 0 ||
        member.compare(0, 2, "#!") == 0)
        return StubKind::Linux;
    if (member.compare(0, 2, "MZ") == 0)
        return StubKind::Dos;
    return StubKind::Unknown;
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

bool ReadMemberContents(const std::string& member, bool verify, MemberListing* listing,
                        std::vector<MemberFault>* faults) {
    *listing = MemberListing{};
    listing->Stub = StubOf(member);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(member.data(), member.size(), 0, &error);
    Archive archive;
    if (source != nullptr) {
        archive.Handle = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
        if (archive.Handle == nullptr)
            zip_source_free(source);
    }
    if (archive.Handle == nullptr || member.empty()) {
        MemberFault fault;
        fault.What = member.empty()
                         ? "is empty, no program to run"
                         : std::string("is no ZIP archive the unpacking program reads (") +
                               zip_error_strerror(&error) + ")";
        fault.Located = !member.empty() && EntriesBreakOff(member, &fault.Offset, &fault.Directory);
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
    listing->ArchiveStart = offsets.empty() ? 0 : *std::min_element(offsets.begin(), offsets.end());
    const zip_int64_t entries = zip_get_num_entries(archive.Handle, 0);
    for (zip_int64_t e = 0; e < entries; ++e) {
        const zip_uint64_t index = static_cast<zip_uint64_t>(e);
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
