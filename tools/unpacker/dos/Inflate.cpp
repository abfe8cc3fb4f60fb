/*
 * Turns one entry's stored or compressed bytes into its output file and takes a checksum of the
 * output on the way. InflateEntry resets the shared state and picks a path: Copy for a stored
 * entry, Inflate for a chain of blocks. Input comes in through NextByte, with Bits and Decode
 * built on it; output leaves through Put, which keeps the window, the checksum and the size limit
 * and writes out each half of the window as it fills. The reader and the two code tables are
 * globals, so only one entry can be in progress at a time. Failures are kept in In.Error, which
 * callers test after a group of reads.
 */
#include "tools/unpacker/dos/Inflate.h"

#include "platform/dos/DosCall.h"
#include "tools/unpacker/dos/FarMemory.h"

namespace {

constexpr uint16_t WindowSize = 0x8000;
// Put and InflateEntry find a half by masking, so this must stay a power of two that divides
// WindowSize.
constexpr uint16_t FlushSize = 0x4000; // the window is written out a half at a time
constexpr uint16_t InputBufferSize = 2048;
constexpr int MaxBits = 15;

uint32_t CrcTable[256];

// Buffer holds Have bytes, At of them used. Bits holds BitCount bits taken from the buffer but not
// used yet, the next one lowest.
struct Reader {
    InflateStream* Stream;
    uint8_t Buffer[InputBufferSize];
    uint16_t Have, At;
    uint32_t Bits;
    int BitCount;
    int Error;
};

// Symbol is sorted by code length and then by symbol value, so the counts alone are enough to find
// a code's place in it.
struct Huffman {
    uint16_t Count[MaxBits + 1]; // codes of each length
    uint16_t Symbol[288];        // symbols by code
};

Reader In;
Huffman Lengths, Distances;

void BuildCrcTable() {
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        CrcTable[n] = c;
    }
}

// Next input byte, or -1 at the end of the entry's data or on a read failure.
int NextByte() {
    if (In.At == In.Have) {
        InflateStream& s = *In.Stream;
        // InputLeft caps the read, so decoding cannot run on into what follows the entry. With
        // 5,000 bytes left the reads ask for 2048, 2048 and 904.
        const uint16_t want =
            s.InputLeft < InputBufferSize ? static_cast<uint16_t>(s.InputLeft) : InputBufferSize;
        if (want == 0) {
            // A read failure noted earlier is the real cause and is not replaced.
            if (In.Error == InflateDone)
                In.Error = InflateDamaged;
            return -1;
        }
        uint16_t done = 0;
        if (DosReadFile(s.Input, In.Buffer, want, &done) != DosOk || done != want) {
            In.Error = InflateReadFailed;
            return -1;
        }
        s.InputLeft -= want;
        In.Have = want;
        In.At = 0;
    }
    return In.Buffer[In.At++];
}

// Takes `count` bits, the first one lowest, and loads a byte only while too few are held, so fewer
// than 8 remain afterwards. A count of 0 gives 0 and reads nothing. A failure gives 0 too, so only
// In.Error tells the two apart.
uint32_t Bits(int count) {
    while (In.BitCount < count) {
        const int byte = NextByte();
        if (byte < 0)
            return 0;
        In.Bits |= static_cast<uint32_t>(byte) << In.BitCount;
        In.BitCount += 8;
    }
    const uint32_t value = In.Bits & ((1u << count) - 1);
    In.Bits >>= count;
    In.BitCount -= count;
    return value;
}

bool Flush(uint16_t from, uint16_t count) {
    InflateStream& s = *In.Stream;
    uint16_t done = 0;
    return count == 0 ||
           (DosWriteFileFar(s.Output, s.Window, from, count, &done) == DosOk && done == count);
}

bool Put(uint8_t byte) {
    InflateStream& s = *In.Stream;
    // Tested before the byte is stored: exactly Limit bytes pass, and the next one fails.
    if (s.Produced == s.Limit) {
        In.Error = InflateTooLarge;
        return false;
    }
    const uint16_t at = static_cast<uint16_t>(s.Produced & (WindowSize - 1));
    FarPoke(static_cast<uint16_t>(s.Window), at, byte);
    s.Crc = CrcTable[(s.Crc ^ byte) & 0xFF] ^ (s.Crc >> 8);
    ++s.Produced;
    // When Produced reaches 0x8000, `at` is 0x7FFF and the half from 0x4000 is written. Its bytes
    // stay in the window for later matches to copy.
    if ((s.Produced & (FlushSize - 1)) == 0 &&
        !Flush(static_cast<uint16_t>(at + 1 - FlushSize), FlushSize)) {
        In.Error = InflateWriteFailed;
        return false;
    }
    return true;
}

// One byte of the input straight to the output, as a stored block and a stored entry take them.
bool PassByte() {
    const int byte = NextByte();
    return byte >= 0 && Put(static_cast<uint8_t>(byte));
}

// Canonical codes from code lengths; false when the lengths over-subscribe the code space.
// An incomplete code is allowed: a block may use a single distance code, and a symbol that
// decodes to no code is caught in Decode.
bool Build(Huffman& h, const uint8_t* lengths, int n) {
    for (int len = 0; len <= MaxBits; ++len)
        h.Count[len] = 0;
    for (int symbol = 0; symbol < n; ++symbol)
        ++h.Count[lengths[symbol]];
    // `left` is the number of codes still free at each length. Three codes of length 1 give 2 - 3
    // = -1 and are refused.
    int left = 1;
    for (int len = 1; len <= MaxBits; ++len) {
        left <<= 1;
        left -= h.Count[len];
        if (left < 0)
            return false;
    }
    // Where the next symbol of each length goes. Length 0 means an unused symbol, which gets no
    // place.
    uint16_t offsets[MaxBits + 1];
    offsets[1] = 0;
    for (int len = 1; len < MaxBits; ++len)
        offsets[len + 1] = static_cast<uint16_t>(offsets[len] + h.Count[len]);
    for (int symbol = 0; symbol < n; ++symbol)
        if (lengths[symbol] != 0)
            h.Symbol[offsets[lengths[symbol]]++] = static_cast<uint16_t>(symbol);
    return true;
}

// A symbol, or -1 for a code the table does not hold or an input that ran out.
int Decode(const Huffman& h) {
    // `first` is the lowest code of the current length and `index` its place in Symbol. With the
    // fixed code, 24 codes have 7 bits, so at 8 bits `first` is 48 and `index` 24: code 48 gives
    // Symbol[24], which is symbol 0.
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= MaxBits; ++len) {
        code |= static_cast<int>(Bits(1));
        if (In.Error != InflateDone)
            return -1;
        const int count = h.Count[len];
        if (code - count < first)
            return h.Symbol[index + (code - first)];
        index += count;
        first += count;
        first <<= 1;
        code <<= 1;
    }
    return -1;
}

// Symbol 266 is place 9: base 13 and one extra bit, so a length of 13 or 14.
constexpr uint16_t LengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                     15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                     67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t LengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t DistanceBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t DistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                       6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

int Codes() {
    InflateStream& s = *In.Stream;
    for (;;) {
        int symbol = Decode(Lengths);
        if (symbol < 0)
            return In.Error != InflateDone ? In.Error : InflateDamaged;
        if (symbol < 256) {
            if (!Put(static_cast<uint8_t>(symbol)))
                return In.Error;
            continue;
        }
        if (symbol == 256)
            return InflateDone;
        symbol -= 257;
        if (symbol >= 29)
            return InflateDamaged;
        const uint32_t length = LengthBase[symbol] + Bits(LengthExtra[symbol]);
        const int d = Decode(Distances);
        if (d < 0 || d >= 30)
            return In.Error != InflateDone ? In.Error : InflateDamaged;
        const uint32_t distance = DistanceBase[d] + Bits(DistanceExtra[d]);
        if (In.Error != InflateDone)
            return In.Error;
        // A match may not reach back before the entry's first byte, where the window holds nothing
        // of this entry. The largest distance the tables give is 24577 + 8191 = 32768, just the
        // window.
        if (distance > s.Produced || distance > WindowSize)
            return InflateDamaged;
        // Goes byte by byte because a match may overlap its own output: distance 1 and length 5
        // repeat the last byte five times. Put moves Produced on, and `from` with it.
        for (uint32_t k = 0; k < length; ++k) {
            const uint16_t from = static_cast<uint16_t>((s.Produced - distance) & (WindowSize - 1));
            if (!Put(FarPeek(static_cast<uint16_t>(s.Window), from)))
                return In.Error;
        }
    }
}

int Stored() {
    // Bits leaves fewer than 8 bits behind, so no whole byte is lost. The two 16-bit reads then
    // use up what they load, and PassByte can go straight to NextByte.
    In.Bits = 0; // to the byte boundary
    In.BitCount = 0;
    const uint32_t length = Bits(16);
    const uint32_t check = Bits(16);
    if (In.Error != InflateDone)
        return In.Error;
    if (length != (~check & 0xFFFF))
        return InflateDamaged;
    for (uint32_t k = 0; k < length; ++k) {
        if (!PassByte())
            return In.Error;
    }
    return InflateDone;
}

int Fixed() {
    uint8_t lengths[288];
    int symbol = 0;
    for (; symbol < 144; ++symbol)
        lengths[symbol] = 8;
    for (; symbol < 256; ++symbol)
        lengths[symbol] = 9;
    for (; symbol < 280; ++symbol)
        lengths[symbol] = 7;
    for (; symbol < 288; ++symbol)
        lengths[symbol] = 8;
    // These lengths fill the code space exactly, so Build cannot fail.
    Build(Lengths, lengths, 288);
    for (symbol = 0; symbol < 30; ++symbol)
        lengths[symbol] = 5;
    Build(Distances, lengths, 30);
    return Codes();
}

int Dynamic() {
    constexpr uint8_t order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                   11, 4,  12, 3, 13, 2, 14, 1, 15};
    const int literals = static_cast<int>(Bits(5)) + 257;
    const int distances = static_cast<int>(Bits(5)) + 1;
    const int codeLengths = static_cast<int>(Bits(4)) + 4;
    if (In.Error != InflateDone)
        return In.Error;
    if (literals > 286 || distances > 30)
        return InflateDamaged;
    // At most 286 + 30 = 316 lengths are stored, in one run: a repeat may cross from the literal
    // codes into the distance codes.
    uint8_t lengths[320];
    int index = 0;
    for (; index < codeLengths; ++index)
        lengths[order[index]] = static_cast<uint8_t>(Bits(3));
    for (; index < 19; ++index)
        lengths[order[index]] = 0;
    if (In.Error != InflateDone)
        return In.Error;
    // Lengths holds the code for the code lengths until the loop below is done; only then is it
    // rebuilt for the literals.
    if (!Build(Lengths, lengths, 19))
        return InflateDamaged;
    for (index = 0; index < literals + distances;) {
        int symbol = Decode(Lengths);
        if (symbol < 0)
            return In.Error != InflateDone ? In.Error : InflateDamaged;
        if (symbol < 16) {
            lengths[index++] = static_cast<uint8_t>(symbol);
            continue;
        }
        uint8_t value = 0;
        int repeat;
        if (symbol == 16) {
            if (index == 0)
                return InflateDamaged;
            value = lengths[index - 1];
            repeat = 3 + static_cast<int>(Bits(2));
        } else if (symbol == 17) {
            repeat = 3 + static_cast<int>(Bits(3));
        } else {
            repeat = 11 + static_cast<int>(Bits(7));
        }
        if (In.Error != InflateDone)
            return In.Error;
        if (index + repeat > literals + distances)
            return InflateDamaged;
        while (repeat-- > 0)
            lengths[index++] = value;
    }
    if (lengths[256] == 0) // no end-of-block code
        return InflateDamaged;
    if (!Build(Lengths, lengths, literals) || !Build(Distances, lengths + literals, distances))
        return InflateDamaged;
    return Codes();
}

int Inflate() {
    for (;;) {
        const uint32_t last = Bits(1);
        const uint32_t type = Bits(2);
        if (In.Error != InflateDone)
            return In.Error;
        int result;
        if (type == 0)
            result = Stored();
        else if (type == 1)
            result = Fixed();
        else if (type == 2)
            result = Dynamic();
        else
            return InflateDamaged;
        if (result != InflateDone)
            return result;
        if (last)
            return InflateDone;
    }
}

int Copy() {
    InflateStream& s = *In.Stream;
    // InputLeft counts only what is still in the file, so the buffer must be used up as well.
    while (s.InputLeft > 0 || In.At < In.Have) {
        if (!PassByte())
            return In.Error;
    }
    return InflateDone;
}

} // namespace

int InflateEntry(InflateStream* stream, bool stored) {
    // Entry 1 is nonzero once the table is built; entry 0 would be zero either way.
    if (CrcTable[1] == 0)
        BuildCrcTable();
    // The caller must have placed Input at the entry's first data byte. Produced and Crc are reset
    // here, whatever they held.
    In.Stream = stream;
    In.Have = In.At = 0;
    In.Bits = 0;
    In.BitCount = 0;
    In.Error = InflateDone;
    stream->Produced = 0;
    stream->Crc = 0xFFFFFFFFu;
    int result = stored ? Copy() : Inflate();
    stream->Crc = ~stream->Crc;
    if (result == InflateDone) {
        // Writes what Put has not: with 0x5000 bytes produced, the last 0x1000 from offset 0x4000.
        // An exact multiple of a half leaves nothing to write.
        const uint16_t at = static_cast<uint16_t>(stream->Produced & (WindowSize - 1));
        const uint16_t pending = static_cast<uint16_t>(at & (FlushSize - 1));
        if (!Flush(static_cast<uint16_t>(at - pending), pending))
            result = InflateWriteFailed;
    }
    return result;
}
