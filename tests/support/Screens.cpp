/*
 * Turns a screen model into text and compares the simulated screen with a stored one. ExpectScreen
 * renders Sim.Video and, depending on UPDATE_SCREENS, either writes that text to the golden file
 * or parses the file back into a model. The comparison then runs cell by cell between the two
 * models, so the letters chosen for the text do not decide the result. The rendering and the
 * report of differences both build on LettersFor, which gives each attribute its letter.
 */
#include "tests/support/Screens.h"

#include "platform/common/Cp437.h"
#include "platform/sim/SimMachine.h"
#include "tools/screenshot/ScreenFile.h"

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

// A glyph can take several bytes in UTF-8, so its length comes from EncodeUtf8. A row of 80 cells
// may therefore be longer than 80 bytes.
std::string Glyph(uint8_t character) {
    char bytes[4];
    const int n = EncodeUtf8(Cp437ToUnicode(character), bytes);
    return std::string(bytes, static_cast<size_t>(n));
}

// Column and row are written from 1: the top left cell gives "cursor 1,1".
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
        // next moves on only for an attribute without a fixed letter. Cells that bring 1F, 30, 1E
        // and 31 in that order get N, a, T and b.
        letters[cell.Attribute] = fixed != FixedLetters().end() ? fixed->second : next++;
    }
    return letters;
}

// The map is ordered by attribute value, not by first appearance: 1F and 07 give "legend P=07
// N=1F".
std::string LegendLine(const std::map<uint8_t, char>& letters) {
    std::string line = "legend";
    for (const auto& [attribute, letter] : letters) {
        char item[16];
        std::snprintf(item, sizeof item, " %c=%02X", letter, attribute);
        line += item;
    }
    return line;
}

std::string ScreenPath(const std::string& name) {
    return std::string(TEST_SOURCE_DIR) + "/screens/" + name + ".screen";
}

} // namespace

std::string RenderScreen(const VideoModel& video) {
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

bool ParseScreen(const std::string& text, VideoModel* video, std::string* error) {
    // The reset comes first so that nothing the caller left in the model can pass for content of
    // the file.
    ResetVideo(*video);
    return ReadScreenFile(text, video, error);
}

std::string DescribeScreenDifference(const VideoModel& expected, const VideoModel& actual) {
    std::ostringstream out;
    if (CursorLine(expected) != CursorLine(actual))
        out << "expected " << CursorLine(expected) << "\n  actual " << CursorLine(actual) << "\n";
    const std::map<uint8_t, char> letters = [&] {
        std::map<uint8_t, char> merged = LettersFor(expected);
        // The expected screen has used at most merged.size() small letters, so counting on from
        // there cannot repeat one. With N, T and a taken, the next is d.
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
            // One mark per cell, so the carets line up with the glyphs of the two rows above them.
            // A cell is marked for its attribute alone, too.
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
    // Nothing written means equal screens. The text then stays empty, which ExpectScreen takes as
    // success, so the legend may only follow a difference.
    if (out.tellp() > 0) {
        out << LegendLine(letters) << "\n";
    }
    return out.str();
}

void ExpectScreen(const std::string& name) {
    const std::string path = ScreenPath(name);
    const std::string actual = RenderScreen(Sim.Video);
    const char* update = std::getenv("UPDATE_SCREENS");
    // Unset, empty or starting with '0' means compare; anything else rewrites the file and returns
    // without a comparison.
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
