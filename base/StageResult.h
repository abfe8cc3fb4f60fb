// What a stage of the installation answers. The sequence maps each answer to the next stage or
// to a way of finishing; every stage shows its own messages.
#pragma once

#include <stdint.h>

enum StageResult : int16_t {
    StageReportedFailure = -1, // failed, and the stage has said why
    StageFailed = 0,
    StageGoOn = 1,
    StageEsc = 27, // the user backed out: the key code of Esc, at every level
};
