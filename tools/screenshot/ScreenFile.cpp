/*
 * Turns the text of a golden screen into cells and a cursor in one forward pass over its lines.
 * The cursor line comes first, then the legend, whose map of letters must be complete before the
 * attribute rows are read. The same cells are visited twice: the glyph rows set their characters
 * and the rows after them set their attributes. The first mismatch stops the reading with a
 * numbered message, and the video then keeps whatever was filled before it.
 */
#include "tools/screenshot/ScreenFile.h"

#include "platform/common/Cp437.h"

#include <cstdio>
#include <map>
#include <sstream>

namespace {

// Printable characters first, so that a blank is a space rather than the NUL drawn the same.
int CharacterOf(uint32_t codePoint) {
    // The index runs past 0xFF and is masked, so 0x100 to 0x11F try characters 0x00 to 0x1F after
    // all the others.
    for (int character = 0x20; character < 0x120; ++character)
        if (Cp437ToUnicode(static_cast<uint8_t>(character & 0xFF)) == codePoint)
            return character & 0xFF;
    return -1;
}

std::string LineError(int line, const std::string& what) {
    return "line " + std::to_string(line) + ": " + what;
}

bool ReadLegend(const std::string& line, std::map<char, uint8_t>* attributes, std::string* error) {
    if (line.rfind("legend", 0) != 0) {
        *error = LineError(2, "not the legend \"legend L=HH ...\"");
        return false;
    }
    std::istringstream items(line.substr(6));
    std::string item;
    while (items >> item) {
        unsigned value = 0;
        char rest = 0;
        // The %c catches a second digit that is not hexadecimal: "A=1F" converts one value and
        // passes, while "A=1G" converts 1 and then G, which makes two and is refused.
        if (item.size() != 4 || item[1] != '=' ||
            std::sscanf(item.c_str() + 2, "%2X%c", &value, &rest) != 1) {
            *error = LineError(2, "legend item \"" + item + "\" is not L=HH");
            return false;
        }
        (*attributes)[item[0]] = static_cast<uint8_t>(value);
    }
    return true;
}

} // namespace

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
        // The length test keeps a single | from serving as both ends of the frame.
        if (!std::getline(in, line) || line.size() < 2 || line.front() != '|' ||
            line.back() != '|') {
            *error = LineError(number, "not a row framed by |");
            return false;
        }
        const std::string body = line.substr(1, line.size() - 2);
        size_t at = 0;
        for (int c = 0; c < VideoColumns; ++c) {
            if (at >= body.size()) {
                *error = LineError(number, "shorter than 80 cells");
                return false;
            }
            // The remainder brings an attribute row back to the cells of its glyph row.
            VideoCell& cell = video->Cells[(r % VideoRows) * VideoColumns + c];
            if (r < VideoRows) {
                uint32_t codePoint = 0;
                // A glyph may take several bytes, so the decoder moves the position; an attribute
                // letter below is one byte.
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
        // Bytes left over after the last column mean that the row has too many cells.
        if (at != body.size()) {
            *error = LineError(number, "longer than 80 cells");
            return false;
        }
    }
    return true;
}
