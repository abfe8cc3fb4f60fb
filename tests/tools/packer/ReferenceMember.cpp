/*
 * Works out the bytes a member should have, leaving the compressing and the archive's layout to
 * libzip so that they can be held against the packer's. Entries collected from the folders go
 * through libzip into a string in memory, behind room for the unpacking program and its checksum
 * block. The block is filled in last, because its sums are taken over the finished archive.
 */
#include "tests/tools/packer/ReferenceMember.h"

#include "tools/packer/MemberChecksum.h"

#include <zip.h>
#include <zlib.h>

#include <cstring>
#include <gtest/gtest.h>

namespace {

// A libzip source that keeps what is written after `Prefix`, so that libzip's offsets count the
// program in front of the archive.
struct PrefixedTarget {
    std::string Written;
    // Counted from the start of Written, the prefix included.
    uint64_t Position = 0;
    size_t PrefixSize = 0;
    zip_error_t Error;
};

// libzip calls this for each step of writing, with the target as state. A negative result means
// failure, and libzip then asks for the reason with ZIP_SOURCE_ERROR.
zip_int64_t PrefixedTargetCommand(void* state, void* data, zip_uint64_t length,
                                  zip_source_cmd_t command) {
    PrefixedTarget& target = *static_cast<PrefixedTarget*>(state);
    switch (command) {
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_WRITABLE;
    case ZIP_SOURCE_STAT: {
        zip_stat_t* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &target.Error);
        zip_stat_init(stat);
        // The source claims to be empty, as there is no earlier archive to read.
        stat->size = 0;
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_BEGIN_WRITE:
        // Leaves zeros as room for the program and drops anything written before.
        target.Written.resize(target.PrefixSize);
        target.Position = target.PrefixSize;
        return 0;
    case ZIP_SOURCE_WRITE:
        // Grows only when the write passes the end. After a seek back, the bytes there are
        // overwritten and the length stays.
        if (target.Written.size() < target.Position + length)
            target.Written.resize(target.Position + length);
        std::memcpy(target.Written.data() + target.Position, data, length);
        target.Position += length;
        return static_cast<zip_int64_t>(length);
    case ZIP_SOURCE_SEEK_WRITE: {
        const zip_int64_t at = zip_source_seek_compute_offset(
            target.Position, target.Written.size(), data, length, &target.Error);
        if (at < 0)
            return -1;
        target.Position = static_cast<uint64_t>(at);
        return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
        // libzip takes its offsets from here: behind a program of 1000 bytes, the first entry
        // begins at 1000.
        return static_cast<zip_int64_t>(target.Position);
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&target.Error, data, length);
    default:
        // The remaining commands succeed without doing anything. The target belongs to the caller,
        // so there is nothing to free.
        return 0;
    }
}

} // namespace

std::string ReferenceArchive(const std::string& stub, const std::vector<ArchiveEntry>& entries,
                             const std::string& comment, int level) {
    PrefixedTarget target;
    target.PrefixSize = stub.size();
    zip_error_init(&target.Error);
    zip_source_t* source = zip_source_function_create(PrefixedTargetCommand, &target, nullptr);
    zip_t* archive = zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, nullptr);
    EXPECT_NE(archive, nullptr);
    if (archive == nullptr)
        return "";
    // libzip neither copies nor frees an entry's data, and reads it only in zip_close, so the
    // entries must live until then.
    for (const ArchiveEntry& entry : entries) {
        const bool directory = entry.Name.back() == '/';
        zip_int64_t index = -1;
        if (directory)
            index = zip_dir_add(archive, entry.Name.c_str(), ZIP_FL_ENC_CP437);
        else
            index = zip_file_add(
                archive, entry.Name.c_str(),
                entry.Path.empty()
                    ? zip_source_buffer(archive, entry.Data.data(), entry.Data.size(), 0)
                    : zip_source_file(archive, entry.Path.c_str(), 0, -1),
                ZIP_FL_ENC_CP437);
        EXPECT_GE(index, 0) << entry.Name;
        const zip_uint64_t at = static_cast<zip_uint64_t>(index);
        // The Unix mode fills the upper 16 bits and the DOS attributes the lower ones, 0x10
        // marking a folder: mode 040755 gives 0x41ED0010.
        zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX,
                                         (entry.UnixMode << 16) | (directory ? 0x10u : 0u));
        if (!directory)
            zip_set_file_compression(archive, at, entry.Store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                     entry.Store ? 0 : static_cast<zip_uint32_t>(level));
        uint16_t time = 0, date = 0;
        DosTimeOf(entry.ModifiedTime, &time, &date);
        zip_file_set_dostime(archive, at, time, date, 0);
    }
    zip_set_archive_comment(archive, comment.data(), static_cast<zip_uint16_t>(comment.size()));
    // Compressing and writing happen here; until then Written is empty.
    EXPECT_EQ(zip_close(archive), 0) << zip_strerror(archive);
    zip_error_fini(&target.Error);
    std::memcpy(target.Written.data(), stub.data(), stub.size());
    return target.Written;
}

std::string SealedReference(const std::string& stub, const std::vector<ArchiveEntry>& entries,
                            unsigned number, int level) {
    const std::string comment = VerificationListName(number);
    std::string member = ReferenceArchive(stub + ChecksumPlaceholder(), entries, comment, level);
    // The block worked out here from the archive's end record, not by the packer's own code.
    const auto word = [&member](size_t at) {
        uint32_t value = 0;
        // Little-endian, so the highest byte is taken first: 78 56 34 12 gives 0x12345678.
        for (size_t i = 4; i-- > 0;)
            value = value << 8 | static_cast<uint8_t>(member.at(at + i));
        return value;
    };
    const auto crc = [&member](size_t begin, size_t end) {
        return static_cast<uint32_t>(
            crc32_z(0, reinterpret_cast<const Bytef*>(member.data()) + begin, end - begin));
    };
    // The end record has 22 bytes before the comment and keeps the directory's offset at byte 16.
    // With "ZIP1.VER" as comment, that is 14 bytes before the end.
    const size_t directory = word(member.size() - 22 - comment.size() + 16);
    // No sum covers the block itself, so filling it in leaves them all true.
    const uint32_t block[] = {
        static_cast<uint32_t>(stub.size()), static_cast<uint32_t>(directory), crc(0, stub.size()),
        crc(stub.size() + MemberChecksumBytes, directory), crc(directory, member.size())};
    // The block's first 8 bytes stay as the placeholder has them; five words follow, lowest byte
    // first.
    for (size_t w = 0; w < 5; ++w)
        for (size_t i = 0; i < 4; ++i)
            member[stub.size() + 8 + 4 * w + i] = static_cast<char>(block[w] >> (8 * i));
    return member;
}

std::string ReferenceMember(const std::string& stub, const std::vector<std::string>& folders,
                            unsigned number, int level) {
    std::vector<ArchiveEntry> entries;
    FolderSummary summary;
    std::string error;
    EXPECT_TRUE(CollectMember(folders, &entries, &summary, &error)) << error;
    return SealedReference(stub, entries, number, level);
}
