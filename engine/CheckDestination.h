// The destination checked for writing and room, and the class that says what it is.
#pragma once

#include <stdint.h>

constexpr int16_t DestinationStop = 0;
constexpr int16_t DestinationOther = 6; // any destination that needs no confirmation

constexpr uint32_t RequiredSpaceStandard = 8649670;
constexpr uint32_t RequiredSpaceSvga = 14600000;
constexpr uint32_t RequiredSpaceCd = 3000000;
constexpr uint32_t RequiredSpaceFullSvga = 22600000;
constexpr uint32_t RequiredSpacePatch = 500000;

// A destination class: 0 stop, 2 to 5 a small floppy by free space, 6 every other destination.
int16_t CheckDestination();
