// What a field of the options form answers when it gives up the focus.
#pragma once

#include "screen/Attributes.h"
#include "screen/Write.h"

#include <stdint.h>

using FieldResult = int16_t;

constexpr FieldResult FieldNo = 0;
constexpr FieldResult FieldAccepted = 1; // a valid letter typed, or Enter in the path
constexpr FieldResult FieldYes = 4;
constexpr FieldResult FieldEnter = 13; // Enter or Space in a drive field
constexpr FieldResult FieldEsc = 27;
constexpr FieldResult FieldUp = 200;
constexpr FieldResult FieldDown = 208;

// A field gives up the focus with its help or its error gone from the status line.
inline FieldResult LeaveField(FieldResult how) {
    ClearRow(StatusRow);
    return how;
}
