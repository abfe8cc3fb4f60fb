/*
 * Drives the text-mode writing routines on a simulated 80 by 25 screen and reads the result back
 * from it. A typical test sets an attribute and a cursor position, calls one routine, then
 * compares characters, attributes and the cursor with what they should be. The installer's state
 * and the machine are fresh for each test, so none depends on what another wrote. Columns and rows
 * count from 1, while offsets into a row's text count from 0.
 */
#include "screen/Write.h"
#include "screen/Console.h"
#include "screen/Keyboard.h"
#include "tests/support/InstallerTest.h"

namespace {

struct CentreCase {
    size_t Length;
    int16_t Room;    // the columns centred on the screen the text may take
    // For the cases listed, it is 41 - (Shown + 1) / 2 in whole numbers: 3 characters start at 39
    // and 70 at 6, so an odd text leans one column to the left.
    int FirstColumn; // where the text starts
    int Shown;       // how many of its characters the row shows
};

class Centring : public InstallerTest, public ::testing::WithParamInterface<CentreCase> {};

// A text within its room starts where the rule gives; a longer one starts at the room's left
// and is cut at its right, never running over a frame or onto the next row.
TEST_P(Centring, StartsWhereTheRuleGivesAndStaysInItsRoom) {
    const CentreCase& c = GetParam();
    std::string text;
    // The letters run on through the alphabet, so a text shifted by a column or cut at the wrong
    // end shows up as a mismatch.
    for (size_t i = 0; i < c.Length; ++i)
        text += static_cast<char>('a' + i % 26);
    SetAttribute(AttrNormal);
    // Column 7 must have no effect on where the text starts; only row 12 is kept.
    MoveCursor(7, 12);
    if (c.Room == ScreenColumns)
        WriteCentred(text.c_str());
    else
        WriteCentredIn(text.c_str(), c.Room);
    for (int column = 1; column <= 80; ++column) {
        // The range is half open, so with Shown at 0 no column is inside and the whole row must be
        // blank.
        const bool inside = column >= c.FirstColumn && column < c.FirstColumn + c.Shown;
        EXPECT_EQ(SimCharAt(column, 12),
                  inside ? static_cast<uint8_t>(text[column - c.FirstColumn]) : ' ')
            << "column " << column;
    }
    EXPECT_EQ(SimRowText(13), std::string(80, ' ')) << "nothing goes on to the next row";
    // A row filled to its end leaves the cursor at column 81, not at column 1 of the next row.
    EXPECT_EQ(CursorColumn(), c.FirstColumn + c.Shown);
}

INSTANTIATE_TEST_SUITE_P(Lengths, Centring,
                         ::testing::Values(CentreCase{0, 80, 41, 0}, CentreCase{1, 80, 40, 1},
                                           CentreCase{2, 80, 40, 2}, CentreCase{3, 80, 39, 3},
                                           CentreCase{79, 80, 1, 79}, CentreCase{80, 80, 1, 80},
                                           CentreCase{81, 80, 1, 80}, CentreCase{199, 80, 1, 80},
                                           // The inside of the 74-wide boxes, columns 5 to 76.
                                           CentreCase{70, BoxInside, 6, 70},
                                           CentreCase{72, BoxInside, 5, 72},
                                           CentreCase{73, BoxInside, 5, 72},
                                           CentreCase{199, BoxInside, 5, 72},
                                           // The options frame's title, columns 17 to 64.
                                           CentreCase{49, 48, 17, 48}));

TEST_F(InstallerTest, WriteStringInStopsAtItsRoom) {
    SetAttribute(AttrNormal);
    MoveCursor(20, 11);
    // The text has 34 characters and the room is 24, so columns 20 to 43 are filled and the cursor
    // stops at 44. The 25 characters compared take in column 44, which must still be blank.
    WriteStringIn("Install from drive, at some length:", AttrNormal, 24);
    EXPECT_EQ(SimRowText(11).substr(19, 25), "Install from drive, at s ");
    EXPECT_EQ(CursorColumn(), 44);
    MoveCursor(20, 12);
    WriteStringIn("short", AttrNormal, 24);
    EXPECT_EQ(CursorColumn(), 25);
    // A null text writes nothing and leaves the cursor where the last write put it.
    WriteStringIn(nullptr, AttrNormal, 24);
    EXPECT_EQ(CursorColumn(), 25);
}

TEST_F(InstallerTest, MoveCursorRefusesPositionsOffTheScreen) {
    MoveCursor(10, 10);
    // Each pair breaks a limit of 1 to 80 or 1 to 25, and the cursor must stay at 10, 10 rather
    // than be clamped to the edge. Column 81 can be reached by writing, but not by a move.
    for (auto [column, row] :
         {std::pair{81, 5}, std::pair{1, 26}, std::pair{0, 1}, std::pair{1, 0}, std::pair{-3, 4}}) {
        MoveCursor(static_cast<int16_t>(column), static_cast<int16_t>(row));
        EXPECT_EQ(CursorColumn(), 10);
        EXPECT_EQ(CursorRow(), 10);
    }
}

TEST_F(InstallerTest, WritesPastColumn80GoOnInReadingOrderAndVanishPastTheEnd) {
    MoveCursor(80, 5);
    WriteCell('a', AttrNormal);
    EXPECT_EQ(CursorColumn(), 81);
    EXPECT_EQ(CursorRow(), 5);
    WriteCell('b', AttrNormal);
    EXPECT_EQ(SimCharAt(1, 6), 'b') << "column 81 is column 1 of the next row";

    MoveCursor(79, 25);
    // Two of the five cells fit on the last row; the other three fall past the end of the screen.
    WriteCells('c', AttrNormal, 5);
    EXPECT_EQ(SimCharAt(79, 25), 'c');
    EXPECT_EQ(SimCharAt(80, 25), 'c');
    MoveCursor(1, 25);
    for (int dot = 0; dot < 300; ++dot) // the progress dots of a very long member
        WriteCell('.', AttrNormal);
    EXPECT_EQ(SimRowText(25), std::string(80, '.'));
    // A blank here shows that the surplus dots did not come back on the row above.
    EXPECT_EQ(SimCharAt(1, 24), ' ');
    // From column 1, 300 steps wrap once: 300 % 256 is 44, which gives column 45.
    EXPECT_EQ(CursorColumn(), (300 % 256) + 1) << "the column counts on as an 8-bit value";
}

TEST_F(InstallerTest, WriteStringShowsControlBytesAsGlyphs) {
    MoveCursor(1, 3);
    WriteString("a\r\nb\a", AttrTitle);
    // Carriage return, line feed and bell each take a cell like a letter, so the five bytes fill
    // five columns and the cursor stays on row 3.
    EXPECT_EQ(SimRowText(3).substr(0, 5), std::string("a\r\nb\a"));
    EXPECT_EQ(SimAttrAt(2, 3), AttrTitle);
    EXPECT_EQ(CursorRow(), 3);
}

TEST_F(InstallerTest, ClearRowAfterInitConsoleUsesTheStartupAttribute) {
    // The prompt the user left: a blinking cell under the cursor; the blink bit is dropped.
    BiosWriteCharAttr('x', 0x9A, 1);
    // The attribute is recorded while the user's cell is still on the screen, before the text mode
    // is set.
    RecordStartupAttribute();
    SetTextMode();
    SetAttribute(AttrTitle);
    InitConsole();
    ClearRow(25);
    // 0x9A without its top bit is 0x1A. The row must take that, although AttrTitle is the current
    // attribute.
    for (int column = 1; column <= 80; ++column)
        ASSERT_EQ(SimAttrAt(column, 25), 0x1A);
    EXPECT_EQ(Console.CurrentAttribute, AttrTitle) << "InitConsole leaves the current attribute";
    // Once an attribute is set after InitConsole, ClearRow uses that one instead of the startup
    // attribute.
    SetAttribute(AttrNormal);
    ClearRow(24);
    EXPECT_EQ(SimAttrAt(40, 24), AttrNormal);
}

TEST_F(InstallerTest, ShowStatusLeavesItsAttributeCurrent) {
    ShowStatus("careful", AttrError);
    EXPECT_EQ(Console.CurrentAttribute, AttrError);
    // Seven characters centred start at column 37, which is offset 36 in the row's text.
    EXPECT_EQ(SimRowText(25).substr(36, 7), "careful");
    EXPECT_EQ(SimAttrAt(1, 25), AttrError);
}

TEST_F(InstallerTest, FillBackgroundShadesEveryCell) {
    SetAttribute(AttrNormal);
    MoveCursor(40, 12);
    FillBackground();
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            // ASSERT ends the test at the first wrong cell, where EXPECT could report up to 2000
            // of them.
            ASSERT_EQ(SimCharAt(column, row), GlyphShade);
            ASSERT_EQ(SimAttrAt(column, row), AttrNormal);
        }
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 1);
}

TEST_F(InstallerTest, ClearScreenBlanksInTheClearingAttributeAndHomesTheCursor) {
    SetAttribute(AttrNormal);
    // The screen is filled first, so that blanks found later can only come from ClearScreen.
    FillBackground();
    SetAttribute(AttrPlain);
    MoveCursor(30, 20);
    ClearScreen();
    EXPECT_EQ(SimRowText(13), std::string(80, ' '));
    EXPECT_EQ(SimAttrAt(80, 25), AttrPlain);
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 1);
}

TEST_F(InstallerTest, AParkedCursorHidesWhatWriteCentredWrites) {
    ParkCursor();
    EXPECT_EQ(CursorRow(), 26);
    EXPECT_EQ(CursorColumn(), 1);
    // Centring changes the column but keeps the row, so the text goes to row 26, below the visible
    // screen.
    WriteCentred("invisible");
    for (int row = 1; row <= 25; ++row)
        EXPECT_EQ(SimRowText(row), std::string(80, ' '));
}

} // namespace
