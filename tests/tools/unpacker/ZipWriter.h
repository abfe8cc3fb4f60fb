// ZIP archives written byte by byte for the unpacking programs' tests, where an archive must say
// what no writing library would: a size it does not hold, the 64-bit records on a small archive.
// Offsets count from the start of the member, as the packer's do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ZipItem {
    std::string Name; // a folder's ends in '/'
    std::string Data;
    bool Deflate = true;
    uint32_t UnixMode = 0100644;
    int64_t DeclaredSize = -1; // the size the headers claim; -1: the data's own
};

struct ZipLayout {
    bool Zip64 = false; // the 64-bit end record and its locator before the end record
    std::vector<size_t>* DataAt = nullptr; // receives where each entry's data starts
    bool Marked = true; // with Zip64: the end record's own fields say "see the 64-bit record"
};

constexpr uint16_t ZipEntryTime = 0x6000; // 12:00:00
constexpr uint16_t ZipEntryDate = 0x5A21; // 2025-01-01

std::string RawDeflate(const std::string& data);

// `stub` with the archive of `items` appended, its comment `comment`.
std::string MakeZipMember(const std::string& stub, const std::vector<ZipItem>& items,
                          const std::string& comment, ZipLayout layout = {});
