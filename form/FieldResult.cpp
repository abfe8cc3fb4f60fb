/*
 * Turns the key that ends a field into the form's next move, clearing the status line first where
 * LeaveField is used.
 */
#include "form/FieldResult.h"

#include "screen/Attributes.h"
#include "screen/Write.h"

FieldResult FieldExit(KeyCode key) {
    switch (key) {
    case KeyEnter:
    case KeySpace:
        return FieldEnter;
    case KeyUp:
        return FieldUp;
    case KeyDown:
        return FieldDown;
    default:
        return FieldEsc;
    }
}

FieldResult LeaveField(KeyCode key) {
    ClearRow(StatusRow);
    return FieldExit(key);
}
