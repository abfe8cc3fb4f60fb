// The prompt for the next disk of the volume set.
#pragma once

#include <stdint.h>

// Shows the insert-disk prompt for volume VolumeIndex + 1 and answers the key.
uint16_t PromptForDisk();
