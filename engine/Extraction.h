// The extraction driver: each member of the volume set written out, unpacked in the destination
// directory and checked against its list.
#pragma once

#include <stdint.h>

extern const char* const UnpackCommand;

// 1: every member unpacked and verified; 0: failed; 27: cancelled at a disk prompt.
int16_t ExtractAll();
