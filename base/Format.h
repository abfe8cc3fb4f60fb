// The installer's formatter. Formats come from the catalogue, a file on the medium, so nothing
// in them is trusted: each placeholder is checked against the kind of the argument it would
// take, one that does not fit is written as it stands, and nothing is written past the buffer.
//
// Placeholders: %d %u (FormatInt), %ld %lu (FormatLong), %c (FormatChar), %s (FormatText),
// with an optional 0 flag and a width up to 80, and %%.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum FormatKind : uint8_t { FormatInt, FormatLong, FormatChar, FormatText };

struct FormatArg {
    FormatKind Kind;
    int32_t Number;
    const char* Text;
};

inline FormatArg IntArg(int16_t value) {
    return FormatArg{FormatInt, value, nullptr};
}
inline FormatArg LongArg(int32_t value) {
    return FormatArg{FormatLong, value, nullptr};
}
inline FormatArg LongArg(uint32_t value) {
    return FormatArg{FormatLong, static_cast<int32_t>(value), nullptr};
}
inline FormatArg CharArg(char value) {
    return FormatArg{FormatChar, static_cast<uint8_t>(value), nullptr};
}
inline FormatArg TextArg(const char* value) {
    return FormatArg{FormatText, 0, value};
}

// Writes the formatted text into `out` (always terminated when size > 0); a null format gives
// an empty text. Answers the length written.
size_t FormatMessage(char* out, size_t size, const char* format, const FormatArg* args,
                     int argCount);

inline size_t FormatMessage(char* out, size_t size, const char* format, FormatArg arg) {
    return FormatMessage(out, size, format, &arg, 1);
}
