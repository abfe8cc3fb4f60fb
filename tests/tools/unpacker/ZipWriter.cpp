/*
 * Builds a member as one string: the stub, each entry's local header and data, the central
 * directory, the end records and the comment. The central directory grows in a second string while
 * the entries are written, because its headers need the offsets found on the way. Numbers go out
 * low byte first through Put16, on which Put32 and Put64 build. A declared size is written as the
 * caller gives it, even where it contradicts the data.
 */
#include "tests/tools/unpacker/ZipWriter.h"

#include <zlib.h>

namespace {

void Put16(std::string& out, uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

void Put64(std::string& out, uint64_t value) {
    Put32(out, static_cast<uint32_t>(value));
    Put32(out, static_cast<uint32_t>(value >> 32));
}

} // namespace

std::string RawDeflate(const std::string& data) {
    z_stream z{};
    // Window bits of -15 give bare deflate data without zlib's header and checksum, as a ZIP entry
    // needs it.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound is an upper limit for the packed size, so one call with Z_FINISH can take in
    // everything; the string is cut to the real size afterwards.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string MakeZipMember(const std::string& stub, const std::vector<ZipItem>& items,
                          const std::string& comment, ZipLayout layout) {
    std::string out = stub, central;
    for (const ZipItem& item : items) {
        const bool folder = item.Name.back() == '/';
        const bool deflate = item.Deflate && !folder;
        const std::string packed = deflate ? RawDeflate(item.Data) : item.Data;
        const uint32_t crc =
            static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(item.Data.data()),
                                        static_cast<uInt>(item.Data.size())));
        // Only the unpacked size can be false: the packed size and the checksum come from the real
        // data.
        const uint32_t size = item.DeclaredSize >= 0 ? static_cast<uint32_t>(item.DeclaredSize)
                                                     : static_cast<uint32_t>(item.Data.size());
        const size_t offset = out.size();
        // The 24 bytes that the local and the central header share, from the flags to the length
        // of the extra field.
        std::string common;
        Put16(common, 0); // flags
        Put16(common, deflate ? 8 : 0);
        Put16(common, ZipEntryTime);
        Put16(common, ZipEntryDate);
        Put32(common, crc);
        Put32(common, static_cast<uint32_t>(packed.size()));
        Put32(common, size);
        Put16(common, static_cast<uint32_t>(item.Name.size()));
        Put16(common, 0); // extra
        Put32(out, 0x04034B50);
        Put16(out, 20);
        out += common + item.Name;
        if (layout.DataAt != nullptr)
            layout.DataAt->push_back(out.size());
        out += packed;
        Put32(central, 0x02014B50);
        Put16(central, 0x0314); // made on Unix
        Put16(central, 20);
        central += common;
        Put16(central, 0); // comment
        Put16(central, 0); // disk
        Put16(central, 0); // internal attributes
        // The upper 16 bits hold the Unix mode: 0100644 is 0x81A4 and gives 0x81A40000. A folder
        // gets a fixed mode whatever the item says.
        Put32(central, (folder ? 0040755u : item.UnixMode) << 16);
        Put32(central, static_cast<uint32_t>(offset));
        central += item.Name;
    }
    const size_t centralAt = out.size();
    out += central;
    const uint32_t count = static_cast<uint32_t>(items.size());
    if (layout.Zip64) {
        const size_t recordAt = out.size();
        Put32(out, 0x06064B50);
        // Two versions of 2 bytes, two disk numbers of 4 and four fields of 8 make 44.
        Put64(out, 44); // the record's size after this field
        Put16(out, 0x0314);
        Put16(out, 45);
        Put32(out, 0);
        Put32(out, 0);
        Put64(out, count);
        Put64(out, count);
        Put64(out, central.size());
        Put64(out, centralAt);
        Put32(out, 0x07064B50);
        Put32(out, 0);
        Put64(out, recordAt);
        Put32(out, 1);
    }
    // Marked counts only together with Zip64; otherwise the all-ones fields would point to a
    // record that is not there.
    const bool marked = layout.Zip64 && layout.Marked;
    Put32(out, 0x06054B50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, marked ? 0xFFFF : count);
    Put16(out, marked ? 0xFFFF : count);
    Put32(out, marked ? 0xFFFFFFFFu : static_cast<uint32_t>(central.size()));
    Put32(out, marked ? 0xFFFFFFFFu : static_cast<uint32_t>(centralAt));
    Put16(out, static_cast<uint32_t>(comment.size()));
    return out + comment;
}
