#include "tests/support/Screens.h"

#include "platform/common/Cp437.h"
#include "platform/sim/SimMachine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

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
        letters[cell.Attribute] = fixed != FixedLetters().end() ? fixed->second : next++;
    }
    return letters;
}

std::string ScreenPath(const std::string& name) {
    return std::string(TEST_SOURCE_DIR) + "/screens/" + name + ".screen";
}

bool DecodeUtf8(const std::string& text, size_t* at, uint32_t* codePoint) {
    const unsigned char c = static_cast<unsigned char>(text[*at]);
    int length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 0;
    if (length == 0 || *at + length > text.size())
        return false;
    *codePoint = length == 1 ? c : c & (0x7F >> length);
    for (int k = 1; k < length; ++k)
        *codePoint = (*codePoint << 6) | (static_cast<unsigned char>(text[*at + k]) & 0x3F);
    *at += static_cast<size_t>(length);
    return true;
}

} // namespace

std::string RenderScreen(const VideoModel& video) {
    const std::map<uint8_t, char> letters = LettersFor(video);
    std::ostringstream out;
    out << CursorLine(video) << "\n";
    out << "legend";
    for (const auto& [attribute, letter] : letters) {
        char item[16];
        std::snprintf(item, sizeof item, " %c=%02X", letter, attribute);
        out << item;
    }
    out << "\n";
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

bool ParseScreen(const std::string& text, VideoModel* video, std::string* error) {
    std::istringstream in(text);
    std::string line;
    ResetVideo(*video);
    int column = 0, row = 0;
    unsigned first = 0, last = 0;
    if (!std::getline(in, line) ||
        std::sscanf(line.c_str(), "cursor %d,%d shape %X,%X", &column, &row, &first, &last) != 4) {
        *error = "the first line is not \"cursor C,R shape FF,LL\"";
        return false;
    }
    video->CursorColumn = static_cast<uint8_t>(column - 1);
    video->CursorRow = static_cast<uint8_t>(row - 1);
    video->CursorFirstLine = static_cast<uint8_t>(first);
    video->CursorLastLine = static_cast<uint8_t>(last);
    std::map<char, uint8_t> attributes;
    if (!std::getline(in, line) || line.rfind("legend", 0) != 0) {
        *error = "the second line is not the legend";
        return false;
    }
    std::istringstream legend(line.substr(6));
    std::string item;
    while (legend >> item) {
        unsigned value = 0;
        if (item.size() != 4 || item[1] != '=' ||
            std::sscanf(item.c_str() + 2, "%X", &value) != 1) {
            *error = "legend item \"" + item + "\" is not L=HH";
            return false;
        }
        attributes[item[0]] = static_cast<uint8_t>(value);
    }
    for (int r = 0; r < 2 * VideoRows; ++r) {
        if (!std::getline(in, line) || line.size() < 2 || line.front() != '|' ||
            line.back() != '|') {
            *error = "row " + std::to_string(r + 3) + " is not framed by |";
            return false;
        }
        const std::string body = line.substr(1, line.size() - 2);
        size_t at = 0;
        for (int c = 0; c < VideoColumns; ++c) {
            if (at >= body.size()) {
                *error = "row " + std::to_string(r + 3) + " is shorter than 80 cells";
                return false;
            }
            VideoCell& cell = video->Cells[(r % VideoRows) * VideoColumns + c];
            if (r < VideoRows) {
                uint32_t codePoint;
                if (!DecodeUtf8(body, &at, &codePoint)) {
                    *error = "row " + std::to_string(r + 3) + " is not UTF-8";
                    return false;
                }
                int mapped =
                    codePoint < 0x80 ? static_cast<int>(codePoint) : UnicodeToCp437(codePoint);
                for (int b = 0; b < 256 && mapped < 0; ++b) // control-code glyphs and 0x7F
                    if (Cp437ToUnicode(static_cast<uint8_t>(b)) == codePoint)
                        mapped = b;
                cell.Character = static_cast<uint8_t>(mapped < 0 ? '?' : mapped);
            } else {
                auto it = attributes.find(body[at++]);
                if (it == attributes.end()) {
                    *error = "row " + std::to_string(r + 3) + " uses a letter not in the legend";
                    return false;
                }
                cell.Attribute = it->second;
            }
        }
        if (at != body.size()) {
            *error = "row " + std::to_string(r + 3) + " is longer than 80 cells";
            return false;
        }
    }
    return true;
}

std::string DescribeScreenDifference(const VideoModel& expected, const VideoModel& actual) {
    std::ostringstream out;
    if (CursorLine(expected) != CursorLine(actual))
        out << "expected " << CursorLine(expected) << "\n  actual " << CursorLine(actual) << "\n";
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
        if (attrs) {
            out << "   attr expected |" << wantAttr << "|\n";
            out << "          actual |" << gotAttr << "|\n";
        }
        out << "                  " << marks << "\n";
    }
    if (out.tellp() > 0) {
        out << "legend";
        for (const auto& [attribute, letter] : letters) {
            char item[16];
            std::snprintf(item, sizeof item, " %c=%02X", letter, attribute);
            out << item;
        }
        out << "\n";
    }
    return out.str();
}

void ExpectScreen(const std::string& name) {
    const std::string path = ScreenPath(name);
    const std::string actual = RenderScreen(Sim.Video);
    const char* update = std::getenv("UPDATE_SCREENS");
    if (update != nullptr && *update != '\0' && *update != '0') {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "no golden screen " << path
                      << " (run with UPDATE_SCREENS=1 to write it); the screen is:\n"
                      << actual;
        return;
    }
    std::stringstream expectedText;
    expectedText << in.rdbuf();
    VideoModel expected;
    std::string error;
    if (!ParseScreen(expectedText.str(), &expected, &error)) {
        ADD_FAILURE() << path << ": " << error;
        return;
    }
    const std::string difference = DescribeScreenDifference(expected, Sim.Video);
    if (!difference.empty())
        ADD_FAILURE() << "screen differs from " << path << " (UPDATE_SCREENS=1 rewrites it):\n"
                      << difference;
}
