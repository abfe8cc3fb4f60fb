// The extraction driver: each member of the volume set written out, unpacked in the destination
// directory and checked against its list.
#pragma once

#include <stdint.h>

extern const char* const UnpackCommand;

// 1: every member unpacked and verified; 0: failed; 27: cancelled at a disk prompt.
int16_t ExtractAll();
// 1 when the list ZIP<n>.VER opens and every file it names opens. The list is deleted when it
// passes; when it fails the installation's files are removed.
int16_t VerifyFileList(uint16_t memberNumber);
