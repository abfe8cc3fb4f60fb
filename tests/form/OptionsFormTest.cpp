/*
 * Runs RunOptionsForm with scripted keys on a simulated machine and judges it by the screen, the
 * current drive and InstallState. The form has four stops, numbered here 0 to 3: source drive,
 * destination drive, path and yes/no question. A test prepares the frame, queues its keys and runs
 * the form until it returns or waits for a further key; FocusedField then tells the stop from the
 * cursor. A yes ends the form with 1 and Esc outside the path with 27. InstallState outlives a
 * call, so a second run in a test builds on the first.
 */
#include "form/OptionsForm.h"
#include "form/YesNo.h"

#include "tests/form/FormTest.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace {

class OptionsFormTest : public FormTest {
  protected:
    void SetUp() override {
        FormTest::SetUp();
        OneFloppyMachine();
    }

    // The question starts at column 20 and one blank parts it from the answer, so the answer
    // stands at 20 + length + 1. With the 21 characters of "Install the game now?" that is column
    // 42.
    static int AnswerColumnNow() {
        return 21 + static_cast<int>(Message(MessageInstallQuestion).size());
    }

    // The field that waits for a key, told by where the cursor stands: -1 for none.
    static int FocusedField() {
        const int row = CursorRowNow(), column = CursorColumnNow();
        if (column == 44 && row == 11)
            return 0;
        if (column == 44 && row == 13)
            return 1;
        // The path has the 40 columns from 23 to 62, and a full one leaves the cursor just behind
        // them, so 63 counts as well.
        if (row == 16 && column >= 23 && column <= 63)
            return 2;
        if (row == QuestionRow && column == AnswerColumnNow())
            return 3;
        return -1;
    }

    static std::string QuestionRowText() { return Trimmed(Cells(QuestionRow, 20, 61)); }
};

// Kept clear of the field numbers 0 to 3, so that Outcome can hold either a waiting field or a
// return value; the test turns them back into 1 and 27.
constexpr int Returns1 = 100;
constexpr int Returns27 = 127;
constexpr MessageId NoStatus = 0; // the form has returned; row 25 is checked blank

struct FocusCase {
    const char* Name;
    KeyScript Keys;
    int Outcome;          // the field that waits afterwards, or Returns1 / Returns27
    MessageId Status;     // on row 25 while that field waits
    const char* Question; // row 19, columns 20 to 61, trimmed
};

class FocusCycle : public OptionsFormTest, public ::testing::WithParamInterface<FocusCase> {};

TEST_P(FocusCycle, FieldResultsMoveTheFocus) {
    const FocusCase& c = GetParam();
    PrepareForm();
    Press(c.Keys);
    int16_t result = -1;
    // Passing true lets the run stop at a wait for a key once the script is used up, so one call
    // serves the cases that return and those that stay in a field.
    const SimOutcome outcome = SimRun([&] { result = RunOptionsForm(); }, true);
    if (c.Outcome == Returns1 || c.Outcome == Returns27) {
        ASSERT_EQ(outcome.End, SimEnd::Returned) << "still waiting in field " << FocusedField();
        EXPECT_EQ(result, c.Outcome == Returns1 ? 1 : 27);
        EXPECT_TRUE(RowBlank(StatusRow));
        EXPECT_EQ(CurrentDrive(), InstallState.SourceDrive);
        EXPECT_EQ(CurrentAttribute(), AttrNormal);
    } else {
        ASSERT_EQ(outcome.End, SimEnd::WaitingForKey) << "returned " << result;
        EXPECT_EQ(FocusedField(), c.Outcome);
        EXPECT_EQ(StatusText(), Message(c.Status));
    }
    // Checked for both outcomes, as Up, Y or Esc keeps the question on its row, while a no or Down
    // clears it.
    EXPECT_EQ(QuestionRowText(), c.Question);
}

const KeyScript Enter{KeyEnter};
// Plain Enter gets through both drive fields because they start on different, accepted letters;
// were they equal, the second Enter would be refused and the focus would stay in the destination.
const KeyScript ToPath{KeyEnter, KeyEnter};
const KeyScript ToQuestion{KeyEnter, KeyEnter, KeyEnter};
const char* const QuestionY = "Install the game now? Y";
const char* const QuestionN = "Install the game now? N";

// UpInQuestionKeepsItsRow passes three fields with Enter, flips Y to N with Right and goes back to
// the path with Up, so the row still reads N. BackInTheQuestionItStartsAtY adds one Enter and
// reads Y again: the flip is not remembered. AfterNoAgainToYes needs the whole of ToQuestion a
// second time, since N sends the focus to field 0 and not to the path.
INSTANTIATE_TEST_SUITE_P(
    Transitions, FocusCycle,
    ::testing::Values(
        FocusCase{"Entry", {}, 0, MessageDriveHelp, ""},
        FocusCase{"UpInSourceEntersItAgain", {KeyUp}, 0, MessageDriveHelp, ""},
        FocusCase{"EnterInSource", Enter, 1, MessageDriveHelp, ""},
        FocusCase{"SpaceInSource", {KeySpace}, 1, MessageDriveHelp, ""},
        FocusCase{"DownInSource", {KeyDown}, 1, MessageDriveHelp, ""},
        FocusCase{"LetterTypedInSource", Chars("D"), 1, MessageDriveHelp, ""},
        FocusCase{"RefusedLetterInSource", Chars("Q"), 0, MessageSourceUnreadable, ""},
        FocusCase{"UpInDestination", Enter + KeyScript{KeyUp}, 0, MessageDriveHelp, ""},
        FocusCase{"EnterInDestination", ToPath, 2, MessagePathHelp, ""},
        FocusCase{"DownInDestination", Enter + KeyScript{KeyDown}, 2, MessagePathHelp, ""},
        FocusCase{"LetterTypedInDestination", Enter + Chars("D"), 2, MessagePathHelp, ""},
        FocusCase{"SourceLetterInDestination", Enter + Chars("A"), 1, MessageSameAsSource, ""},
        FocusCase{"ForwardOnTheSourceLetter", Enter + KeyScript{KeyLeft, KeyEnter}, 1,
                  MessageSameAsSource, ""},
        FocusCase{"UpInPath", ToPath + KeyScript{KeyUp}, 1, MessageDriveHelp, ""},
        FocusCase{"EscInPathKeepsTheFocus", ToPath + KeyScript{KeyEsc}, 2, MessagePathHelp, ""},
        FocusCase{"EnterInPath", ToQuestion, 3, MessageYesNoHelp, QuestionY},
        FocusCase{"DownInPath", ToPath + KeyScript{KeyDown}, 3, MessageYesNoHelp, QuestionY},
        FocusCase{"UpInQuestionKeepsItsRow", ToQuestion + KeyScript{KeyRight, KeyUp}, 2,
                  MessagePathHelp, QuestionN},
        FocusCase{"BackInTheQuestionItStartsAtY", ToQuestion + KeyScript{KeyRight, KeyUp, KeyEnter},
                  3, MessageYesNoHelp, QuestionY},
        FocusCase{"NInQuestion", ToQuestion + Chars("N"), 0, MessageDriveHelp, ""},
        FocusCase{"DownInQuestion", ToQuestion + KeyScript{KeyDown}, 0, MessageDriveHelp, ""},
        FocusCase{"EnterWithNShown", ToQuestion + KeyScript{KeyLeft, KeyEnter}, 0, MessageDriveHelp,
                  ""},
        FocusCase{"YInQuestion", ToQuestion + Chars("Y"), Returns1, NoStatus, QuestionY},
        FocusCase{"EnterWithYShown", ToQuestion + Enter, Returns1, NoStatus, QuestionY},
        FocusCase{"AfterNoAgainToYes", ToQuestion + Chars("N") + ToQuestion + Chars("y"), Returns1,
                  NoStatus, QuestionY},
        FocusCase{"EscInSource", {KeyEsc}, Returns27, NoStatus, ""},
        FocusCase{"EscInDestination", Enter + KeyScript{KeyEsc}, Returns27, NoStatus, ""},
        FocusCase{"EscInQuestion", ToQuestion + KeyScript{KeyEsc}, Returns27, NoStatus, QuestionY}),
    [](const ::testing::TestParamInfo<FocusCase>& each) { return std::string(each.param.Name); });

// ---- what the person sees ---------------------------------------------------------------------

struct ScreenCase {
    const char* Name; // the golden screen form/<Name>
    KeyScript Keys;
};

class FormScreens : public OptionsFormTest, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(FormScreens, MatchTheGoldenScreen) {
    PrepareForm();
    Press(GetParam().Keys);
    ASSERT_TRUE(RunToKeyWait(RunOptionsForm));
    ExpectScreen(std::string("form/") + GetParam().Name);
}

INSTANTIATE_TEST_SUITE_P(
    Form, FormScreens,
    ::testing::Values(ScreenCase{"entry", {}}, ScreenCase{"destination-focused", Enter},
                      ScreenCase{"path-focused", ToPath},
                      ScreenCase{"question-focused", ToQuestion},
                      ScreenCase{"source-error", Chars("Q")},
                      ScreenCase{"destination-error", Enter + Chars("A")},
                      // Left with Up, the path editor leaves the cursor visible.
                      ScreenCase{"destination-after-path", ToPath + KeyScript{KeyUp}}),
    [](const ::testing::TestParamInfo<ScreenCase>& each) {
        // Test names may hold only letters, digits and underscores, so "path-focused" is listed as
        // path_focused, while the golden screen keeps its hyphen.
        std::string name = each.param.Name;
        for (char& ch : name)
            if (ch == '-')
                ch = '_';
        return name;
    });

// ---- the drives on return ---------------------------------------------------------------------

TEST_F(OptionsFormTest, ReturnsWithTheChosenSourceCurrent) {
    PrepareForm();
    // D and C are accepted as typed and move the focus on, so a single Enter is needed, to leave
    // the path; Y then answers the question.
    Press(Chars("D") + Chars("C") + Enter + Chars("Y"));
    EXPECT_EQ(RunToReturn(RunOptionsForm), 1);
    EXPECT_EQ(InstallState.SourceDrive, 'D');
    EXPECT_EQ(InstallState.DestinationDrive, 'C');
    EXPECT_EQ(CurrentDrive(), 'D');
    EXPECT_EQ(Cells(11, 44, 44), "D");
    EXPECT_EQ(SimAttrAt(44, 11), AttrNormal);
    EXPECT_EQ(Cells(16, 20, 30), "C:\\QUARN\\TQ");
}

TEST_F(OptionsFormTest, SourceRefusedByDosIsNeverStored) {
    FileSystem.Drives[0].Folder.clear(); // no floppy: A and B are letters DOS refuses
    FileSystem.Drives[1].Folder.clear();
    // Set before PrepareForm, which makes the source drive current while it opens the frame.
    InstallState.SourceDrive = 'C';
    InstallState.DestinationDrive = 'D';
    PrepareForm();
    // Right stores D without an Enter, so Esc still leaves D behind, and the refused step to A
    // must not replace it.
    Press({KeyRight, KeyRight, KeyEsc}); // D, then the wrap to A that DOS refuses
    EXPECT_EQ(RunToReturn(RunOptionsForm), 27);
    EXPECT_EQ(InstallState.SourceDrive, 'D');
    EXPECT_EQ(CurrentDrive(), 'D');
    EXPECT_EQ(Cells(11, 44, 44), "D");
}

TEST_F(OptionsFormTest, SourceMovedOntoTheDestinationMustBeResolvedThere) {
    PrepareForm();
    Press(Chars("C") + Enter + Chars("C"));
    ASSERT_TRUE(RunToKeyWait(RunOptionsForm));
    EXPECT_EQ(FocusedField(), 1);
    EXPECT_EQ(StatusText(), Message(MessageSameAsSource));
    EXPECT_EQ(Sim.Beeps, 2);

    PrepareForm();
    // The source is C already from the run above, so typing C just moves the focus. Enter on the
    // destination C is refused, A is accepted, and Enter and Y finish the form.
    Press(Chars("C") + Enter + Chars("A") + Enter + Chars("Y"));
    EXPECT_EQ(RunToReturn(RunOptionsForm), 1);
    EXPECT_EQ(InstallState.SourceDrive, 'C');
    EXPECT_EQ(InstallState.DestinationDrive, 'A');
    EXPECT_EQ(CurrentDrive(), 'C');
}

TEST_F(OptionsFormTest, EachCallStartsAtTheSourceWithTheStoredValues) {
    PrepareForm();
    // The typed text goes behind the initial QUARN\TQ. Up stores the path and returns to the
    // destination, where Esc ends the form; in the path itself Esc would erase the text.
    Press(Enter + Chars("D") + Chars("GAME\\X") + KeyScript{KeyUp, KeyEsc});
    EXPECT_EQ(RunToReturn(RunOptionsForm), 27);
    EXPECT_EQ(InstallState.DestinationDrive, 'D'); // nothing stored is undone
    EXPECT_STREQ(InstallState.InstallPath, "QUARN\\TQGAME\\X");

    PrepareForm();
    ASSERT_TRUE(RunToKeyWait(RunOptionsForm));
    EXPECT_EQ(FocusedField(), 0);
    EXPECT_EQ(Cells(13, 44, 44), "D");
}

// ---- nothing typed breaks the state ---------------------------------------------------------

// Long runs of random keys over every field, on a machine with refused letters, a CD-ROM and a
// drive at Z: the drive letters stay letters, the path stays a bounded text of path
// characters, and the fields around them are never written.
TEST_F(OptionsFormTest, RandomKeysKeepTheStateValid) {
    FileSystem.Drives[0].Folder.clear(); // A refused, B a name of nothing
    FileSystem.Drives[1].Folder.clear();
    MakeDrive('E');
    Sim.Drives[4].IoctlAnswer = 0x101;
    MakeDrive('Z');
    InstallState.SourceDrive = 'D';
    std::vector<uint16_t> pool;
    // Esc is left out, as it could end a run at an early key; it is added by hand as the last key
    // of every fourth run.
    for (int key = 1; key < 256; ++key)
        if (key != KeyEsc)
            pool.push_back(static_cast<uint16_t>(key));
    for (uint16_t key : {KeyLeft, KeyRight, KeyUp, KeyDown, KeyEnter, KeyBackspace})
        pool.insert(pool.end(), 25, key); // the keys that move things, more often
    for (char key : std::string("AZ.\\_"))
        pool.insert(pool.end(), 10, static_cast<uint16_t>(key));

    // With a fixed seed the engine gives the same numbers at each start, so a failing run can be
    // repeated; another standard library may still map them to other keys.
    std::mt19937 random(20240601);
    FillDriveTable();
    // A marker that no key should change; a write past the end of InstallPath would show here.
    InstallState.VolumeIndex = 0x5A;
    const uint8_t startDrive = InstallState.StartDrive;
    uint8_t drives[26];
    std::copy(std::begin(InstallState.DriveExists), std::end(InstallState.DriveExists), drives);
    int endings[3] = {0, 0, 0}; // waiting, accepted, backed out
    for (int run = 0; run < 300; ++run) {
        OpenFrame();
        std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
        for (int i = 0; i < 80; ++i)
            SimKey(pool[pick(random)]);
        if (run % 4 == 0)
            SimKey(KeyEsc);
        int16_t result = -1;
        const SimOutcome outcome = SimRun([&] { result = RunOptionsForm(); }, true);
        // A form that returned early leaves keys unread, and they would otherwise be typed into
        // the next run.
        Sim.Keys.clear();
        ++endings[outcome.End != SimEnd::Returned ? 0 : result == 1 ? 1 : 2];

        SCOPED_TRACE("run " + std::to_string(run));
        ASSERT_GE(InstallState.SourceDrive, 'A');
        ASSERT_LE(InstallState.SourceDrive, 'Z');
        ASSERT_GE(InstallState.DestinationDrive, 'A');
        ASSERT_LE(InstallState.DestinationDrive, 'Z');
        const std::string path(InstallState.InstallPath,
                               strnlen(InstallState.InstallPath, sizeof InstallState.InstallPath));
        ASSERT_LE(path.size(), 40u);
        ASSERT_EQ(path.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.\\"),
                  std::string::npos)
            << path;
        ASSERT_EQ(InstallState.VolumeIndex, 0x5A);
        ASSERT_EQ(InstallState.StartDrive, startDrive);
        ASSERT_TRUE(
            std::equal(std::begin(drives), std::end(drives), std::begin(InstallState.DriveExists)));
        if (outcome.End == SimEnd::Returned) {
            ASSERT_TRUE(result == 1 || result == 27) << result;
            ASSERT_TRUE(RowBlank(StatusRow));
            ASSERT_EQ(CurrentDrive(), InstallState.SourceDrive);
            if (result == 1) {
                // Demanded of an accepted form alone: a source letter is stored before the
                // destination field compares the two, so backing out in between can leave them
                // equal.
                ASSERT_NE(InstallState.SourceDrive, InstallState.DestinationDrive);
            }
        }
    }
    // The runs reached every way out of the form.
    EXPECT_GT(endings[0], 0);
    EXPECT_GT(endings[1], 0);
    EXPECT_GT(endings[2], 0);
}

} // namespace
