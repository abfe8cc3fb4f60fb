// The confirmation a small floppy destination asks for, over the accepted form.
#pragma once

#include "base/StageResult.h"

// StageGoOn when the installation may go on, StageEsc after Esc.
StageResult ConfirmInstall();
