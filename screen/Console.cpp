/*
 * Wraps the video BIOS in 1-based coordinates and holds the attributes that writing and blanking
 * share. RecordStartupAttribute must run before InitConsole, which takes the startup colour for
 * clearing until SetAttribute replaces it.
 */
#include "screen/Console.h"

#include "platform/Platform.h"
#include "screen/Layout.h"

ConsoleState Console;

namespace {
constexpr uint8_t TextMode80x25 = 3;
}

void RecordStartupAttribute() {
    uint8_t character, attribute;
    BiosReadCharAttr(&character, &attribute);
    // Bit 7 is the blink bit in text mode; 0x87 is kept as 0x07.
    Console.StartupAttribute = attribute & 0x7F;
}

void SetTextMode() {
    BiosSetVideoMode(TextMode80x25);
}

void InitConsole() {
    if (BiosGetVideoMode() != TextMode80x25)
        BiosSetVideoMode(TextMode80x25);
    Console.ClearingAttribute = Console.StartupAttribute;
}

void MoveCursor(int16_t column, int16_t row) {
    // A position off the screen is ignored, so the next write lands wherever the cursor already
    // was.
    if (column < 1 || column > ScreenColumns || row < 1 || row > ScreenRows)
        return;
    BiosSetCursorPosition(static_cast<uint8_t>(row - 1), static_cast<uint8_t>(column - 1));
}

int16_t CursorColumn() {
    uint8_t row, column;
    BiosGetCursorPosition(&row, &column);
    return static_cast<int16_t>(column + 1);
}

int16_t CursorRow() {
    uint8_t row, column;
    BiosGetCursorPosition(&row, &column);
    return static_cast<int16_t>(row + 1);
}

void ClearToEndOfRow() {
    uint8_t row, column;
    BiosGetCursorPosition(&row, &column);
    // Scrolling by 0 lines makes the BIOS blank the whole window, here from the cursor to column
    // 80.
    BiosScrollUp(0, Console.ClearingAttribute, row, column, row, ScreenColumns - 1);
}

void ClearScreen() {
    BiosScrollUp(0, Console.ClearingAttribute, 0, 0, ScreenRows - 1, ScreenColumns - 1);
    BiosSetCursorPosition(0, 0);
}

void SetCursorShape(CursorShape shape) {
    BiosSetCursorShape(shape.FirstLine, shape.LastLine);
}
