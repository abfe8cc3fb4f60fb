// Writing the game's settings file that GameSettings.h reads.
#pragma once

#include "base/GameSettings.h"

#include <string>

// The signature line, then every key in the reader's order, one KEY=value line each with CR
// LF, after a comment that says what the file is.
std::string WriteGameSettings(const GameSettings& settings);
