/*
 * Turns the bytes of a PSF font into 256 bitmaps of 16 rows, ordered by code page 437 character.
 * LoadConsoleFont unpacks the file into memory and hands it to ParseConsoleFont, which works in
 * three passes: ReadLayout checks the header and finds the glyphs and the table, ReadTable maps
 * code points to glyph numbers, and a last loop copies one glyph for each character. ReadTable
 * relies on the offsets that ReadLayout has checked, so the order is fixed. A step that fails sets
 * the error text and returns false.
 */
#include "tools/screenshot/ConsoleFont.h"

#include "platform/common/Cp437.h"

#include <zlib.h>

#include <cstdio>
#include <map>

namespace {

constexpr uint8_t Psf1Magic[2] = {0x36, 0x04};
constexpr uint8_t Psf1Mode512 = 0x01;
constexpr uint8_t Psf1ModeHasTable = 0x02;
constexpr uint8_t Psf1ModeHasSequences = 0x04;
constexpr uint8_t Psf2Magic[4] = {0x72, 0xB5, 0x4A, 0x86};
constexpr uint32_t Psf2HasTable = 0x01;

// Builds the value from the highest byte down, so the bytes 00 01 00 00 give 256. The caller makes
// sure that four bytes exist at the offset.
uint32_t ReadLittle32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int k = 3; k >= 0; --k)
        value = (value << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(k)]);
    return value;
}

struct FontLayout {
    size_t GlyphsAt = 0;
    size_t GlyphCount = 0;
    size_t GlyphBytes = 0;
    size_t TableAt = 0;
    bool Psf2 = false;
};

// Brings both header forms to one FontLayout, so the size and bounds checks below are written
// once. Nothing past the header is read here.
bool ReadLayout(const std::string& bytes, FontLayout* layout, std::string* error) {
    const auto starts = [&](const uint8_t* magic, size_t length) {
        if (bytes.size() < length)
            return false;
        for (size_t k = 0; k < length; ++k)
            if (static_cast<uint8_t>(bytes[k]) != magic[k])
                return false;
        return true;
    };
    // A PSF1 header stores no width, so the 8 set here stands for that branch; the PSF2 branch
    // overwrites it.
    size_t height = 0, width = 8;
    bool hasTable = false;
    if (starts(Psf1Magic, 2) && bytes.size() >= 4) {
        const uint8_t mode = static_cast<uint8_t>(bytes[2]);
        layout->GlyphsAt = 4;
        layout->GlyphCount = mode & Psf1Mode512 ? 512 : 256;
        // With dots eight to a row, a PSF1 glyph has one byte per row, so this one header byte is
        // both the glyph size and the height.
        layout->GlyphBytes = static_cast<uint8_t>(bytes[3]);
        height = layout->GlyphBytes;
        hasTable = (mode & (Psf1ModeHasTable | Psf1ModeHasSequences)) != 0;
    } else if (starts(Psf2Magic, 4) && bytes.size() >= 32) {
        layout->Psf2 = true;
        layout->GlyphsAt = ReadLittle32(bytes, 8);
        hasTable = (ReadLittle32(bytes, 12) & Psf2HasTable) != 0;
        layout->GlyphCount = ReadLittle32(bytes, 16);
        layout->GlyphBytes = ReadLittle32(bytes, 20);
        height = ReadLittle32(bytes, 24);
        width = ReadLittle32(bytes, 28);
    } else {
        *error = "not a PSF console font";
        return false;
    }
    if (width != GlyphWidth || height != GlyphHeight) {
        *error =
            "the font is " + std::to_string(width) + "x" + std::to_string(height) + ", not 8x16";
        return false;
    }
    // A PSF2 header states glyph size and height separately, so a correct height does not yet
    // prove 16 bytes a glyph. The copy in ParseConsoleFont steps one byte per row and depends on
    // it.
    if (layout->GlyphBytes != GlyphHeight) {
        *error = "the font's glyphs are not 16 bytes each";
        return false;
    }
    if (!hasTable) {
        *error = "the font has no Unicode table";
        return false;
    }
    // For a PSF1 font of 256 glyphs this is 4 + 256 * 16 = 4100, which is also where its Unicode
    // table begins. Start and count are tested on their own too, which keeps the sum far from
    // wrapping where size_t has 32 bits.
    const size_t glyphsEnd = layout->GlyphsAt + layout->GlyphCount * layout->GlyphBytes;
    if (layout->GlyphsAt > bytes.size() || glyphsEnd > bytes.size() || layout->GlyphCount > 65536) {
        *error = "the font is cut short";
        return false;
    }
    layout->TableAt = glyphsEnd;
    return true;
}

// The first glyph that names a code point wins; sequences (combining forms) are skipped.
bool ReadTable(const std::string& bytes, const FontLayout& layout,
               std::map<uint32_t, size_t>* glyphOf, std::string* error) {
    size_t at = layout.TableAt;
    // The table holds one list per glyph in glyph order and stores no glyph numbers. The position
    // must therefore move past each list's end mark, even when nothing in the list is kept.
    for (size_t glyph = 0; glyph < layout.GlyphCount; ++glyph) {
        bool inSequence = false;
        for (;;) {
            if (layout.Psf2) {
                if (at >= bytes.size()) {
                    *error = "the font's Unicode table is cut short";
                    return false;
                }
                const uint8_t lead = static_cast<uint8_t>(bytes[at]);
                if (lead == 0xFF) {
                    ++at;
                    break;
                }
                if (lead == 0xFE) {
                    // The flag stays set until the glyph's end mark, so only code points listed
                    // before the first sequence are entered.
                    inSequence = true;
                    ++at;
                    continue;
                }
                const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
                if (at + length > bytes.size()) {
                    *error = "the font's Unicode table is cut short";
                    return false;
                }
                // The shift leaves the payload bits of a UTF-8 lead byte. For E2 96 88 the length
                // is 3, the mask 0x0F gives 2, and the two following bytes make it 0x96 and then
                // 0x2588.
                uint32_t codePoint = length == 1 ? lead : lead & (0x7Fu >> length);
                for (size_t k = 1; k < length; ++k)
                    codePoint = (codePoint << 6) | (static_cast<uint8_t>(bytes[at + k]) & 0x3Fu);
                at += length;
                if (!inSequence)
                    glyphOf->emplace(codePoint, glyph);
            } else {
                if (at + 2 > bytes.size()) {
                    *error = "the font's Unicode table is cut short";
                    return false;
                }
                // PSF1 stores 16-bit values, low byte first: 88 25 is U+2588. The end and sequence
                // marks are values of this same width, so they are compared after the pair is
                // joined.
                const uint32_t value = static_cast<uint8_t>(bytes[at]) |
                                       static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1]))
                                           << 8;
                at += 2;
                if (value == 0xFFFF)
                    break;
                if (value == 0xFFFE)
                    inSequence = true;
                else if (!inSequence)
                    glyphOf->emplace(value, glyph);
            }
        }
    }
    return true;
}

} // namespace

// Rows are filled as the characters are looked up, so a font refused for a missing glyph may leave
// the output partly written. Use it only after true is returned.
bool ParseConsoleFont(const std::string& bytes, ConsoleFont* font, std::string* error) {
    FontLayout layout;
    std::map<uint32_t, size_t> glyphOf;
    if (!ReadLayout(bytes, &layout, error) || !ReadTable(bytes, layout, &glyphOf, error))
        return false;
    for (int character = 0; character < 256; ++character) {
        const uint16_t codePoint = Cp437ToUnicode(static_cast<uint8_t>(character));
        const auto found = glyphOf.find(codePoint);
        if (found == glyphOf.end()) {
            char text[96];
            std::snprintf(text, sizeof text,
                          "the font has no glyph for U+%04X (code page 437 character %02X)",
                          codePoint, character);
            *error = text;
            return false;
        }
        // Glyph 219 of a PSF1 font starts at 4 + 219 * 16 = 3508. ReadLayout has checked that the
        // whole glyph block lies inside the bytes, so the copy needs no check of its own.
        const size_t at = layout.GlyphsAt + found->second * layout.GlyphBytes;
        for (int row = 0; row < GlyphHeight; ++row)
            font->Rows[character][row] = static_cast<uint8_t>(bytes[at + static_cast<size_t>(row)]);
    }
    return true;
}

bool LoadConsoleFont(const std::string& path, ConsoleFont* font, std::string* error) {
    // gzread passes an uncompressed file through as it is.
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = "cannot read " + path;
        return false;
    }
    std::string bytes;
    char buffer[16384];
    int got;
    while ((got = gzread(file, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<size_t>(got));
    // gzread returns 0 at the end and a negative number on an error. The result is kept so that
    // the file is closed on both paths before returning.
    const bool failed = got < 0;
    gzclose(file);
    if (failed) {
        *error = "cannot decompress " + path;
        return false;
    }
    if (!ParseConsoleFont(bytes, font, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}
