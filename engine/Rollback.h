// Rollback for a game whose settings ask for it (ROLLBACK=1): a run that does not end installed
// leaves the destination as it found it, also when the machine stopped in the middle of one.
// The journal that makes it possible is engine/Journal.h.
#pragma once

#include "base/StageResult.h"

// Once the install directory has been entered: what a run that stopped there left is put back,
// whatever the game asks, and the player told. StageGoOn: nothing was left, or it is undone and a
// key went on; StageEsc: Esc at that notice; StageReportedFailure: it could not all be undone
// (said, and a key read).
StageResult RecoverDestination();

// Before the first member: the journal of this run begins, once the checks of the destination
// and the confirmation have let the run go on. StageFailed with the error box when it cannot.
StageResult BeginRollback();

// After the last member: the run is installed, and nothing of the journal remains.
// StageFailed with the error box when the step that makes it so fails.
StageResult CommitInstallation();

// A run that ends in any other way: the journal undone, the install path's folders the run made
// removed. Nothing for a game without rollback.
void RollBackInstallation();
