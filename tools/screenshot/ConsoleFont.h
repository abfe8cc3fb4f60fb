// An 8x16 console font (PSF, as Linux consoles load it) arranged as the adapter's character
// generator: one bitmap for each code page 437 character.
#pragma once

#include <cstdint>
#include <string>

constexpr int GlyphWidth = 8;
constexpr int GlyphHeight = 16;

struct ConsoleFont {
    uint8_t Rows[256][GlyphHeight]; // by code page 437 character; bit 7 is the leftmost dot
};

// Reads a PSF1 or PSF2 font, compressed with gzip or not. Glyphs are found through the font's
// Unicode table, since such fonts rarely keep code page 437 order; a font that is not 8x16,
// has no table, or lacks a glyph of the code page is refused.
bool LoadConsoleFont(const std::string& path, ConsoleFont* font, std::string* error);
bool ParseConsoleFont(const std::string& bytes, ConsoleFont* font, std::string* error);
