// The options form: source drive, destination drive and directory, and the Yes/No question.
#pragma once

#include "base/StageResult.h"

// Runs the options form inside the frame the sequence has opened: StageGoOn when the user
// answered Yes, StageEsc after Esc. Row 25 is blank and the source drive current on return.
StageResult RunOptionsForm();
