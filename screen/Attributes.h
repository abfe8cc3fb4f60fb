// Cell attributes, cursor shapes and the glyphs of the installer's screens.
#pragma once

#include <stdint.h>

using TextAttribute = uint8_t;

constexpr TextAttribute AttrNormal = 0x1F; // bright white on blue
constexpr TextAttribute AttrTitle = 0x1E;  // yellow on blue
constexpr TextAttribute AttrField = 0x71;  // blue on light grey: the focused field
constexpr TextAttribute AttrError = 0x4F;  // bright white on red
constexpr TextAttribute AttrPlain = 0x07;  // light grey on black: shadows, the screen at exit

struct CursorShape {
    uint8_t FirstLine;
    uint8_t LastLine;
};

constexpr CursorShape CursorHidden{0xFF, 0xFF};
constexpr CursorShape CursorNormal{11, 12};

constexpr uint8_t GlyphShade = 176;
constexpr uint8_t GlyphTopLeft = 201;
constexpr uint8_t GlyphHorizontal = 205;
constexpr uint8_t GlyphTopRight = 187;
constexpr uint8_t GlyphVertical = 186;
constexpr uint8_t GlyphTeeRight = 204; // left end of a separator
constexpr uint8_t GlyphTeeLeft = 185;  // right end of a separator
constexpr uint8_t GlyphBottomLeft = 200;
constexpr uint8_t GlyphBottomRight = 188;
