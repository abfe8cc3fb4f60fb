/*
 * Turns a text-mode screen into a readable text file and back, and lists where two screens differ.
 * Writing first gives each attribute in use a letter, and the legend carries that mapping, so the
 * reader depends on no built-in letters. Glyphs and attributes stand in separate blocks of rows,
 * so reading visits each cell twice. The comparison works on the cells in memory and shares the
 * letter, glyph and cursor helpers with the writer. Nothing is kept between calls except one
 * constant table.
 */
#include "tools/screenshot/ScreenFile.h"

#include "platform/common/Cp437.h"

#include <cstdio>
#include <map>
#include <sstream>

namespace {

// Printable characters first, so that a blank is a space rather than the NUL drawn the same.
int CharacterOf(uint32_t codePoint) {
    // Counting on to 0x11F and masking with 0xFF tries 0x20 to 0xFF first and 0x00 to 0x1F last:
    // 0x101 stands for character 0x01.
    for (int character = 0x20; character < 0x120; ++character)
        if (Cp437ToUnicode(static_cast<uint8_t>(character & 0xFF)) == codePoint)
            return character & 0xFF;
    return -1;
}

std::string LineError(int line, const std::string& what) {
    return "line " + std::to_string(line) + ": " + what;
}

// Fills the map from letter to attribute, so "N=1F" stores 0x1F under 'N'. A letter given twice
// keeps its last value, and items before a faulty one stay in the map.
bool ReadLegend(const std::string& line, std::map<char, uint8_t>* attributes, std::string* error) {
    if (line.rfind("legend", 0) != 0) {
        *error = LineError(2, "not the legend \"legend L=HH ...\"");
        return false;
    }
    std::istringstream items(line.substr(6));
    std::string item;
    while (items >> item) {
        // The extra %c catches a second character that is no hex digit: "N=1G" converts two fields
        // instead of one and is refused.
        unsigned value = 0;
        char rest = 0;
        if (item.size() != 4 || item[1] != '=' ||
            std::sscanf(item.c_str() + 2, "%2X%c", &value, &rest) != 1) {
            *error = LineError(2, "legend item \"" + item + "\" is not L=HH");
            return false;
        }
        (*attributes)[item[0]] = static_cast<uint8_t>(value);
    }
    return true;
}

const std::map<uint8_t, char>& FixedLetters() {
    static const std::map<uint8_t, char> letters = {
        {0x1F, 'N'}, {0x1E, 'T'}, {0x71, 'F'}, {0x4F, 'E'}, {0x07, 'P'}};
    return letters;
}

std::string Glyph(uint8_t character) {
    char bytes[4];
    const int n = EncodeUtf8(Cp437ToUnicode(character), bytes);
    return std::string(bytes, static_cast<size_t>(n));
}

// Adding 1 happens in int, so a column of 255 is written as 256 and comes back as 255 when the
// reader subtracts 1 and narrows to a byte.
std::string CursorLine(const VideoModel& video) {
    char line[64];
    std::snprintf(line, sizeof line, "cursor %d,%d shape %02X,%02X", video.CursorColumn + 1,
                  video.CursorRow + 1, video.CursorFirstLine, video.CursorLastLine);
    return line;
}

// Letters for the attributes of one screen: the five of the installer by role, others in
// the order they appear.
std::map<uint8_t, char> LettersFor(const VideoModel& video) {
    std::map<uint8_t, char> letters;
    char next = 'a';
    for (const VideoCell& cell : video.Cells) {
        if (letters.count(cell.Attribute))
            continue;
        auto fixed = FixedLetters().find(cell.Attribute);
        // The counter advances only when no fixed letter exists, so the first other attribute is
        // 'a' whatever fixed ones came before it.
        letters[cell.Attribute] = fixed != FixedLetters().end() ? fixed->second : next++;
    }
    return letters;
}

// Items come out in ascending order of attribute, the map's order, not in the order the screen
// uses them.
std::string LegendLine(const std::map<uint8_t, char>& letters) {
    std::string line = "legend";
    for (const auto& [attribute, letter] : letters) {
        char item[16];
        std::snprintf(item, sizeof item, " %c=%02X", letter, attribute);
        line += item;
    }
    return line;
}

} // namespace

// The model is reset before anything is parsed and filled as the lines are read, so after a
// failure it holds a partly read screen and must not be used.
bool ReadScreenFile(const std::string& text, VideoModel* video, std::string* error) {
    std::istringstream in(text);
    std::string line;
    ResetVideo(*video);
    int column = 0, row = 0;
    unsigned first = 0, last = 0;
    if (!std::getline(in, line) ||
        std::sscanf(line.c_str(), "cursor %d,%d shape %X,%X", &column, &row, &first, &last) != 4) {
        *error = LineError(1, "not \"cursor C,R shape FF,LL\"");
        return false;
    }
    // The file counts from 1; the BIOS keeps any byte, a parked cursor included.
    video->CursorColumn = static_cast<uint8_t>(column - 1);
    video->CursorRow = static_cast<uint8_t>(row - 1);
    video->CursorFirstLine = static_cast<uint8_t>(first);
    video->CursorLastLine = static_cast<uint8_t>(last);

    std::map<char, uint8_t> attributes;
    if (!std::getline(in, line)) {
        *error = LineError(2, "missing legend");
        return false;
    }
    if (!ReadLegend(line, &attributes, error))
        return false;

    for (int r = 0; r < 2 * VideoRows; ++r) {
        const int number = r + 3;
        if (!std::getline(in, line) || line.size() < 2 || line.front() != '|' ||
            line.back() != '|') {
            *error = LineError(number, "not a row framed by |");
            return false;
        }
        // Only the outermost bars are the frame; a '|' inside the row is an ordinary cell.
        const std::string body = line.substr(1, line.size() - 2);
        // Counts bytes while c counts cells: a box-drawing glyph takes three bytes of UTF-8 but
        // fills one column, so the line's length alone cannot tell whether the row is complete.
        size_t at = 0;
        for (int c = 0; c < VideoColumns; ++c) {
            if (at >= body.size()) {
                *error = LineError(number, "shorter than 80 cells");
                return false;
            }
            // The remainder brings an attribute row back to the cells of its glyph row: with 25
            // rows, r = 25 is row 0 again.
            VideoCell& cell = video->Cells[(r % VideoRows) * VideoColumns + c];
            if (r < VideoRows) {
                uint32_t codePoint = 0;
                if (!DecodeUtf8(body, &at, &codePoint)) {
                    *error = LineError(number, "not UTF-8");
                    return false;
                }
                const int character = CharacterOf(codePoint);
                if (character < 0) {
                    char what[64];
                    std::snprintf(what, sizeof what, "U+%04X is not a code page 437 glyph",
                                  codePoint);
                    *error = LineError(number, what);
                    return false;
                }
                cell.Character = static_cast<uint8_t>(character);
            } else {
                const auto found = attributes.find(body[at++]);
                if (found == attributes.end()) {
                    *error = LineError(number, std::string("letter ") + body[at - 1] +
                                                   " is not in the legend");
                    return false;
                }
                cell.Attribute = found->second;
            }
        }
        // All columns are filled by now, so bytes left over mean too many cells.
        if (at != body.size()) {
            *error = LineError(number, "longer than 80 cells");
            return false;
        }
    }
    return true;
}

std::string RenderScreen(const VideoModel& video) {
    // Covers every cell of this same screen, so the lookups with at() below cannot fail.
    const std::map<uint8_t, char> letters = LettersFor(video);
    std::ostringstream out;
    out << CursorLine(video) << "\n";
    out << LegendLine(letters) << "\n";
    for (int row = 0; row < VideoRows; ++row) {
        out << "|";
        for (int column = 0; column < VideoColumns; ++column)
            out << Glyph(video.Cells[row * VideoColumns + column].Character);
        out << "|\n";
    }
    for (int row = 0; row < VideoRows; ++row) {
        out << "|";
        for (int column = 0; column < VideoColumns; ++column)
            out << letters.at(video.Cells[row * VideoColumns + column].Attribute);
        out << "|\n";
    }
    return out.str();
}

std::string DescribeScreenDifference(const VideoModel& expected, const VideoModel& actual) {
    std::ostringstream out;
    // Comparing the formatted lines covers position and shape together.
    if (CursorLine(expected) != CursorLine(actual))
        out << "expected " << CursorLine(expected) << "\n  actual " << CursorLine(actual) << "\n";
    // One set of letters serves both screens, so a letter means the same attribute in either row.
    // New letters start past the number already given: with N, T and 'a' in use the next is 'd',
    // which cannot clash. An attribute found only in the actual screen gets such a letter even if
    // it has a fixed one, so read it by the legend printed at the end.
    const std::map<uint8_t, char> letters = [&] {
        std::map<uint8_t, char> merged = LettersFor(expected);
        char next = 'a' + static_cast<char>(merged.size());
        for (const VideoCell& cell : actual.Cells)
            if (!merged.count(cell.Attribute))
                merged[cell.Attribute] = next++;
        return merged;
    }();
    for (int row = 0; row < VideoRows; ++row) {
        std::string want, got, marks, wantAttr, gotAttr;
        bool glyphs = false, attrs = false;
        for (int column = 0; column < VideoColumns; ++column) {
            const VideoCell& e = expected.Cells[row * VideoColumns + column];
            const VideoCell& a = actual.Cells[row * VideoColumns + column];
            want += Glyph(e.Character);
            got += Glyph(a.Character);
            wantAttr += letters.at(e.Attribute);
            gotAttr += letters.at(a.Attribute);
            const bool differs = e.Character != a.Character || e.Attribute != a.Attribute;
            // One mark per cell, not per byte, since a glyph may take several bytes.
            marks += differs ? '^' : ' ';
            glyphs |= e.Character != a.Character;
            attrs |= e.Attribute != a.Attribute;
        }
        if (!glyphs && !attrs)
            continue;
        char label[16];
        std::snprintf(label, sizeof label, "row %2d", row + 1);
        out << label << " expected |" << want << "|\n";
        out << "          actual |" << got << "|\n";
        // Attribute rows appear only when an attribute differs; the glyph rows above are printed
        // in either case, to show where on the screen the row is.
        if (attrs) {
            out << "   attr expected |" << wantAttr << "|\n";
            out << "          actual |" << gotAttr << "|\n";
        }
        out << "                  " << marks << "\n";
    }
    // Output so far means a difference was found, in the cursor or a row. Without one the legend
    // is left out too, because callers take an empty result as equal.
    if (out.tellp() > 0) {
        out << LegendLine(letters) << "\n";
    }
    return out.str();
}
