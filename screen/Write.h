// Writing cells and texts: the current attribute, centred lines, status and cleared rows.
#pragma once

#include "screen/Attributes.h"
#include "screen/Layout.h"

#include <stdint.h>

void SetAttribute(uint16_t attribute); // the current and the clearing attribute, low byte
TextAttribute CurrentAttribute();
void WriteCells(uint8_t character, TextAttribute attribute, uint16_t count);
void WriteCell(uint8_t character, TextAttribute attribute);
// A null text (no catalogue) writes nothing.
void WriteString(const char* text, TextAttribute attribute);
// At most `room` characters of the text: a text from the catalogue never runs over what stands
// after its place (a frame, a drive letter).
void WriteStringIn(const char* text, TextAttribute attribute, int16_t room);
// Centred on the cursor's row, within the `room` columns centred on the screen (the inside of a
// box): a longer text starts at the room's left and is cut at its right, never drawn over a
// frame or onto the next row.
void WriteCentredIn(const char* text, int16_t room);
void WriteCentred(const char* text); // within the whole row
void ClearRow(int16_t row);
void ShowStatus(const char* text, uint16_t attribute);
void FillBackground();
