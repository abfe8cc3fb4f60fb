// The end of every run past the environment gate: the closing lines, the screen handed back,
// the stamp written.
#pragma once

#include <stdint.h>

enum FinishMode : uint8_t { FinishFailed = 0, FinishDone = 1, FinishCancelled = 2 };

void Finish(FinishMode mode);
