/*
 * Draws framed boxes through the cursor and current attribute it shares with the other screen
 * code. ZoomBox has DrawBox draw growing untitled frames, then the full titled one, and DrawShadow
 * adds the shaded edges. The helpers read their row back from the cursor, so it must stand on the
 * right row before each call.
 */
#include "screen/Box.h"

#include "platform/Platform.h"
#include "screen/Console.h"
#include "screen/Write.h"

namespace {

void HorizontalBorder(int16_t left, int16_t width, uint8_t leftEnd, uint8_t rightEnd) {
    MoveCursor(left, CursorRow());
    WriteCell(leftEnd, CurrentAttribute());
    WriteCells(GlyphHorizontal, CurrentAttribute(),
               static_cast<uint16_t>(width > 2 ? width - 2 : 0));
    // WriteCells leaves the cursor in place, so the right end needs its own move.
    MoveCursor(static_cast<int16_t>(left + width - 1), CursorRow());
    WriteCell(rightEnd, CurrentAttribute());
}

// Waits for the first timer tick after t0. The count restarts at midnight; a count below t0
// means that moment has passed, which ends the wait as well.
void WaitForTickAfter(uint32_t t0) {
    for (;;) {
        const uint32_t now = BiosReadTickCount();
        if (now < t0 || static_cast<int32_t>(now - t0) >= 1)
            return;
    }
}

} // namespace

void DrawBox(int16_t top, int16_t width, int16_t height, const char* title) {
    const int16_t left = BoxLeft(width);
    SetCursorShape(CursorHidden);
    MoveCursor(left, top);
    HorizontalBorder(left, width, GlyphTopLeft, GlyphTopRight);
    if (title != nullptr) {
        MoveCursor(left, static_cast<int16_t>(CursorRow() + 1));
        DrawBoxSideRow(width);
        WriteCentredIn(title, static_cast<int16_t>(width - 2));
        MoveCursor(left, static_cast<int16_t>(CursorRow() + 1));
        HorizontalBorder(left, width, GlyphTeeRight, GlyphTeeLeft);
        // Title and separator took two rows. A height of 3 becomes 1 here: the loop draws nothing
        // and the bottom border replaces the separator.
        height = static_cast<int16_t>(height - 2);
    }
    for (int16_t i = 1; i <= height - 1; ++i) {
        MoveCursor(left, static_cast<int16_t>(CursorRow() + 1));
        DrawBoxSideRow(width);
    }
    HorizontalBorder(left, width, GlyphBottomLeft, GlyphBottomRight);
    MoveCursor(left, top);
}

void DrawBoxSideRow(int16_t width) {
    WriteCell(GlyphVertical, CurrentAttribute());
    WriteCells(' ', CurrentAttribute(), static_cast<uint16_t>(width > 1 ? width - 1 : 0));
    // The cursor is still one past the left edge, so width - 2 more reaches the right edge, which
    // the blanks also covered.
    MoveCursor(static_cast<int16_t>(CursorColumn() + width - 2), CursorRow());
    WriteCell(GlyphVertical, CurrentAttribute());
}

void ZoomBox(int16_t top, int16_t width, int16_t height, const char* title) {
    const int16_t smaller = width < height ? width : height;
    if (smaller >= 3) {
        // Height 10 in a wider box gives k from 4 to 1 and heights 2, 4, 6 and 8. Each frame
        // covers the one before, so none is erased.
        for (int16_t k = static_cast<int16_t>((smaller - 1) / 2); k >= 1; --k) {
            // Read before drawing, so the drawing time counts towards the tick.
            const uint32_t t0 = BiosReadTickCount();
            DrawBox(static_cast<int16_t>(top + k), static_cast<int16_t>(width - 2 * k),
                    static_cast<int16_t>(height - 2 * k), nullptr);
            WaitForTickAfter(t0);
        }
    }
    DrawBox(top, width, height, title);
    DrawShadow(top, width, height);
}

void DrawShadow(int16_t top, int16_t width, int16_t height) {
    const int16_t left = BoxLeft(width);
    SetAttribute(AttrPlain);
    MoveCursor(static_cast<int16_t>(left + 1), static_cast<int16_t>(top + height));
    WriteCells(GlyphShade, AttrPlain, static_cast<uint16_t>(width));
    for (int16_t row = static_cast<int16_t>(top + 1); row <= top + height - 1; ++row) {
        MoveCursor(static_cast<int16_t>(left + width), row);
        WriteCell(GlyphShade, AttrPlain);
    }
    // Leaves AttrNormal, not the attribute found on entry: a caller using another colour must set
    // it again.
    SetAttribute(AttrNormal);
}
