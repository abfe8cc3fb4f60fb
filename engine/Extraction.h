#pragma once

#include <stdint.h>

extern const char* const UnpackCommand;

// 1: every member unpacked and verified; 0: failed; 27: cancelled at a disk prompt.
int16_t ExtractAll();
// 1 when the list ZIP<n>.VER opens and every file it names opens.
int16_t VerifyFileList(uint16_t memberNumber);
