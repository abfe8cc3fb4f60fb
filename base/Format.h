// The installer's formatter. Formats come from the catalogue, a file on the medium, so nothing
// in them is trusted: each conversion takes exactly one argument, as in C, one that does not fit
// the kind of its argument is written as it stands (and still uses the argument up), and nothing
// is written past the buffer.
//
// What fits: %d %i (FormatInt; flags - + space 0), %u (FormatInt; - 0), the same with l
// (FormatLong), %c (FormatChar; -), %s (FormatText; - and a precision), each with a width up to
// 80; and %%.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum FormatKind : uint8_t { FormatInt, FormatLong, FormatChar, FormatText };

struct FormatArg {
    FormatKind Kind;
    int32_t Number;
    const char* Text;
    // A figure that is never negative, such as a size: %d and %i write it as %u does, so that
    // 2^31 bytes and more never show as a negative number.
    bool Unsigned;
};

inline FormatArg IntArg(int16_t value) {
    return FormatArg{FormatInt, value, nullptr, false};
}
inline FormatArg LongArg(int32_t value) {
    return FormatArg{FormatLong, value, nullptr, false};
}
inline FormatArg LongArg(uint32_t value) {
    return FormatArg{FormatLong, static_cast<int32_t>(value), nullptr, true};
}
inline FormatArg CharArg(char value) {
    return FormatArg{FormatChar, static_cast<uint8_t>(value), nullptr, false};
}
inline FormatArg TextArg(const char* value) {
    return FormatArg{FormatText, 0, value, false};
}

// One '%' of a format, read the way C reads a conversion: flags, width, precision, length and
// the conversion character. The formatter and the catalogue compiler both read formats here.
enum PlaceholderForm : uint8_t {
    PlaceholderPercent,    // "%%": one '%' of the text
    PlaceholderStray,      // a '%' that starts no conversion: it stands for itself
    PlaceholderConversion, // takes one argument, whether it fits that argument or not
};

constexpr uint8_t FlagLeftAlign = 0x01; // '-'
constexpr uint8_t FlagSign = 0x02;      // '+'
constexpr uint8_t FlagSpace = 0x04;     // ' '
constexpr uint8_t FlagZeroPad = 0x08;   // '0'
constexpr uint8_t FlagAlternate = 0x10; // '#'

struct Placeholder {
    PlaceholderForm Form = PlaceholderStray;
    bool Fits = false; // a conversion that the formatter writes with an argument of `Kind`
    FormatKind Kind = FormatInt;
    char Conversion = '\0';
    uint8_t Flags = 0;
    uint16_t Length = 1;    // characters from the '%' on
    uint16_t Width = 0;     // capped at 1000 while read
    int16_t Precision = -1; // none; capped at 1000
};

// Reads the placeholder that begins at the '%' at `percent`.
Placeholder ReadPlaceholder(const char* percent);

// Writes the formatted text into `out` (always terminated when size > 0); a null format gives
// an empty text. Answers the length written.
size_t FormatMessage(char* out, size_t size, const char* format, const FormatArg* args,
                     int argCount);

inline size_t FormatMessage(char* out, size_t size, const char* format, FormatArg arg) {
    return FormatMessage(out, size, format, &arg, 1);
}
