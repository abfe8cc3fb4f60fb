// What a field of the options form answers when it gives up the focus.
#pragma once

#include "screen/Keyboard.h"

#include <stdint.h>

enum FieldResult : int16_t {
    FieldNo,       // N, or Enter and Space on N
    FieldYes,      // Y, or Enter and Space on Y
    FieldAccepted, // a valid letter typed, or Enter in the path
    FieldEnter,    // Enter or Space in a drive field
    FieldEsc,
    FieldUp,
    FieldDown,
};

// The one place where a key that leaves a field becomes its exit: Enter and Space, Esc, Up and
// Down. Any other key answers FieldEsc.
FieldResult FieldExit(KeyCode key);
// A field gives up the focus with its help or its error gone from the status line.
FieldResult LeaveField(KeyCode key);
