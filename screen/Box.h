// Framed boxes: centred horizontally, opened with a zoom from the middle, with a shadow.
#pragma once

#include <stdint.h>

// Column of the left edge of a box of this width, 1-based.
constexpr int16_t BoxLeft(int16_t width) {
    return static_cast<int16_t>((82 - width) / 2);
}
void DrawBox(int16_t top, int16_t width, int16_t height, const char* title);
void DrawBoxSideRow(int16_t width);
// The one way the program opens a box: the animation, the box with its title, its shadow.
void ZoomBox(int16_t top, int16_t width, int16_t height, const char* title);
void DrawShadow(int16_t top, int16_t width, int16_t height);
