// The drawing of one screen: its font, the screen file, the cells, the cursor and the PNG.
#include "tests/support/HostFiles.h"
#include "tests/tools/screenshot/ScreenText.h"
#include "tools/screenshot/ConsoleFont.h"
#include "tools/screenshot/Picture.h"
#include "tools/screenshot/Png.h"
#include "tools/screenshot/ScreenFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

constexpr uint8_t CharBoxDouble = 0xCD; // ═
constexpr uint8_t CharShadeLight = 0xB0;
constexpr uint8_t CharFullBlock = 0xDB;

// The glyph for character c lies at position 255 - c, so a drawing that skipped the Unicode table
// would show wrong dots. EXPECT is used because the function returns a value.
ConsoleFont TestFont() {
    ConsoleFont font;
    std::string error;
    EXPECT_TRUE(ParseConsoleFont(ReversedTestFont(true), &font, &error)) << error;
    return font;
}

// The picture is made from screen file text, so these tests depend on ReadScreenFile as well as on
// DrawScreen.
Picture Draw(const std::string& text, const ConsoleFont& font) {
    VideoModel video;
    std::string error;
    EXPECT_TRUE(ReadScreenFile(text, &video, &error)) << error;
    return DrawScreen(video, font);
}

// Every dot of a cell against the glyph it should show.
void ExpectCell(const Picture& picture, int column, int row, uint8_t character, uint8_t foreground,
                uint8_t background) {
    for (int line = 0; line < GlyphHeight; ++line)
        for (int dot = 0; dot < GlyphWidth; ++dot) {
            // The highest bit is the leftmost dot. Row 0 of the test glyph for 'A' is 0xE6, so in
            // cell 3,2 with attribute 1E pixel 16,16 has colour 14 and pixel 19,16 has colour 1.
            const bool set = (TestGlyphRow(character, line) & (0x80 >> dot)) != 0;
            // Cells count from 1 and pixels from 0. A mismatch leaves this helper at once, but the
            // calling test goes on to its next cell.
            ASSERT_EQ(PixelAt(picture, (column - 1) * 8 + dot, (row - 1) * 16 + line),
                      set ? foreground : background)
                << "cell " << column << "," << row << " line " << line << " dot " << dot;
        }
}

// PSF1 stores its table as 16-bit code points and PSF2 as UTF-8, so each format needs its own run.
// The characters are taken from inside and outside ASCII.
TEST(ConsoleFont, FindsGlyphsThroughTheUnicodeTableInBothFormats) {
    for (bool psf2 : {false, true}) {
        ConsoleFont font;
        std::string error;
        ASSERT_TRUE(ParseConsoleFont(ReversedTestFont(psf2), &font, &error)) << error;
        for (uint8_t character : {uint8_t{'A'}, CharBoxDouble, CharShadeLight, uint8_t{0x01}})
            for (int row = 0; row < 16; ++row)
                EXPECT_EQ(font.Rows[character][row], TestGlyphRow(character, row))
                    << (psf2 ? "PSF2" : "PSF1") << " character " << int{character};
    }
}

TEST(ConsoleFont, RefusesFontsThatCannotDrawTheCodePage) {
    std::string noTable = ReversedTestFont(false);
    // Byte 2 of a PSF1 font is its mode, where the test font sets only the table flag.
    noTable[2] = 0;
    std::string tall = ReversedTestFont(false);
    // Byte 3 is the bytes per glyph, which in PSF1 is also the height.
    tall[3] = 14;
    std::string wide = ReversedTestFont(true);
    // The width is the last field of the 32-byte PSF2 header, and its low byte is at 28.
    wide[28] = 9;
    std::string missing = ReversedTestFont(false);
    // Glyph 255 - 'A' is named U+0041; naming it U+0391 instead leaves no glyph for 'A'.
    const size_t entry = 4 + 256 * 16 + static_cast<size_t>(255 - 'A') * 4;
    // The entry starts at 4 + 4096 + 190 * 4 = 4860. Code points are little-endian, so 0x91 comes
    // before 0x03.
    missing[entry] = '\x91';
    missing[entry + 1] = '\x03';
    // The header still promises 256 glyphs, but only 100 follow.
    const std::string cut = ReversedTestFont(true).substr(0, 32 + 100 * 16);
    const struct {
        std::string Bytes;
        const char* Complaint;
    } cases[] = {
        {"not a font at all", "not a PSF console font"},
        {noTable, "no Unicode table"},
        {tall, "not 8x16"},
        {wide, "not 8x16"},
        {missing, "no glyph for U+0041"},
        {cut, "cut short"},
    };
    for (const auto& c : cases) {
        ConsoleFont font;
        std::string error;
        EXPECT_FALSE(ParseConsoleFont(c.Bytes, &font, &error)) << c.Complaint;
        EXPECT_NE(error.find(c.Complaint), std::string::npos) << error;
    }
}

// This loads a real font, whose exact letter shapes are not fixed here: the block must be solid,
// the space empty, and the 'A' must have more than 10 dots.
TEST(ConsoleFont, DebiansVgaFontHasTheBlocksAndTheLetters) {
    ConsoleFont font;
    std::string error;
    ASSERT_TRUE(LoadConsoleFont(SCREENSHOT_FONT, &font, &error)) << error;
    int letterDots = 0;
    for (int row = 0; row < 16; ++row) {
        EXPECT_EQ(font.Rows[CharFullBlock][row], 0xFF);
        EXPECT_EQ(font.Rows[' '][row], 0);
        letterDots += __builtin_popcount(font.Rows['A'][row]);
    }
    EXPECT_GT(letterDots, 10);
}

TEST(ScreenFile, RefusesMalformedFilesNamingTheLine) {
    const std::string good = ScreenText("cursor 1,1 shape 0B,0C", {{3, 2, 'A', 0x1E}});
    // Changes the first match only. A pattern missing from the good text makes replace throw, so
    // the patterns must follow any change to ScreenText.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::string lines = good.substr(0, good.rfind('\n', good.size() - 2) + 1);
    const struct {
        std::string Text;
        const char* Complaint;
    } cases[] = {
        {replaced("cursor 1,1", "cursor 1"), "line 1: not \"cursor"},
        {replaced("legend", "colours"), "line 2: not the legend"},
        {replaced(" b=1E", " b=1"), "line 2: legend item \"b=1\""},
        {replaced("|  A", "|  \xE2\x82\xAC"), "line 4: U+20AC is not a code page 437 glyph"},
        {replaced("|  A", "|  \xC3"), "line 4: not UTF-8"},
        {replaced("|  A ", "|  A"), "line 4: shorter than 80 cells"},
        {replaced("|  A ", "|  A  "), "line 4: longer than 80 cells"},
        {replaced("|aab", "|aac"), "line 29: letter c is not in the legend"},
        {lines, "line 52: not a row framed by |"},
    };
    for (const auto& c : cases) {
        VideoModel video;
        std::string error;
        EXPECT_FALSE(ReadScreenFile(c.Text, &video, &error)) << c.Complaint;
        EXPECT_NE(error.find(c.Complaint), std::string::npos) << error;
    }
}

TEST(DrawScreen, CellsShowTheirGlyphInTheirColours) {
    const ConsoleFont font = TestFont();
    const Picture picture =
        Draw(ScreenText("cursor 1,26 shape 0B,0C", {{3, 2, 'A', 0x1E},
                                                    {80, 25, CharBoxDouble, 0x4F},
                                                    {1, 1, CharShadeLight, 0x71},
                                                    {10, 5, 'x', 0x9C}}),
             font);
    // The low four bits of the attribute are the foreground and bits 4 to 6 the background, so
    // 0x1E is 14 on 1. The cursor is parked on row 26 to keep its bar out of the cells.
    ExpectCell(picture, 3, 2, 'A', 14, 1);
    ExpectCell(picture, 80, 25, CharBoxDouble, 15, 4);
    ExpectCell(picture, 1, 1, CharShadeLight, 1, 7);
    // Bit 7 blinks the character; still, it shows on the plain background, not a bright one.
    ExpectCell(picture, 10, 5, 'x', 12, 1);
    // A neighbour that was not set keeps 7 on 0. The test font's space has dots, so a wrong
    // foreground would show here too.
    ExpectCell(picture, 4, 2, ' ', 7, 0);
}

TEST(DrawScreen, CursorIsABarOverItsScanLinesWhenVisible) {
    const ConsoleFont font = TestFont();
    const std::vector<ScreenCell> cells = {{5, 4, ' ', 0x4E}};
    // The reference has the same cells but no visible cursor, so any difference found below comes
    // from the cursor alone.
    const Picture without = Draw(ScreenText("cursor 1,26 shape 0B,0C", cells), font);
    const struct {
        const char* Cursor;
        int FirstLine; // lines of cell 5,4 drawn in its foreground; -1 for none anywhere
        int LastLine;
    } cases[] = {
        {"cursor 5,4 shape 0B,0C", 11, 12},
        {"cursor 5,4 shape 00,0F", 0, 15},
        {"cursor 5,4 shape 0E,1F", 14, 15}, // lines past the cell are not drawn
        {"cursor 5,4 shape 2B,0C", -1, -1}, // bit 5 switches it off
        {"cursor 5,4 shape FF,FF", -1, -1},
        {"cursor 5,4 shape 0C,0B", -1, -1},  // ends before it starts
        {"cursor 5,26 shape 0B,0C", -1, -1}, // parked below the screen
        {"cursor 81,4 shape 0B,0C", -1, -1},
    };
    for (const auto& c : cases) {
        const Picture with = Draw(ScreenText(c.Cursor, cells), font);
        for (int y = 0; y < PictureHeight; ++y)
            for (int x = 0; x < PictureWidth; ++x) {
                // Cell 5,4 covers pixels 32 to 39 across and 48 to 63 down; shape 0B,0C colours
                // rows 59 and 60. With -1 as LastLine no row can match, so the whole picture must
                // equal the reference.
                const bool bar =
                    x / 8 == 4 && y / 16 == 3 && y % 16 >= c.FirstLine && y % 16 <= c.LastLine;
                ASSERT_EQ(PixelAt(with, x, y), bar ? 14 : PixelAt(without, x, y))
                    << c.Cursor << " at pixel " << x << "," << y;
            }
    }
}

TEST(Png, ReadsBackTheColoursFromASixteenColourPalette) {
    // The process number keeps test programs running at the same time from sharing one file.
    const fs::path path =
        fs::temp_directory_path() / ("screenshot-png-" + std::to_string(::getpid()) + ".png");
    Picture picture;
    picture.Pixels.resize(PictureWidth * PictureHeight);
    // The colour changes every 7 pixels, so it also changes inside a byte that packs two pixels:
    // pixels 6 and 7 hold 0 and 1. Swapped halves would be noticed.
    for (size_t at = 0; at < picture.Pixels.size(); ++at)
        picture.Pixels[at] = static_cast<uint8_t>((at / 7 + at / 640) % 16);
    std::string error;
    ASSERT_TRUE(WritePicturePng(path.string(), picture, &error)) << error;
    const std::string bytes = ReadHostFile(path.string());
    ASSERT_GT(bytes.size(), 26u);
    // The signature takes 8 bytes, the IHDR length and type 8, the width and height 8, so the bit
    // depth is at 24 and the colour type at 25.
    EXPECT_EQ(bytes[24], 4) << "bits a pixel";
    EXPECT_EQ(bytes[25], 3) << "colour type: palette";

    DecodedImage decoded;
    ASSERT_TRUE(ReadPng(path.string(), &decoded, &error)) << error;
    fs::remove(path);
    ASSERT_EQ(decoded.Width, PictureWidth);
    ASSERT_EQ(decoded.Height, PictureHeight);
    for (size_t at = 0; at < picture.Pixels.size(); ++at) {
        // The decoder returns colours, not palette indexes, so each index is looked up before
        // comparing.
        const Rgb& want = TextPalette[picture.Pixels[at]];
        ASSERT_TRUE(decoded.Pixels[at].Red == want.Red && decoded.Pixels[at].Green == want.Green &&
                    decoded.Pixels[at].Blue == want.Blue)
            << "pixel " << at;
    }
}

} // namespace
