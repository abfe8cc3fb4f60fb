/*
 * Puts characters on the screen at the video BIOS's cursor, with the attribute for texts kept in
 * Console. Texts go through WriteStringIn to WriteCell, which moves the cursor on after each cell,
 * while WriteCells repeats one character and leaves the cursor where it was.
 */
#include "screen/Write.h"

#include "base/Text.h"
#include "platform/Platform.h"
#include "screen/Console.h"

void SetAttribute(uint16_t attribute) {
    Console.CurrentAttribute = static_cast<TextAttribute>(attribute & 0xFF);
    Console.ClearingAttribute = Console.CurrentAttribute;
}

TextAttribute CurrentAttribute() {
    return Console.CurrentAttribute;
}

void WriteCells(uint8_t character, TextAttribute attribute, uint16_t count) {
    BiosWriteCharAttr(character, attribute, count);
}

void WriteCell(uint8_t character, TextAttribute attribute) {
    BiosWriteCharAttr(character, attribute, 1);
    uint8_t row, column;
    BiosGetCursorPosition(&row, &column);
    BiosSetCursorPosition(row, static_cast<uint8_t>(column + 1));
}

void WriteString(const char* text, TextAttribute attribute) {
    WriteStringIn(text, attribute, ScreenColumns * ScreenRows);
}

void WriteStringIn(const char* text, TextAttribute attribute, int16_t room) {
    if (text == nullptr)
        return;
    for (const char* p = text; *p != '\0' && p - text < room; ++p)
        WriteCell(static_cast<uint8_t>(*p), attribute);
}

void WriteCentredIn(const char* text, int16_t room) {
    if (text == nullptr)
        return;
    if (room > ScreenColumns)
        room = ScreenColumns;
    const size_t length = TextLength(text);
    const int16_t shown = length < static_cast<size_t>(room) ? static_cast<int16_t>(length) : room;
    // Columns count from 1, so (80 - shown) / 2 + 1 becomes (82 - shown) / 2: 10 characters start
    // at column 36, 72 at column 5.
    MoveCursor(static_cast<int16_t>((82 - shown) / 2), CursorRow());
    WriteStringIn(text, Console.CurrentAttribute, shown);
}

void WriteCentred(const char* text) {
    WriteCentredIn(text, ScreenColumns);
}

void ClearRow(int16_t row) {
    MoveCursor(1, row);
    ClearToEndOfRow();
}

void ShowStatus(const char* text, uint16_t attribute) {
    MoveCursor(1, StatusRow);
    // Set before the text because WriteCentred draws in the current attribute; it stays in force
    // afterwards. A null text leaves just the cleared row.
    SetAttribute(attribute);
    ClearRow(StatusRow);
    WriteCentred(text);
}

void FillBackground() {
    MoveCursor(1, 1);
    WriteCells(GlyphShade, Console.CurrentAttribute, ScreenColumns * ScreenRows);
}
