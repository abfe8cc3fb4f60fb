// The destination directory: created and entered before anything is written there.
#pragma once

#include <stdint.h>

// 1: the install directory exists and is current on the destination drive; -1: it cannot be
// entered (reported, key read).
int16_t PrepareDestination();
