// Small helpers for zero-terminated texts in fixed buffers; the installer has no string library.
#pragma once

#include <stddef.h>
#include <stdint.h>

size_t TextLength(const char* text);
// Copies at most size - 1 characters and always terminates; answers the length copied.
size_t CopyText(char* destination, size_t size, const char* source);
// Appends within the same bound; answers the new length.
size_t AppendText(char* destination, size_t size, const char* source);
char UpperCase(char c);
bool IsAsciiLetter(char c);
bool IsAsciiDigit(char c);
bool EqualIgnoringCase(const char* a, const char* b);
void FillBytes(void* destination, uint8_t value, size_t count);
void CopyBytes(void* destination, const void* source, size_t count);
