// The game's settings as the installer holds them: today's values, or those of the settings
// file on the medium it was started from (docs/game-settings.md).
#pragma once

#include "base/GameSettings.h"

#include <stdint.h>

extern GameSettings Settings;

// Reads GAME_SETTINGS_FILE_NAME from the current directory of the current drive over Settings,
// with one read into a fixed buffer. No file (it cannot be opened), or one without the
// signature line (another program's): Settings stays as it is.
// Answers a SettingsFault; on a fault Settings is unchanged and `line` names the line at fault,
// 0 for the whole file.
int LoadGameSettings(uint16_t* line);
