// Bytes at a place in an open file, whatever the file's own position: the volumes read back and
// the packer's working files.
#pragma once

#include <cstddef>
#include <cstdint>

// Exactly `count` bytes at `offset`; false on a failure or a short file.
bool WriteAt(int descriptor, uint64_t offset, const void* bytes, size_t count);
bool ReadAt(int descriptor, uint64_t offset, void* bytes, size_t count);
