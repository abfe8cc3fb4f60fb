// The extraction driver: each member of the volume set written out, unpacked in the destination
// directory and checked against its list.
#pragma once

#include "base/StageResult.h"

extern const char* const UnpackCommand;

// StageGoOn: every member unpacked and verified; StageFailed: failed (the error box shown, or a
// silent failure of the reader); StageEsc: cancelled at a disk prompt.
StageResult ExtractAll();
