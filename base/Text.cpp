/*
 * Small helpers for terminated texts and raw bytes, written as plain loops. Sizes passed to
 * CopyText and AppendText count the whole destination with its terminator, and a longer source is
 * cut to fit. Letter and case tests know only ASCII.
 */
#include "base/Text.h"

size_t TextLength(const char* text) {
    size_t length = 0;
    while (text[length] != '\0')
        ++length;
    return length;
}

size_t CopyText(char* destination, size_t size, const char* source) {
    if (size == 0)
        return 0;
    size_t i = 0;
    for (; i + 1 < size && source[i] != '\0'; ++i)
        destination[i] = source[i];
    destination[i] = '\0';
    return i;
}

size_t AppendText(char* destination, size_t size, const char* source) {
    size_t length = 0;
    while (length < size && destination[length] != '\0')
        ++length;
    // No terminator within size: nothing is written, and the full size comes back.
    if (length == size)
        return length;
    return length + CopyText(destination + length, size - length, source);
}

char UpperCase(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

bool EqualIgnoringCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (UpperCase(*a) != UpperCase(*b))
            return false;
    // One text has ended here, so they are equal only if both have.
    return *a == *b;
}

void FillBytes(void* destination, uint8_t value, size_t count) {
    uint8_t* out = static_cast<uint8_t*>(destination);
    for (size_t i = 0; i < count; ++i)
        out[i] = value;
}

void CopyBytes(void* destination, const void* source, size_t count) {
    uint8_t* out = static_cast<uint8_t*>(destination);
    const uint8_t* in = static_cast<const uint8_t*>(source);
    // Copies upwards, so a destination that overlaps later bytes of the source would overwrite
    // them before they are read.
    for (size_t i = 0; i < count; ++i)
        out[i] = in[i];
}
