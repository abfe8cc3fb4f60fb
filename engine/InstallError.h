#pragma once

#include "platform/Platform.h"

#include <stdint.h>

constexpr DosHandle NoFile = 0xFFFF;

// Closes `file` unless it is NoFile and draws the numbered error box; does not wait.
void ShowInstallError(DosHandle file, uint16_t code);
