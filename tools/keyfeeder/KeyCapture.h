// The key feeder's capture (KEYS /W), read back on the host: its counts and the screens it
// copied. The project's DOS tests and game-installer-try read it alike.
#pragma once

#include "platform/common/VideoModel.h"

#include <cstdint>
#include <string>
#include <vector>

struct KeyCapture {
    int ScriptWords = 0, WordsUsed = 0, Reads = 0, ReadsPastEnd = 0;
    int DiskChangesFailed = 0;
    int FailedWaitLine = 0;          // the script's line of a wait whose text never came, or 0
    std::vector<VideoModel> Screens; // in order; the last one on display when KEYS /W ran
};

// False when the bytes are no capture of the feeder's format.
bool ReadKeyCapture(const std::string& bytes, KeyCapture* capture);
