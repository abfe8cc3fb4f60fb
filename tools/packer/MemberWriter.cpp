/*
 * Writes a member in one pass through libzip, with the stub in front of the archive. The files are
 * deflated first; `DeflatedSource` then hands libzip the finished data, and `ArchiveTarget` takes
 * what libzip writes, into memory or a file. Nearly all of this happens inside `zip_close`, so the
 * entries, the deflated data and both kinds of source must live until it returns. `BuildMember`
 * adds the checksum block: it reserves room behind the stub, writes the archive, reads the member
 * back for its CRCs and fills the room in.
 */
#include "tools/packer/MemberWriter.h"

#include "tools/packer/MemberChecksum.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

// Writes of the archive gathered into runs this long: libzip writes in pieces of 8 KB.
constexpr size_t TargetRunBytes = 1 << 20;
// Deflated data read ahead from a working file, for the same reason.
constexpr size_t ReadAheadBytes = 256 << 10;

// The libzip source the archive is written to, after `Prefix`, so that every offset libzip
// records already counts the stub in front of it: into memory, or into a file from `Start` on,
// gathered into runs. libzip writes each entry's local header, its data, then the header again
// with the sizes, so a run takes writes anywhere inside it or at its end.
struct ArchiveTarget {
    const std::string* Prefix = nullptr;
    std::string* Memory = nullptr;
    int File = -1;
    uint64_t Start = 0;
    // Counts from the member's first byte, so the stub uses up part of it.
    uint64_t Limit = UINT64_MAX;
    std::string Run;
    // Where `Run` begins, counted like `Position` from the member's start; `Start` is added only
    // when writing to the file.
    uint64_t RunAt = 0;
    uint64_t Position = 0;
    uint64_t End = 0;
    bool OverLimit = false;
    zip_error_t Error;

    // With a memory target `Run` stays empty, so this does nothing and succeeds.
    bool Flush() {
        if (Run.empty())
            return true;
        if (!WriteAt(File, Start + RunAt, Run.data(), Run.size())) {
            zip_error_set(&Error, ZIP_ER_WRITE, errno);
            return false;
        }
        Run.clear();
        return true;
    }
    bool Put(const void* bytes, uint64_t count) {
        // `OverLimit` is kept apart from the error, so that the caller can tell a member grown too
        // large from a disk that failed.
        if (Position + count > Limit) {
            OverLimit = true;
            zip_error_set(&Error, ZIP_ER_WRITE, EFBIG);
            return false;
        }
        std::string* into = Memory;
        uint64_t at = Position;
        if (into == nullptr) {
            // A run at 1000 holding 500 bytes takes a write at 1200 or 1500, but one at 999 or
            // 1501 would leave it unconnected, so the run is written out and a new one begun. A
            // full run is written out even when the write would fit.
            if (Position < RunAt || Position > RunAt + Run.size() || Run.size() >= TargetRunBytes) {
                if (!Flush())
                    return false;
                RunAt = Position;
            }
            into = &Run;
            at = Position - RunAt;
        }
        // Only ever grows: a header rewritten in the middle must leave the data behind it in
        // place.
        if (into->size() < at + count)
            into->resize(at + count);
        std::memcpy(into->data() + at, bytes, count);
        Position += count;
        // Going back to rewrite a header moves `Position` back, but must not shorten the member.
        End = std::max(End, Position);
        return true;
    }
};

zip_int64_t ArchiveTargetCommand(void* state, void* data, zip_uint64_t length,
                                 zip_source_cmd_t command) {
    ArchiveTarget& target = *static_cast<ArchiveTarget*>(state);
    switch (command) {
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_WRITABLE;
    case ZIP_SOURCE_STAT: {
        // a new archive: nothing is read from the target
        zip_stat_t* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &target.Error);
        if (stat == nullptr)
            return -1;
        zip_stat_init(stat);
        stat->size = 0;
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_READ:
    case ZIP_SOURCE_SEEK:
    case ZIP_SOURCE_TELL:
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE:
    case ZIP_SOURCE_FREE: // the target belongs to WriteArchive
        return 0;
    case ZIP_SOURCE_BEGIN_WRITE:
        // The stub is put first, through the same path as the archive, so `Position` stands behind
        // it when libzip writes its first byte.
        target.Position = target.End = 0;
        if (target.Memory != nullptr)
            target.Memory->clear();
        return target.Put(target.Prefix->data(), target.Prefix->size()) ? 0 : -1;
    case ZIP_SOURCE_WRITE:
        return target.Put(data, length) ? static_cast<zip_int64_t>(length) : -1;
    case ZIP_SOURCE_SEEK_WRITE: {
        const zip_int64_t position = zip_source_seek_compute_offset(target.Position, target.End,
                                                                    data, length, &target.Error);
        // Keeps libzip from seeking back into the stub. A failed computation, which is negative,
        // is caught by the same test.
        if (position < static_cast<zip_int64_t>(target.Prefix->size())) {
            zip_error_set(&target.Error, ZIP_ER_SEEK, 0);
            return -1;
        }
        target.Position = static_cast<uint64_t>(position);
        return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
        return static_cast<zip_int64_t>(target.Position);
    case ZIP_SOURCE_COMMIT_WRITE:
        // The last run is still in memory at this point; without this flush the end of the archive
        // would not reach the file.
        return target.Flush() ? 0 : -1;
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&target.Error, data, length);
    default:
        zip_error_set(&target.Error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// libzip stores what the packer deflated as it is: an entry's source that says it holds deflated
// data, with the marks libzip itself would set for the level.
constexpr zip_uint16_t DeflateVersionNeeded = 20;
constexpr zip_uint16_t CompressionFlagsMask = 0x0836; // the bits libzip lets a source set

// How libzip marks the level in the general-purpose bits: maximum for 8 and 9, fast for 1 and 2.
zip_uint16_t CompressionFlags(int level) {
    // Levels 8 and 9 give 2, levels 1 and 2 give 4, and 6 gives 0.
    return level >= 8 ? 1 << 1 : level <= 2 ? 1 << 2 : 0;
}

struct DeflatedSource {
    const DeflatedFile* File = nullptr;
    int Level = DefaultDeflateLevel;
    uint64_t Position = 0;
    std::string Ahead; // of a file in a working file, from AheadAt on
    uint64_t AheadAt = 0;
    zip_error_t Error;

    bool Read(void* bytes, uint64_t count) {
        if (File->Spill == nullptr)
            return ReadDeflated(*File, Position, bytes, count);
        // Refills when the request is not wholly inside the window. With reads of 8 KB, one refill
        // of 256 KB serves 32 of them. The caller keeps `Position + count` within the compressed
        // size; beyond it the window would be shorter than the copy.
        if (Position < AheadAt || Position + count > AheadAt + Ahead.size()) {
            AheadAt = Position;
            Ahead.resize(std::min<uint64_t>(std::max<uint64_t>(count, ReadAheadBytes),
                                            File->CompressedSize - Position));
            if (!ReadDeflated(*File, AheadAt, Ahead.data(), Ahead.size()))
                return false;
        }
        std::memcpy(bytes, Ahead.data() + (Position - AheadAt), count);
        return true;
    }
};

zip_int64_t DeflatedSourceCommand(void* state, void* data, zip_uint64_t length,
                                  zip_source_cmd_t command) {
    DeflatedSource& source = *static_cast<DeflatedSource*>(state);
    const DeflatedFile& file = *source.File;
    switch (command) {
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
    case ZIP_SOURCE_STAT: {
        zip_stat_t* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &source.Error);
        if (stat == nullptr)
            return -1;
        zip_stat_init(stat);
        stat->size = file.Size;
        stat->comp_size = file.CompressedSize;
        stat->crc = file.Crc;
        // Naming the method here tells libzip that the data is already deflated, so it copies the
        // bytes and takes over the size and CRC given.
        stat->comp_method = ZIP_CM_DEFLATE;
        stat->encryption_method = ZIP_EM_NONE;
        stat->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD |
                       ZIP_STAT_ENCRYPTION_METHOD;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
        zip_file_attributes_t* attributes =
            ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, data, length, &source.Error);
        if (attributes == nullptr)
            return -1;
        attributes->valid |=
            ZIP_FILE_ATTRIBUTES_VERSION_NEEDED | ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS;
        attributes->version_needed = DeflateVersionNeeded;
        attributes->general_purpose_bit_flags = CompressionFlags(source.Level);
        // The mask names the bits that count as set by the source, so a flag value of 0 is a
        // statement too: neither level mark applies.
        attributes->general_purpose_bit_mask = CompressionFlagsMask;
        return sizeof(zip_file_attributes_t);
    }
    case ZIP_SOURCE_OPEN:
        source.Position = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const uint64_t count = std::min<uint64_t>(length, file.CompressedSize - source.Position);
        if (!source.Read(data, count)) {
            zip_error_set(&source.Error, ZIP_ER_READ, errno);
            return -1;
        }
        source.Position += count;
        return static_cast<zip_int64_t>(count);
    }
    case ZIP_SOURCE_CLOSE:
        // Swapping gives the memory back, which `clear` need not do. The sources all live until
        // the archive is closed, so 1000 kept windows would hold some 250 MB.
        std::string().swap(source.Ahead);
        return 0;
    case ZIP_SOURCE_FREE: // the source belongs to WriteArchive
        return 0;
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&source.Error, data, length);
    default:
        zip_error_set(&source.Error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

bool SetEntryTime(zip_t* archive, zip_uint64_t at, int64_t seconds) {
    zip_uint16_t time = 0, date = 0;
    // A negative time stands for none given, and the entry gets the current time.
    DosTimeOf(seconds >= 0 ? seconds : static_cast<int64_t>(std::time(nullptr)), &time, &date);
    return zip_file_set_dostime(archive, at, time, date, 0) == 0;
}

std::string ArchiveError(zip_t* archive) {
    return zip_error_strerror(zip_get_error(archive));
}

// Adds every entry, its deflated data where the packer deflated it, and writes the archive.
bool AddAndClose(zip_t* archive, const std::vector<ArchiveEntry>& entries,
                 const DeflatedFiles& deflated, std::vector<DeflatedSource>* sources,
                 const std::string& comment, int level, std::string* error) {
    for (size_t e = 0; e < entries.size(); ++e) {
        const ArchiveEntry& entry = entries[e];
        const bool directory = !entry.Name.empty() && entry.Name.back() == '/';
        // `deflated.Files` and `sources` run parallel to `entries`, so one index serves all three.
        const bool done = deflated.Files[e].Done;
        zip_int64_t index = -1;
        if (directory) {
            index = zip_dir_add(archive, entry.Name.c_str(), ZIP_FL_ENC_CP437);
        } else {
            // An entry libzip writes itself holds its bytes in memory, or none.
            zip_source_t* data =
                done ? zip_source_function(archive, DeflatedSourceCommand, &(*sources)[e])
                     : zip_source_buffer(archive, entry.Data.data(), entry.Data.size(), 0);
            if (data != nullptr) {
                // On success the archive owns the source; on failure it is still ours to free.
                index = zip_file_add(archive, entry.Name.c_str(), data, ZIP_FL_ENC_CP437);
                if (index < 0)
                    zip_source_free(data);
            }
        }
        // Meaningless when `index` is negative, but the test below then stops before `at` is used.
        const zip_uint64_t at = static_cast<zip_uint64_t>(index);
        // The Unix mode goes into the upper 16 bits and the DOS directory attribute into the
        // lower: a mode of 0x81A4 gives 0x81A40000 for a file.
        const uint32_t attributes = (entry.UnixMode << 16) | (directory ? 0x10u : 0u);
        if (index < 0 ||
            zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, attributes) != 0 ||
            (!directory && !done &&
             zip_set_file_compression(archive, at, entry.Store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                      entry.Store ? 0 : static_cast<zip_uint32_t>(level)) != 0) ||
            !SetEntryTime(archive, at, entry.ModifiedTime)) {
            *error = "cannot add " + entry.Name + ": " + ArchiveError(archive);
            return false;
        }
    }
    if (zip_set_archive_comment(archive, comment.data(),
                                static_cast<zip_uint16_t>(comment.size())) != 0) {
        *error = "cannot set the archive comment: " + ArchiveError(archive);
        return false;
    }
    // Adding entries only registered them; here their data is read and the archive written. After
    // a failure the archive is still open, and `WriteArchive` discards it.
    if (zip_close(archive) != 0) {
        *error = "cannot write the archive: " + ArchiveError(archive);
        return false;
    }
    return true;
}

bool WriteArchive(const std::string& stub, const std::vector<ArchiveEntry>& entries,
                  const std::string& comment, const DeflateSettings& settings,
                  ArchiveTarget* target, bool* overLimit, std::string* error) {
    *overLimit = false;
    DeflatedFiles deflated;
    // The limit can already be passed while deflating, before any archive is begun, so the flag is
    // handed on from here as well.
    if (!DeflateFiles(entries, settings, &deflated, error)) {
        *overLimit = deflated.OverLimit;
        return false;
    }
    target->Prefix = &stub;
    zip_error_init(&target->Error);
    zip_error_t openError;
    zip_error_init(&openError);
    zip_source_t* source = zip_source_function_create(ArchiveTargetCommand, target, &openError);
    zip_t* archive = source == nullptr
                         ? nullptr
                         : zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &openError);
    if (archive == nullptr) {
        *error = std::string("cannot start the archive: ") + zip_error_strerror(&openError);
        if (source != nullptr)
            zip_source_free(source);
        zip_error_fini(&openError);
        zip_error_fini(&target->Error);
        return false;
    }
    zip_error_fini(&openError);
    // Sized once and not grown afterwards: libzip keeps the addresses of the elements.
    std::vector<DeflatedSource> sources(entries.size());
    for (size_t e = 0; e < entries.size(); ++e) {
        sources[e].File = &deflated.Files[e];
        sources[e].Level = settings.Level;
        zip_error_init(&sources[e].Error);
    }
    const bool good =
        AddAndClose(archive, entries, deflated, &sources, comment, settings.Level, error);
    // Discarding may still call the sources' commands, so it comes before their errors are
    // finished.
    if (!good)
        zip_discard(archive);
    for (DeflatedSource& data : sources)
        zip_error_fini(&data.Error);
    zip_error_fini(&target->Error);
    *overLimit = target->OverLimit;
    return good;
}

} // namespace

bool WriteMember(const std::string& stub, const std::vector<ArchiveEntry>& entries,
                 const std::string& comment, const DeflateSettings& settings, MemberOutput* output,
                 bool* overLimit, std::string* error) {
    ArchiveTarget target;
    target.File = output->File;
    target.Start = output->Start;
    target.Limit = settings.Limit;
    if (!WriteArchive(stub, entries, comment, settings, &target, overLimit, error))
        return false;
    // The stub is included, since `End` counts from the member's first byte.
    output->Length = target.End;
    return true;
}

bool BuildMember(const std::string& stub, const std::vector<ArchiveEntry>& entries,
                 unsigned memberNumber, const DeflateSettings& settings, MemberOutput* output,
                 bool* overLimit, std::string* error) {
    // For a stub of 20000 bytes the placeholder takes bytes 20000 to 20027 and the archive begins
    // at 20028. Its offsets count the placeholder, so filling it in later moves nothing.
    if (!WriteMember(stub + ChecksumPlaceholder(), entries, VerificationListName(memberNumber),
                     settings, output, overLimit, error))
        return false;
    // libzip goes back to each entry's header once its data is written, so the CRCs are taken
    // once the member is whole, from the page cache it was just written to.
    const int file = output->File;
    const uint64_t start = output->Start;
    MemberBytes written;
    written.Size = output->Length;
    // Offsets are the member's own; `start` leads past the members that lie before it in the file.
    written.Read = [file, start](uint64_t offset, void* bytes, size_t count) {
        return ReadAt(file, start + offset, bytes, count);
    };
    std::string block;
    // The length passed is the stub's alone, without the placeholder, as that is where the block
    // stands.
    if (!ChecksumBlockOf(written, stub.size(), &block, error))
        return false;
    if (!WriteAt(file, start + stub.size(), block.data(), block.size())) {
        *error = std::string("cannot write the member's checksum block: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Builds the member in memory and puts the stub in as given, adding no placeholder for a checksum
// block. `member` is left untouched on failure.
bool WriteMemberArchive(const std::string& stub, const std::vector<ArchiveEntry>& entries,
                        const std::string& comment, std::string* member, std::string* error,
                        int level) {
    DeflateSettings settings;
    settings.Level = level;
    std::string written;
    ArchiveTarget target;
    target.Memory = &written;
    bool overLimit = false;
    if (!WriteArchive(stub, entries, comment, settings, &target, &overLimit, error))
        return false;
    *member = std::move(written);
    return true;
}
