/*
 * Checks the zoom animation and the box drawing by reading the finished screen back from the
 * simulated machine. The zoom cases hook the simulated tick counter, so a picture of the screen
 * can be taken while ZoomBox is still running, and the frame is then measured from its corner
 * glyphs. Two further tests steer the tick count itself to pin how a step ends. The remaining
 * tests draw over a filled background or a blank screen and compare glyphs, shadow attributes and
 * the final cursor position.
 */
#include "screen/Box.h"
#include "base/Catalogue.h"
#include "screen/Console.h"
#include "screen/Write.h"
#include "tests/support/InstallerTest.h"
#include "tests/support/Screens.h"

#include <vector>

namespace {

// A box without a left column: boxes are centred, so the width fixes it. Width 74 leaves 6 free
// columns, 3 on each side, and the box spans columns 4 to 77.
struct Rect {
    int Top, Width, Height;
    bool operator==(const Rect&) const = default;
};

// GoogleTest prints a Rect through this operator when a comparison fails, also for each element of
// a vector of them.
std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << "(" << r.Top << ", " << r.Width << ", " << r.Height << ")";
}

// Steps holds the boxes expected before the final one, in drawing order; Box itself is not
// repeated there. FirstColumn and LastColumn are 1-based and inclusive.
struct ZoomCase {
    const char* Name;
    Rect Box;
    std::vector<Rect> Steps;
    int FirstColumn, LastColumn;
};

// GoogleTest finds this overload by argument lookup and shows the case name in messages instead of
// a dump of the bytes.
void PrintTo(const ZoomCase& c, std::ostream* out) {
    *out << c.Name;
}

// The box a zoom step drew, found from the frame glyphs it left on a blank screen: its top
// row and width from the bottom-left corner's row upwards.
Rect BoxOnScreen() {
    // Screen positions start at 1, so 0 can stand for "not found".
    int top = 0, bottom = 0, left = 0, right = 0;
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            const uint8_t c = SimCharAt(column, row);
            // Rows are scanned from the top, so a bottom-left corner met while top is still 0 has
            // no top border above it: that is the box of height 1. In a taller box top is already
            // set by then and the corner is passed over.
            if (c == GlyphTopLeft || (c == GlyphBottomLeft && top == 0)) {
                if (top == 0)
                    top = row;
                left = column;
            }
            if (c == GlyphBottomRight) {
                bottom = row;
                right = column;
            }
        }
    if (top == 0 || bottom == 0)
        return Rect{0, 0, 0};
    // A box of height 1 is its bottom border alone.
    const bool single = SimCharAt(left, top) == GlyphBottomLeft;
    // Both edges belong to the box, hence the + 1: corners in columns 4 and 77 give a width of 74.
    return Rect{top, right - left + 1, single ? 1 : bottom - top + 1};
}

class ZoomSteps : public InstallerTest, public ::testing::WithParamInterface<ZoomCase> {};

// A step reads the tick count once to note the start and, with the clock moving on at each read,
// once more to see it changed. The even reads therefore fall while that step's box is showing.
TEST_P(ZoomSteps, GrowFromTheMiddleOneTickEach) {
    const ZoomCase& c = GetParam();
    std::vector<Rect> steps;
    int reads = 0;
    // The second read of each step is its wait: the box of that step is on the screen then.
    Sim.OnTickRead = [&] {
        if (++reads % 2 == 0) {
            steps.push_back(BoxOnScreen());
            // BoxOnScreen needs a blank screen around a single box. Wiping after each picture
            // keeps the next step, and the final box checked after ZoomBox returns, free of older
            // corners.
            ResetVideo(Sim.Video);
        }
    };
    SetAttribute(AttrNormal);
    ZoomBox(static_cast<int16_t>(c.Box.Top), static_cast<int16_t>(c.Box.Width),
            static_cast<int16_t>(c.Box.Height), nullptr);
    EXPECT_EQ(steps, c.Steps);
    EXPECT_EQ(Sim.TickReads, 2 * static_cast<int>(c.Steps.size())) << "one tick wait per step";
    EXPECT_EQ(BoxOnScreen(), c.Box);
    // BoxOnScreen yields a width but no position, so the centring is checked separately through
    // the two corner columns.
    EXPECT_EQ(SimCharAt(c.FirstColumn, c.Box.Top), GlyphTopLeft);
    EXPECT_EQ(SimCharAt(c.LastColumn, c.Box.Top + c.Box.Height - 1), GlyphBottomRight);
    // SetAttribute sets both attributes, and ZoomBox has to leave both as it found them.
    EXPECT_EQ(Console.CurrentAttribute, AttrNormal);
    EXPECT_EQ(Console.ClearingAttribute, AttrNormal);
}

// A box has (height - 1) / 2 steps, rounded down, and each step moves the top up by 1 and adds 2
// to width and height. For height 9 that is 4 steps: the first has top 7 + 4 = 11, width 74 - 8 =
// 66 and height 9 - 8 = 1. An even height starts from 2 rows instead of 1, and height 2 has no
// steps at all.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, ZoomSteps,
    ::testing::Values(
        ZoomCase{"TitleBanner", {1, 74, 3}, {{2, 72, 1}}, 4, 77},
        ZoomCase{
            "WelcomeBox", {7, 74, 9}, {{11, 66, 1}, {10, 68, 3}, {9, 70, 5}, {8, 72, 7}}, 4, 77},
        ZoomCase{"InstallTypeBox",
                 {7, 74, 11},
                 {{12, 64, 1}, {11, 66, 3}, {10, 68, 5}, {9, 70, 7}, {8, 72, 9}},
                 4,
                 77},
        ZoomCase{"OptionsFrame",
                 {7, 50, 14},
                 {{13, 38, 2}, {12, 40, 4}, {11, 42, 6}, {10, 44, 8}, {9, 46, 10}, {8, 48, 12}},
                 16,
                 65},
        ZoomCase{"NarrowHasNoSteps", {10, 40, 2}, {}, 21, 60}),
    [](const auto& p) { return std::string(p.param.Name); });

// Height 3 gives a single step. Its second read returns a smaller count than the first, so the
// wait must end on any change; waiting for a greater count would read on.
TEST_F(InstallerTest, ZoomStepEndsWhenTheTickCountRestartsAtMidnight) {
    Sim.Ticks = 0x1800AF; // the last tick of the day
    ZoomBox(1, 74, 3, nullptr);
    EXPECT_EQ(Sim.TickReads, 2);
}

TEST_F(InstallerTest, ZoomStepWaitsForTheNextTick) {
    Sim.TicksPerRead = 0; // the clock stands still for a while
    int reads = 0;
    Sim.OnTickRead = [&] {
        // Read 5 still returns the old count; read 6 is the first to differ and ends the wait.
        if (++reads == 5)
            Sim.TicksPerRead = 1;
    };
    ZoomBox(1, 74, 3, nullptr);
    EXPECT_EQ(Sim.TickReads, 6) << "the wait reads the count again and again until it moves";
}

class Frames : public InstallerTest {
  protected:
    // The order matters: the catalogue must be in place before a test calls GetMessage, and
    // FillBackground paints with the attribute set just before it.
    void SetUp() override {
        InstallerTest::SetUp();
        UseEnglishCatalogue();
        SetTextMode();
        InitConsole();
        SetAttribute(AttrNormal);
        FillBackground();
    }
};

TEST_F(Frames, TitleBannerIsThreeRowsWithTitleAndShadow) {
    SetAttribute(AttrTitle);
    ZoomBox(1, 74, 3, GetMessage(MessageTitle));
    ExpectScreen("screen/title-banner");
    // The shadow changes the attribute and keeps the character, so the background glyph still
    // shows through it.
    EXPECT_EQ(SimCharAt(5, 4), GlyphShade);
    EXPECT_EQ(SimAttrAt(5, 4), AttrPlain);
    EXPECT_EQ(SimAttrAt(78, 4), AttrPlain);
    EXPECT_EQ(SimAttrAt(78, 2), AttrPlain);
    EXPECT_EQ(SimAttrAt(4, 4), AttrNormal) << "the shadow starts one column right of the box";
}

TEST_F(Frames, OptionsFrameHasTitleSeparatorAndBlankRows) {
    ZoomBox(7, 50, 14, GetMessage(MessageOptionsTitle));
    ExpectScreen("screen/options-frame");
    // The box covers rows 7 to 20 (7 + 14 - 1), with the separator two rows below the top border.
    EXPECT_EQ(SimCharAt(16, 9), GlyphTeeRight);
    EXPECT_EQ(SimCharAt(65, 9), GlyphTeeLeft);
    EXPECT_EQ(SimCharAt(16, 20), GlyphBottomLeft);
    EXPECT_EQ(SimAttrAt(66, 8), AttrPlain);
    EXPECT_EQ(SimAttrAt(17, 21), AttrPlain);
    EXPECT_EQ(SimAttrAt(66, 21), AttrPlain);
    EXPECT_EQ(Sim.Video.CursorFirstLine, 0xFF) << "drawing a box hides the cursor";
}

// A title needs a row between the borders, so a titled box of height 2 comes out with 3 rows, the
// same as height 3. The blank expected under each box proves that it ends there.
TEST_F(InstallerTest, ShortBoxesKeepTheirDocumentedShape) {
    struct Case {
        int Height;
        const char* Title;
        std::vector<std::pair<int, uint8_t>> LeftColumn; // row and glyph at the box's left
    };
    const std::vector<Case> cases = {
        {1, nullptr, {{10, GlyphBottomLeft}, {11, ' '}}},
        {2, nullptr, {{10, GlyphTopLeft}, {11, GlyphBottomLeft}, {12, ' '}}},
        {3, "T", {{10, GlyphTopLeft}, {11, GlyphVertical}, {12, GlyphBottomLeft}, {13, ' '}}},
        {2, "T", {{10, GlyphTopLeft}, {11, GlyphVertical}, {12, GlyphBottomLeft}, {13, ' '}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "height " << c.Height << (c.Title ? " titled" : ""));
        ResetVideo(Sim.Video);
        DrawBox(10, 20, static_cast<int16_t>(c.Height), c.Title);
        // Width 20 leaves 60 free columns, 30 on each side, so the left border is in column 31.
        for (auto [row, glyph] : c.LeftColumn)
            EXPECT_EQ(SimCharAt(31, row), glyph) << "row " << row;
        EXPECT_EQ(CursorColumn(), 31);
        EXPECT_EQ(CursorRow(), 10) << "the cursor is left on the top-left corner";
    }
}

} // namespace
