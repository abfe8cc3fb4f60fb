/*
 * Types keys into EditDestinationPath and checks the text on the screen, the cursor and the path
 * in InstallState. The parameterised test plays each case twice from the same initial path: first
 * up to the wait for a further key, where nothing may be stored yet, then with the key that leaves
 * the field, which stores the text. That split shows what the limits let through apart from what
 * Enter trims. The last test paints the path line without the editor.
 */
#include "form/PathEditor.h"

#include "tests/form/FormTest.h"

#include <cstdio>
#include <cstring>

namespace {

struct PathCase {
    const char* Name;
    const char* Initial; // InstallPath when the field gets the focus
    KeyScript Keys;      // typed while the field has the focus
    const char* Shown;   // the text in the field afterwards
    uint16_t Ending;     // the key that leaves the field
    FieldResult Result;
    const char* Stored; // InstallPath afterwards
};

class PathEditorCases : public FormTest, public ::testing::WithParamInterface<PathCase> {
  protected:
    void SetUp() override {
        FormTest::SetUp();
        OneFloppyMachine();
        PrepareForm();
        InstallState.VolumeIndex = 0x5A; // the field after InstallPath
    }
    // Both passes of a case start here, so the second does not depend on what the first left;
    // snprintf cuts and terminates the text within the array.
    void Reset(const char* path) {
        std::snprintf(InstallState.InstallPath, sizeof InstallState.InstallPath, "%s", path);
    }
};

// The text must have at most 40 characters: the subtraction is unsigned and would wrap to a huge
// count beyond that.
std::string Padded(const std::string& text) {
    return text + std::string(40 - text.size(), ' ');
}

const KeyScript Esc{KeyEsc};
const KeyScript Backspace{KeyBackspace};

TEST_P(PathEditorCases, ShapesThePathKeyByKey) {
    const PathCase& c = GetParam();
    const std::string shown = c.Shown;

    Reset(c.Initial);
    Press(c.Keys);
    ASSERT_TRUE(RunToKeyWait(EditDestinationPath));
    EXPECT_EQ(Cells(16, 23, 62), Padded(shown));
    EXPECT_TRUE(AllAttributes(16, 23, 62, AttrField));
    EXPECT_EQ(Cells(16, 20, 22), "C:\\");
    EXPECT_TRUE(AllAttributes(16, 20, 22, AttrNormal));
    // The cursor stands behind the last character: column 23 for an empty field, 31 for QUARN\TQ
    // and 63 for a full one.
    EXPECT_EQ(CursorColumnNow(), 23 + static_cast<int>(shown.size()));
    EXPECT_EQ(CursorRowNow(), 16);
    EXPECT_EQ(Sim.Video.CursorFirstLine, CursorNormal.FirstLine);
    EXPECT_EQ(StatusText(), Message(MessagePathHelp));
    EXPECT_STREQ(InstallState.InstallPath, c.Initial) << "stored before the field was left";

    // The same keys again, now with the key that leaves the field.
    Reset(c.Initial);
    Press(c.Keys + KeyScript{c.Ending});
    EXPECT_EQ(RunToReturn(EditDestinationPath), c.Result);
    EXPECT_STREQ(InstallState.InstallPath, c.Stored);
    EXPECT_EQ(InstallState.VolumeIndex, 0x5A);
    // Characters trimmed by Enter must be gone from the screen too, not just from the stored path.
    EXPECT_EQ(Cells(16, 23, 62), Padded(c.Stored));
    EXPECT_TRUE(AllAttributes(16, 23, 62, AttrField));
    EXPECT_TRUE(RowBlank(StatusRow));
    // Only Enter hides the cursor again.
    EXPECT_EQ(Sim.Video.CursorFirstLine,
              c.Ending == KeyEnter ? CursorHidden.FirstLine : CursorNormal.FirstLine);
    EXPECT_EQ(CurrentAttribute(), AttrNormal);
    // A key the path refuses is dropped in silence, unlike a refused drive letter, which beeps.
    EXPECT_EQ(Sim.Beeps, 0);
}

// Four times eight letters and a backslash, then four letters: 4 * 9 + 4 = 40. The last component
// is short of eight, so it is the total length that refuses the E typed next. The string lives at
// namespace scope because the cases keep its c_str() pointer.
const std::string FortyCharacters = "ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCD";

// The results fit a count per component that stops a name at 8 and an extension at 12, and that a
// dot sets to 9. In BackspacesKeepCountingTheName, "AB." gives 9, three Backspaces give 6, C and D
// bring it to 8 and E is refused. In BackspaceOverTheDotLeavesTheNameFull one Backspace gives 8,
// so C is refused but the dot and X pass. Erasing a backslash counts the component before it anew:
// QUARN is 5 and takes three letters more.
INSTANTIATE_TEST_SUITE_P(
    Keys, PathEditorCases,
    ::testing::Values(
        PathCase{"DefaultPath", "QUARN\\TQ", {}, "QUARN\\TQ", KeyEnter, FieldAccepted, "QUARN\\TQ"},
        PathCase{"NoBackslashAtTheStart", "QUARN\\TQ", Esc + Chars("\\A"), "A", KeyEnter,
                 FieldAccepted, "A"},
        PathCase{"NoTwoBackslashesInARow", "QUARN\\TQ", Esc + Chars("A\\\\B"), "A\\B", KeyEnter,
                 FieldAccepted, "A\\B"},
        PathCase{"EightNameAndThreeExtensionCharacters", "QUARN\\TQ",
                 Esc + Chars("ABCDEFGHI.TXTX.\\"), "ABCDEFGH.TXT\\", KeyEnter, FieldAccepted,
                 "ABCDEFGH.TXT"},
        PathCase{"DownKeepsTheTrailingBackslash", "QUARN\\TQ", Esc + Chars("GAME\\"), "GAME\\",
                 KeyDown, FieldDown, "GAME\\"},
        PathCase{"UpKeepsTheTrailingBackslash", "QUARN\\TQ", Esc + Chars("GAME\\"), "GAME\\", KeyUp,
                 FieldUp, "GAME\\"},
        PathCase{"DigitsAndUnderscoreOnly", "QUARN\\TQ",
                 Esc + Chars("1_2") + KeyScript{' ', '-', '*', '\t', 187, 0xE1, 0x82} + Chars("3"),
                 "1_23", KeyEnter, FieldAccepted, "1_23"},
        PathCase{"FortyCharactersAndNoMore", "QUARN\\TQ",
                 Esc + Chars(FortyCharacters) + Chars("E\\."), FortyCharacters.c_str(), KeyEnter,
                 FieldAccepted, FortyCharacters.c_str()},
        PathCase{"EscErasesEverything", "QUARN\\TQ", Chars("XY") + Esc, "", KeyEnter, FieldAccepted,
                 ""},
        PathCase{"BackspaceOnAnEmptyField", "QUARN\\TQ",
                 Esc + Backspace + KeyScript{KeyLeft} + Chars("A"), "A", KeyEnter, FieldAccepted,
                 "A"},
        PathCase{"BackspacesKeepCountingTheName", "QUARN\\TQ",
                 Esc + Chars("AB.") + Backspace + Backspace + Backspace + Chars("CDEFG"), "CD",
                 KeyEnter, FieldAccepted, "CD"},
        PathCase{"BackspaceOverTheDotLeavesTheNameFull", "QUARN\\TQ",
                 Esc + Chars("AB.") + Backspace + Chars("C.X"), "AB.X", KeyEnter, FieldAccepted,
                 "AB.X"},
        PathCase{"EveryDotRestartsTheExtension", "QUARN\\TQ", Esc + Chars("AB.C.DEF"), "AB.C.DEF",
                 KeyEnter, FieldAccepted, "AB.C.DEF"},
        PathCase{"DotStartsAComponent", "QUARN\\TQ", Esc + Chars(".A\\.B"), ".A\\.B", KeyEnter,
                 FieldAccepted, ".A\\.B"},
        PathCase{"EntryCountsTheLastComponent", "QUARN\\TQ", Chars("ABCDEFG"), "QUARN\\TQABCDEF",
                 KeyEnter, FieldAccepted, "QUARN\\TQABCDEF"},
        PathCase{"BackspaceOverABackslashCountsAnew", "QUARN\\TQ",
                 Backspace + Backspace + Backspace + Chars("ABCD"), "QUARNABC", KeyEnter,
                 FieldAccepted, "QUARNABC"},
        PathCase{"LeftErasesSpaceAndRightDoNothing", "QUARN\\TQ",
                 KeyScript{KeyLeft, KeyRight, KeySpace}, "QUARN\\T", KeyEnter, FieldAccepted,
                 "QUARN\\T"},
        // A count above 12 from the entry recount meets no limit until it reaches 12.
        PathCase{"LimitsHoldOnlyAtEightAndTwelve", "ABCDEFGHIJ", Chars("XYZ"), "ABCDEFGHIJXY",
                 KeyEnter, FieldAccepted, "ABCDEFGHIJXY"},
        PathCase{"EnterTrimsBlanksAndThenABackslash",
                 "GAME\\  ",
                 {},
                 "GAME\\  ",
                 KeyEnter,
                 FieldAccepted,
                 "GAME"},
        PathCase{"TrimmingKeepsTheFirstCharacter", "   ", {}, "   ", KeyEnter, FieldAccepted, " "},
        PathCase{"DownDoesNotTrim", "GAME  ", {}, "GAME  ", KeyDown, FieldDown, "GAME  "}),
    [](const ::testing::TestParamInfo<PathCase>& each) { return std::string(each.param.Name); });

TEST_F(FormTest, PathLineShowsTheDestinationLetterAndFortyColumns) {
    OneFloppyMachine();
    PrepareForm();
    InstallState.DestinationDrive = 'D';
    std::strcpy(InstallState.InstallPath, "GAMES");
    PaintDestinationPath(AttrNormal);
    // Column 19 is blank, 20 to 27 hold "D:\GAMES", and the 37 blanks are the 35 left of the field
    // plus columns 63 and 64. The frame at column 65 must survive the painting.
    EXPECT_EQ(Cells(16, 19, 65), " D:\\GAMES" + std::string(37, ' ') + "\xBA");
    EXPECT_TRUE(AllAttributes(16, 20, 62, AttrNormal));
    PaintDestinationPath(AttrField);
    EXPECT_TRUE(AllAttributes(16, 20, 22, AttrNormal));
    EXPECT_TRUE(AllAttributes(16, 23, 62, AttrField));
    EXPECT_EQ(SimAttrAt(63, 16), AttrNormal);
    // Row 26 lies below the status line on row 25, so painting leaves the cursor out of sight.
    EXPECT_EQ(CursorRowNow(), 26);
    EXPECT_EQ(CurrentAttribute(), AttrNormal);
}

} // namespace
