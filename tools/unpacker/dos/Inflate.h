// A streaming DEFLATE decoder (RFC 1951) for the DOS unpacking program: compressed bytes come
// from a file in small reads, the output goes through a 32 KiB window in a DOS memory block to
// another file, and its CRC-32 is taken on the way.
//
// Debian ships no inflate whose sources build freestanding for 16-bit real mode (zlib comes
// only as a compiled library, and libdeflate wants the whole output in memory), so this is
// our own, kept to the canonical-code decoding the format defines.
#pragma once

#include "platform/Platform.h"
#include "tools/unpacker/common/UnpackSystem.h"

#include <stdint.h>

// What InflateEntry answers: how the entry's file was written.
constexpr int InflateDone = WriteDone;
constexpr int InflateDamaged = WriteDamaged; // not valid DEFLATE data, or it ran past its entry
constexpr int InflateReadFailed = WriteReadFailed;
constexpr int InflateWriteFailed = WriteFailed;
constexpr int InflateTooLarge = WriteTooLarge; // it would give more than its declared size

struct InflateStream {
    DosHandle Input;
    uint32_t InputLeft; // compressed bytes of the entry not yet read
    DosHandle Output;
    FarBlock Window; // 32 KiB
    uint32_t Limit;  // the declared size: no byte past it is written
    uint32_t Produced;
    uint32_t Crc;
};

// `stored`: the entry is stored, not deflated: copies InputLeft bytes.
int InflateEntry(InflateStream* stream, bool stored);
