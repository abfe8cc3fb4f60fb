// A text screen drawn as the colour adapter shows it: 80x25 cells of 8x16 dots in the sixteen
// text colours, the cursor as a bar across the scan lines of its shape.
#pragma once

#include "platform/common/VideoModel.h"
#include "tools/screenshot/ConsoleFont.h"

#include <cstdint>
#include <vector>

constexpr int PictureWidth = VideoColumns * GlyphWidth; // 640
constexpr int PictureHeight = VideoRows * GlyphHeight;  // 400
constexpr int PaletteColours = 16;

struct Rgb {
    uint8_t Red;
    uint8_t Green;
    uint8_t Blue;
};

// The adapter's sixteen colours, dark yellow drawn as brown as the hardware does.
extern const Rgb TextPalette[PaletteColours];

struct Picture {
    std::vector<uint8_t> Pixels; // PictureWidth x PictureHeight palette indices, row by row
};

// Bit 7 of an attribute blinks the character; a still picture shows the plain background.
Picture DrawScreen(const VideoModel& video, const ConsoleFont& font);
uint8_t PixelAt(const Picture& picture, int x, int y);
