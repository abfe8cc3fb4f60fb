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
void WriteCentred(const char* text);
void ClearRow(int16_t row);
void ShowStatus(const char* text, uint16_t attribute);
void FillBackground();
