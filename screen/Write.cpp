/*
 * Writes cells and texts at the BIOS cursor, using the attributes kept in Console. SetAttribute
 * changes both the writing and the clearing colour, so it comes before any clearing or centred
 * text meant to show it.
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
    // The BIOS repeats the cell without moving the cursor; DrawBoxSideRow counts on that.
    BiosWriteCharAttr(character, attribute, count);
}

void WriteCell(uint8_t character, TextAttribute attribute) {
    BiosWriteCharAttr(character, attribute, 1);
    uint8_t row, column;
    BiosGetCursorPosition(&row, &column);
    BiosSetCursorPosition(row, static_cast<uint8_t>(column + 1));
}

void WriteString(const char* text, TextAttribute attribute) {
    if (text == nullptr)
        return;
    for (const char* p = text; *p != '\0'; ++p)
        WriteCell(static_cast<uint8_t>(*p), attribute);
}

void WriteCentred(const char* text) {
    if (text == nullptr)
        return;
    // Ten characters give 72 >> 1 = column 36, ending at 45. From 81 characters on, MoveCursor
    // refuses the column and the text starts at the cursor.
    const uint16_t column = static_cast<uint16_t>(82 - TextLength(text)) >> 1;
    MoveCursor(static_cast<int16_t>(column), CursorRow());
    WriteString(text, Console.CurrentAttribute);
}

void ClearRow(int16_t row) {
    MoveCursor(1, row);
    ClearToEndOfRow();
}

void ShowStatus(const char* text, uint16_t attribute) {
    MoveCursor(1, StatusRow);
    SetAttribute(attribute);
    // Blanks the row in the new attribute and leaves the cursor on it, which WriteCentred needs.
    ClearRow(StatusRow);
    WriteCentred(text);
}

void FillBackground() {
    MoveCursor(1, 1);
    // One call fills all 2000 cells, which works only from the top left corner.
    WriteCells(GlyphShade, Console.CurrentAttribute, ScreenColumns * ScreenRows);
}
