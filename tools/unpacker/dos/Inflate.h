// A streaming DEFLATE decoder (RFC 1951) for the DOS unpacking program: compressed bytes come
// from a file in small reads, the output goes through a 32 KiB window in a DOS memory block to
// another file, and its CRC-32 is taken on the way.
//
// Debian ships no inflate whose sources build freestanding for 16-bit real mode (zlib comes
// only as a compiled library, and libdeflate wants the whole output in memory), so this is
// our own, kept to the canonical-code decoding the format defines.
#pragma once

#include "platform/Platform.h"

#include <stdint.h>

constexpr int InflateDone = 0;
constexpr int InflateDamaged = 1; // not valid DEFLATE data, or it ran past its entry
constexpr int InflateReadFailed = 2;
constexpr int InflateWriteFailed = 3;

struct InflateStream {
    DosHandle Input;
    uint32_t InputLeft; // compressed bytes of the entry not yet read
    DosHandle Output;
    FarBlock Window; // 32 KiB
    uint32_t Produced;
    uint32_t Crc;
};

// `stored`: the entry is stored, not deflated: copies InputLeft bytes.
int InflateEntry(InflateStream* stream, bool stored);
