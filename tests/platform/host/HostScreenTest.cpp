#include "platform/host/HostScreen.h"

#include "platform/Platform.h"

#include <cstdlib>
#include <curses.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct StyleCase {
    // The low four bits are the foreground and bits 4 to 6 the background, so 0x1E is bright
    // yellow on blue. With 16 colours brightness is the colour plus 8; with 8 it is the base
    // colour with Bold set.
    uint8_t Attribute;
    int Colours;
    short Foreground, Background;
    bool Bold;
};

class CellStyles : public ::testing::TestWithParam<StyleCase> {};

// What a cell looks like is the pair's colours and the bold flag; the pair number is a detail.
TEST_P(CellStyles, ShowTheAttributesColours) {
    const StyleCase& c = GetParam();
    const int pairs = 256;
    const CellStyle style = StyleOfAttribute(c.Attribute, c.Colours, pairs);
    const ColourPair colours = ColoursOfPair(style.Pair, c.Colours, pairs);
    EXPECT_EQ(colours.Foreground, c.Foreground) << std::hex << int(c.Attribute);
    EXPECT_EQ(colours.Background, c.Background) << std::hex << int(c.Attribute);
    EXPECT_EQ(style.Bold, c.Bold) << std::hex << int(c.Attribute);
}

const StyleCase StyleCases[] = {
    {0x1F, 16, COLOR_WHITE + 8, COLOR_BLUE, false},
    {0x1E, 16, COLOR_YELLOW + 8, COLOR_BLUE, false},
    {0x71, 16, COLOR_BLUE, COLOR_WHITE, false},
    {0x4F, 16, COLOR_WHITE + 8, COLOR_RED, false},
    {0x07, 16, COLOR_WHITE, COLOR_BLACK, false},
    {0x36, 16, COLOR_YELLOW, COLOR_CYAN, false},
    {0x00, 16, COLOR_BLACK, COLOR_BLACK, false},
    {0x9F, 16, COLOR_WHITE + 8, COLOR_BLUE, false}, // the blink bit is not shown
    {0x1F, 8, COLOR_WHITE, COLOR_BLUE, true},
    {0x1E, 8, COLOR_YELLOW, COLOR_BLUE, true},
    {0x71, 8, COLOR_BLUE, COLOR_WHITE, false},
    {0x08, 8, COLOR_BLACK, COLOR_BLACK, true},
    {0x00, 8, COLOR_BLACK, COLOR_BLACK, false},
};

INSTANTIATE_TEST_SUITE_P(Attributes, CellStyles, ::testing::ValuesIn(StyleCases));

TEST(CellStyles, EveryAttributeHasAPairOfItsOwnColours) {
    for (int colours : {16, 8}) {
        const int needed = colours == 16 ? PairsFor16Colours : PairsFor8Colours;
        for (int attribute = 0; attribute < 128; ++attribute) {
            // Pair 0 is the terminal's default in curses, so the usable numbers run from 1 to
            // `needed`, which takes a table of needed + 1.
            const CellStyle style =
                StyleOfAttribute(static_cast<uint8_t>(attribute), colours, needed + 1);
            EXPECT_GT(style.Pair, 0) << attribute;
            EXPECT_LE(style.Pair, needed) << attribute;
        }
    }
}

// The program may end inside a file call (a critical error answered Abort, the keyboard gone at
// DOS's own question), where the main thread has let go of the screen's lock for the presenter:
// the way out takes it back before it hands the terminal back and lets it go. A lock let go that
// was not held is what ThreadSanitizer, under which ./run-tests runs these tests, reports.
TEST(ScreenOnATerminal, EndsFromInsideAFileCall) {
    int controller, terminal;
    ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(controller);
        dup2(terminal, STDOUT_FILENO);
        setenv("TERM", "xterm", 1);
        BiosSetVideoMode(3);
        BiosWriteCharAttr('x', 0x1F, 80);
        PresentScreenForFileCall();
        EndScreen();
        _exit(ScreenActive() ? 3 : 0);
    }
    close(terminal);
    // What the screen writes is read, so that the child never waits on a full terminal.
    char bytes[4096];
    for (;;) {
        pollfd output{controller, POLLIN, 0};
        if (poll(&output, 1, 10000) <= 0 || read(controller, bytes, sizeof bytes) <= 0)
            break;
    }
    close(controller);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
