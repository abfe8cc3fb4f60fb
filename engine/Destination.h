#pragma once

#include <stdint.h>

// 1: the install directory exists and is current on the destination drive; -1: it cannot be
// entered (reported, key read).
int16_t PrepareDestination();
// A destination class: 0 stop, 2 to 5 a small floppy by free space, 6 every other destination.
int16_t CheckDestination();
