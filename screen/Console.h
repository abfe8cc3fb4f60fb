// The text console: mode, cursor and the blanking of rows, over the video BIOS. Positions are
// 1-based screen coordinates; the cursor lives in the video BIOS and is read back, not kept.
#pragma once

#include "screen/Attributes.h"

#include <stdint.h>

struct ConsoleState {
    TextAttribute CurrentAttribute = 0;
    TextAttribute ClearingAttribute = 0;
    TextAttribute StartupAttribute = 0;
};

extern ConsoleState Console;

// Notes the attribute under the cursor as the program starts, before anything else runs.
void RecordStartupAttribute();
void SetTextMode();
void InitConsole();
void MoveCursor(int16_t column, int16_t row);
int16_t CursorColumn();
int16_t CursorRow();
void ClearToEndOfRow();
void ClearScreen();
void SetCursorShape(CursorShape shape);
