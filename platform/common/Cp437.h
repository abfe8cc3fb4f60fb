// Code page 437, the character set of the adapter and of the installer's texts.
#pragma once

#include <stdint.h>

uint16_t Cp437ToUnicode(uint8_t character);
// The code of a typed character, or -1 when the code page has no such glyph. Control codes are
// not mapped back: they arrive as themselves.
int UnicodeToCp437(uint32_t codePoint);
int EncodeUtf8(uint32_t codePoint, char* out); // writes 1 to 3 bytes, answers the count
