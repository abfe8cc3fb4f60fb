// The destination checked for writing and room, and the class that says what it is.
#pragma once

#include <stdint.h>

constexpr uint32_t RequiredSpaceStandard = 8649670;
constexpr uint32_t RequiredSpaceSvga = 14600000;
constexpr uint32_t RequiredSpaceCd = 3000000;
constexpr uint32_t RequiredSpaceFullSvga = 22600000;
constexpr uint32_t RequiredSpacePatch = 500000;

// A destination class (DestinationStop, a small floppy's by its free space, DestinationOther).
int16_t CheckDestination();
