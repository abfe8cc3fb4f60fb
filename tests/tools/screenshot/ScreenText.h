// Hand-made screens and fonts for the tests of the screen pictures.
#pragma once

#include "platform/common/Cp437.h"

#include <cstdint>
#include <string>
#include <vector>

struct ScreenCell {
    int Column; // 1-based, as the screen files count
    int Row;
    uint8_t Character;
    uint8_t Attribute;
};

// A screen file: blanks in grey on black except the cells given, the cursor as given.
inline std::string ScreenText(const std::string& cursorLine, const std::vector<ScreenCell>& cells) {
    std::vector<uint8_t> characters(80 * 25, ' '), attributes(80 * 25, 0x07);
    std::vector<uint8_t> legend = {0x07};
    for (const ScreenCell& cell : cells) {
        const size_t at = static_cast<size_t>((cell.Row - 1) * 80 + cell.Column - 1);
        characters[at] = cell.Character;
        attributes[at] = cell.Attribute;
        bool known = false;
        for (uint8_t attribute : legend)
            known |= attribute == cell.Attribute;
        if (!known)
            legend.push_back(cell.Attribute);
    }
    const auto letter = [&](uint8_t attribute) {
        for (size_t k = 0; k < legend.size(); ++k)
            if (legend[k] == attribute)
                return static_cast<char>('a' + k);
        return '?';
    };
    std::string text = cursorLine + "\nlegend";
    for (uint8_t attribute : legend) {
        char item[8];
        std::snprintf(item, sizeof item, " %c=%02X", letter(attribute), attribute);
        text += item;
    }
    text += "\n";
    for (int row = 0; row < 25; ++row) {
        text += "|";
        for (int column = 0; column < 80; ++column) {
            char bytes[4];
            const int n = EncodeUtf8(Cp437ToUnicode(characters[row * 80 + column]), bytes);
            text.append(bytes, static_cast<size_t>(n));
        }
        text += "|\n";
    }
    for (int row = 0; row < 25; ++row) {
        text += "|";
        for (int column = 0; column < 80; ++column)
            text += letter(attributes[row * 80 + column]);
        text += "|\n";
    }
    return text;
}

// The dots of a test font's glyph for a character: distinct for every character and row, with
// both edge dots in use, so that a glyph taken from the wrong place shows.
inline uint8_t TestGlyphRow(int character, int row) {
    return static_cast<uint8_t>((character * 37 + row * 11 + 0x81) ^ (row << 4));
}

// A font whose glyphs lie in reverse code page order, found only through its Unicode table.
inline std::string ReversedTestFont(bool psf2) {
    std::string font;
    const auto little = [&](uint32_t value, int bytes) {
        for (int k = 0; k < bytes; ++k)
            font += static_cast<char>((value >> (8 * k)) & 0xFF);
    };
    if (psf2) {
        font = "\x72\xB5\x4A\x86";
        little(0, 4);   // version
        little(32, 4);  // header size
        little(1, 4);   // has a Unicode table
        little(256, 4); // glyphs
        little(16, 4);  // bytes a glyph
        little(16, 4);  // height
        little(8, 4);   // width
    } else {
        font = "\x36\x04";
        font += '\x02'; // has a Unicode table
        font += '\x10'; // 16 bytes a glyph
    }
    for (int glyph = 0; glyph < 256; ++glyph)
        for (int row = 0; row < 16; ++row)
            font += static_cast<char>(TestGlyphRow(255 - glyph, row));
    for (int glyph = 0; glyph < 256; ++glyph) {
        const uint16_t codePoint = Cp437ToUnicode(static_cast<uint8_t>(255 - glyph));
        if (psf2) {
            char bytes[4];
            font.append(bytes, static_cast<size_t>(EncodeUtf8(codePoint, bytes)));
            font += '\xFF';
        } else {
            little(codePoint, 2);
            little(0xFFFF, 2);
        }
    }
    return font;
}
