// A file of a medium open for --check and --list, read where it lies a few bytes at a time, not
// mapped or copied whole: a file of a folder, or one inside a CD image, whose bytes are read from
// the image itself. Only a file an image stores otherwise (compressed, say) is copied out, into
// a working file without a name in the scratch folder.
#pragma once

#include "tools/packer/MediumScan.h"

#include <cstddef>
#include <cstdint>
#include <string>

// How much of a file FindInReadBack holds at a time.
constexpr size_t ReadBackPieceBytes = 1 << 20;

struct ReadBackFile {
    int Descriptor = -1;
    uint64_t Offset = 0; // where the file's first byte lies in Descriptor's: in an image, its place
    uint64_t Size = 0;
    ReadBackFile() = default;
    ReadBackFile(const ReadBackFile&) = delete;
    ReadBackFile& operator=(const ReadBackFile&) = delete;
    ~ReadBackFile();
};

// Opens the regular file at `path` without blocking, as the installer opens its files; false
// with `error` set for anything else.
bool OpenReadBack(const std::string& path, ReadBackFile* file, std::string* error);
// Opens the medium's file `item`, wherever it lies, to read at most its first `most` bytes: an
// image's file that does not lie in place is copied out only that far (its Size stays its own).
// False with `error` set when it cannot be read, an image's file that runs past the end of the
// image among them.
bool OpenReadBack(const MediumItem& item, ReadBackFile* file, std::string* error,
                  uint64_t most = UINT64_MAX);

// `count` bytes of the file from `offset` on; false on a failed read or past its end.
bool ReadBack(const ReadBackFile& file, uint64_t offset, void* bytes, size_t count);
// Its first `most` bytes, or all when it is shorter: as far as the installer reads it.
bool ReadBackHead(const ReadBackFile& file, size_t most, std::string* bytes);
// Its last `most` bytes, or all when it is shorter.
bool ReadBackTail(const ReadBackFile& file, size_t most, std::string* bytes);
// Whether `text` occurs in the file, read a piece at a time; false when it cannot be read.
bool FindInReadBack(const ReadBackFile& file, const std::string& text, bool* found);
