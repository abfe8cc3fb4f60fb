// Code page 437, the character set of the adapter and of the installer's texts.
#pragma once

#include <stdint.h>
#include <string>

uint16_t Cp437ToUnicode(uint8_t character);
// The code of a typed character, or -1 when the code page has no such glyph. Control codes are
// not mapped back: they arrive as themselves.
int UnicodeToCp437(uint32_t codePoint);
int EncodeUtf8(uint32_t codePoint, char* out); // writes 1 to 3 bytes, answers the count

// Reads one UTF-8 sequence of up to three bytes at `at` and moves past it; false for a
// malformed one.
bool DecodeUtf8(const std::string& text, size_t* at, uint32_t* codePoint);
// Text of the code page as UTF-8; ASCII, control codes included, stays as it is.
std::string Cp437TextToUtf8(const std::string& text);
// UTF-8 text in the code page; false when a character has no place in it.
bool Utf8TextToCp437(const std::string& text, std::string* out);
