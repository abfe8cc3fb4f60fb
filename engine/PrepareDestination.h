// The destination directory: created and entered before anything is written there.
#pragma once

#include "base/StageResult.h"

// StageGoOn: the install directory exists and is current on the destination drive;
// StageReportedFailure: it cannot be entered (reported, key read).
StageResult PrepareDestination();
