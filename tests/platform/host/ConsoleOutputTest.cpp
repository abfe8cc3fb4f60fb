#include "platform/host/ConsoleOutput.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct TextCase {
    std::vector<std::string> Writes; // one text, written in these pieces
    std::string Shown;               // what reaches the terminal, the end of the text included
};

std::string Printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "<%02X>", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string InstallerText(const std::vector<std::string>& writes) {
    InstallerTextState state;
    std::string out;
    for (const std::string& text : writes)
        out += InstallerTextForTerminal(state, text.data(), text.size());
    char end[4];
    out.append(end, EndInstallerText(state, end));
    return out;
}

std::string ChildText(const std::vector<std::string>& writes) {
    ChildTextState state;
    std::string out;
    for (const std::string& text : writes)
        out += VisibleChildText(state, text.data(), text.size());
    return out + EndVisibleChildText(state);
}

// The installer's texts are code page 437: they arrive as the screen's glyphs, control bytes
// included, and only its line ends stay line ends.
const TextCase InstallerTexts[] = {
    {{"Le jeu a \x82t\x82 install\x82.", "\r\n"}, "Le jeu a été installé.\n"},
    {{"\x1b]2;title\x07\x1b[2J\x1b[41m"}, "←]2;title•←[2J←[41m"},
    {{"\xc9\xcd\xbb \x7f|\t|\b", std::string("\0", 1)}, "╔═╗ ⌂|○|◘ "},
    {{"one\r\ntwo\n"}, "one\ntwo\n"},
    {{"over\rwrite"}, "over♪write"},
    {{"line\r", "\nnext\r", "x"}, "line\nnext♪x"},
    {{"no line end\r"}, "no line end♪"},
};

// A child's output is the host's UTF-8: what a terminal would act on shows as text.
const TextCase ChildTexts[] = {
    {{"plain\ttext\n"}, "plain\ttext\n"},
    {{"\x1b]2;title\x07\x1b[2J"}, "^[]2;title^G^[[2J"},
    {{"dos\r\nline\rover\r"}, "dos\nline^Mover^M"},
    {{"\x7f\x01"}, "^?^A"},
    {{"é ✓ \xf0\x9f\x8e\xae"}, "é ✓ \xf0\x9f\x8e\xae"},
    {{"\xc2\x9b"
      "2J"},
     "\\xC2\\x9B2J"}, // C1 control sequence introducer
    {{"\x9b"
      "2J"},
     "\\x9B2J"},                                               // the same as one byte
    {{"\xc0\x9b|\xe0\x80\x9b"}, "\\xC0\\x9B|\\xE0\\x80\\x9B"}, // overlong forms of it
    {{"\xed\xa0\x80|\xf4\x90\x80\x80"}, "\\xED\\xA0\\x80|\\xF4\\x90\\x80\\x80"},
    {{"\xc3", "\xa9t\xc3", "\xa9"}, "été"}, // a character cut between two reads
    {{"\xe2\x82"
      "A"},
     "\\xE2\\x82A"}, // a sequence cut short
    {{"end\xe2\x82"}, "end\\xE2\\x82"},
};

TEST(ConsoleOutput, InstallerTextsArriveAsTheScreensGlyphs) {
    for (const TextCase& c : InstallerTexts)
        EXPECT_EQ(Printable(InstallerText(c.Writes)), Printable(c.Shown)) << Printable(c.Writes[0]);
}

TEST(ConsoleOutput, ChildOutputShowsItsControlCharactersAsText) {
    for (const TextCase& c : ChildTexts)
        EXPECT_EQ(Printable(ChildText(c.Writes)), Printable(c.Shown)) << Printable(c.Writes[0]);
}

} // namespace
