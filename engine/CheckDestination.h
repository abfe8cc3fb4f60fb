// The destination checked for writing and room, and the class that says what it is.
#pragma once

#include <stdint.h>

// A destination class (DestinationStop, a small floppy's by its free space, DestinationOther).
// The room it asks for and, in the CD edition, the set it chooses are the game's settings'.
int16_t CheckDestination();
