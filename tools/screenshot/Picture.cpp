/*
 * Draws a text screen into an array of palette indices, one byte a pixel. DrawScreen paints all
 * cells first and then lets DrawCursor paint over them, so the order matters. Colours stay indices
 * from 0 to 15 until they are looked up in TextPalette.
 */
#include "tools/screenshot/Picture.h"

// Indexed by an attribute's four colour bits: 1 adds blue, 2 green, 4 red, and 8 raises all three
// by 0x55. Index 9 is thus 55 55 FF.
const Rgb TextPalette[PaletteColours] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

namespace {

constexpr uint8_t ScanLineMask = 0x1F;

void DrawCursor(const VideoModel& video, Picture* picture) {
    if (!VideoCursorVisible(video))
        return;
    // The bar takes the colour of the character under it; lines past the cell are not drawn.
    const int first = video.CursorFirstLine & ScanLineMask;
    const int last = video.CursorLastLine & ScanLineMask;
    const VideoCell& cell = video.Cells[video.CursorRow * VideoColumns + video.CursorColumn];
    const uint8_t colour = cell.Attribute & 0x0F;
    for (int line = first; line <= last && line < GlyphHeight; ++line)
        for (int dot = 0; dot < GlyphWidth; ++dot) {
            const int x = video.CursorColumn * GlyphWidth + dot;
            const int y = video.CursorRow * GlyphHeight + line;
            picture->Pixels[static_cast<size_t>(y * PictureWidth + x)] = colour;
        }
}

} // namespace

Picture DrawScreen(const VideoModel& video, const ConsoleFont& font) {
    Picture picture;
    picture.Pixels.resize(static_cast<size_t>(PictureWidth * PictureHeight));
    for (int row = 0; row < VideoRows; ++row)
        for (int column = 0; column < VideoColumns; ++column) {
            const VideoCell& cell = video.Cells[row * VideoColumns + column];
            // Attribute 0x1E gives foreground 14 on background 1, and 0x9E gives the same, since
            // its top bit is masked off.
            const uint8_t foreground = cell.Attribute & 0x0F;
            const uint8_t background = (cell.Attribute >> 4) & 0x07;
            for (int line = 0; line < GlyphHeight; ++line) {
                const uint8_t bits = font.Rows[cell.Character][line];
                uint8_t* out = &picture.Pixels[static_cast<size_t>(
                    (row * GlyphHeight + line) * PictureWidth + column * GlyphWidth)];
                for (int dot = 0; dot < GlyphWidth; ++dot)
                    out[dot] = (bits & (0x80 >> dot)) != 0 ? foreground : background;
            }
        }
    DrawCursor(video, &picture);
    return picture;
}

// The range is not checked: x must be 0 to 639 and y 0 to 399.
uint8_t PixelAt(const Picture& picture, int x, int y) {
    return picture.Pixels[static_cast<size_t>(y * PictureWidth + x)];
}
