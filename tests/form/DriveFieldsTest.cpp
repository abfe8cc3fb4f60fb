/*
 * Exercises the source and destination drive fields of the options form on simulated machines with
 * different sets of drives. Each test maps the drives, sets the starting letters, prepares the
 * form and feeds keys to one field, then compares the screen, InstallState, the DOS current drive
 * and the number of beeps. The two fields share keys and results but differ in one rule: the
 * source field makes its letter the current drive, while the destination field leaves the source
 * current and does not let the user go forward with the source letter.
 */
#include "form/DriveFields.h"

#include "tests/form/FormTest.h"

namespace {

enum class Machine {
    OneFloppy,     // A, C, D; B a second name of A
    OneFloppyAndZ, // the same with a drive at Z, the last letter
    NoFloppy,      // C and D only: A and B are letters DOS refuses
};

class DriveFieldTest : public FormTest {
  protected:
    void Build(Machine machine) {
        if (machine != Machine::NoFloppy)
            OneFloppyMachine();
        else {
            MakeDrive('C');
            MakeDrive('D');
        }
        // Z comes on top of the one-floppy set, which leaves a gap from E to Y for the arrows to
        // cross.
        if (machine == Machine::OneFloppyAndZ)
            MakeDrive('Z');
    }

    // PrepareForm comes last, so the drives and both letters are in place when it runs.
    void Start(Machine machine, char source, char destination) {
        Build(machine);
        InstallState.SourceDrive = source;
        InstallState.DestinationDrive = destination;
        PrepareForm();
    }

    // Column 44 holds the letter in both fields; the source is on row 11 and the destination on
    // row 13.
    static char ShownLetter(int row) { return static_cast<char>(SimCharAt(44, row)); }
};

// ---- the source field -----------------------------------------------------------------------

struct StepCase {
    const char* Name;
    Machine OnMachine;
    char From;
    KeyScript Keys; // arrows; Enter ends the field
    char Shown;     // the letter on the screen and the DOS current drive
    char Stored;    // SourceDrive: only ever a drive DOS took
};

class SourceStepping : public DriveFieldTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(SourceStepping, ArrowsStepOverPresentDrivesAndWrap) {
    const StepCase& c = GetParam();
    Start(c.OnMachine, c.From, 'C');
    // The added Enter ends the field, so every row returns FieldEnter whatever its arrows did.
    Press(c.Keys + KeyScript{KeyEnter});
    EXPECT_EQ(RunToReturn(EditSourceDrive), FieldEnter);
    EXPECT_EQ(ShownLetter(11), c.Shown);
    EXPECT_EQ(SimAttrAt(44, 11), AttrField);
    // Screen, DOS and state must agree after a step, since a source letter is taken by selecting
    // that drive.
    EXPECT_EQ(CurrentDrive(), c.Shown);
    EXPECT_EQ(InstallState.SourceDrive, c.Stored);
    EXPECT_TRUE(RowBlank(StatusRow));
    EXPECT_EQ(Sim.Beeps, 0);
}

// With A, C and D present, B is passed over although DOS would select it, so Right, Right, Left
// from A goes C, D, C. Without floppies, Right, Right from C goes to D and then to the refused A,
// leaving D; a third Right searches on from A and reaches C.
INSTANTIATE_TEST_SUITE_P(
    Arrows, SourceStepping,
    ::testing::Values(
        StepCase{
            "RightFromAPassesOverTheSecondName", Machine::OneFloppy, 'A', {KeyRight}, 'C', 'C'},
        StepCase{"RightFromTheLastDriveWrapsToA", Machine::OneFloppy, 'D', {KeyRight}, 'A', 'A'},
        StepCase{"LeftFromAWrapsToTheLastDrive", Machine::OneFloppy, 'A', {KeyLeft}, 'D', 'D'},
        StepCase{"LeftFromCPassesOverTheSecondName", Machine::OneFloppy, 'C', {KeyLeft}, 'A', 'A'},
        StepCase{"SeveralSteps", Machine::OneFloppy, 'A', {KeyRight, KeyRight, KeyLeft}, 'C', 'C'},
        StepCase{"RightFromZWrapsToA", Machine::OneFloppyAndZ, 'Z', {KeyRight}, 'A', 'A'},
        StepCase{"LeftFromAWrapsToZ", Machine::OneFloppyAndZ, 'A', {KeyLeft}, 'Z', 'Z'},
        StepCase{"LeftWrapLandsOnThePresentLastDrive", Machine::NoFloppy, 'C', {KeyLeft}, 'D', 'D'},
        // The wrap stops on A whether or not it is present; DOS refuses it, nothing changes on
        // the screen or in the state, and the next arrow searches on from A.
        StepCase{
            "RefusedWrapChangesNothing", Machine::NoFloppy, 'C', {KeyRight, KeyRight}, 'D', 'D'},
        StepCase{"SearchGoesOnFromTheRefusedCandidate",
                 Machine::NoFloppy,
                 'C',
                 {KeyRight, KeyRight, KeyRight},
                 'C',
                 'C'}),
    [](const ::testing::TestParamInfo<StepCase>& each) { return std::string(each.param.Name); });

struct TypedCase {
    const char* Name;
    KeyScript Keys;
    FieldResult Result;
    char Source; // shown, stored and current
    int Beeps;
};

class SourceTyping : public DriveFieldTest, public ::testing::WithParamInterface<TypedCase> {};

// An accepted letter ends the field at once with FieldAccepted, without Enter. A refused key beeps
// and the field keeps waiting.
TEST_P(SourceTyping, TypedKeysAreJudgedByDos) {
    const TypedCase& c = GetParam();
    Start(Machine::OneFloppy, 'A', 'C');
    Press(c.Keys);
    EXPECT_EQ(RunToReturn(EditSourceDrive), c.Result);
    EXPECT_EQ(ShownLetter(11), c.Source);
    EXPECT_EQ(InstallState.SourceDrive, c.Source);
    EXPECT_EQ(CurrentDrive(), c.Source);
    EXPECT_EQ(Sim.Beeps, c.Beeps);
    EXPECT_TRUE(RowBlank(StatusRow));
}

// Rows with a refused key need a further key to end the field, mostly Esc. In "QD" the Q costs one
// beep and the D is then accepted. A letter with its high bit set is not reduced to the plain
// letter: 'D' | 0x80 is refused like any other unusable key.
INSTANTIATE_TEST_SUITE_P(
    Keys, SourceTyping,
    ::testing::Values(TypedCase{"LetterDosSelects", Chars("D"), FieldAccepted, 'D', 0},
                      TypedCase{"LowerCaseLetter", Chars("d"), FieldAccepted, 'D', 0},
                      // Absent from the table but selectable: typing reaches it.
                      TypedCase{"SecondNameOfAFloppy", Chars("B"), FieldAccepted, 'B', 0},
                      TypedCase{"SameLetterAgain", Chars("A"), FieldAccepted, 'A', 0},
                      TypedCase{"RefusedThenAccepted", Chars("QD"), FieldAccepted, 'D', 1},
                      TypedCase{"Enter", {KeyEnter}, FieldEnter, 'A', 0},
                      TypedCase{"Space", {KeySpace}, FieldEnter, 'A', 0},
                      TypedCase{"Up", {KeyUp}, FieldUp, 'A', 0},
                      TypedCase{"Down", {KeyDown}, FieldDown, 'A', 0},
                      TypedCase{"Esc", {KeyEsc}, FieldEsc, 'A', 0},
                      TypedCase{"UnknownLetter", {'Q', KeyEsc}, FieldEsc, 'A', 1},
                      TypedCase{"Digit", {'1', KeyEsc}, FieldEsc, 'A', 1},
                      TypedCase{"FunctionKey", {187, KeyEsc}, FieldEsc, 'A', 1},
                      TypedCase{"HomeKey", {199, KeyEsc}, FieldEsc, 'A', 1},
                      TypedCase{"Backspace", {KeyBackspace, KeyEsc}, FieldEsc, 'A', 1},
                      TypedCase{"LetterWithTheHighBit", {'D' | 0x80, KeyEsc}, FieldEsc, 'A', 1}),
    [](const ::testing::TestParamInfo<TypedCase>& each) { return std::string(each.param.Name); });

// The cursor rests on the letter itself, and the attribute is back to normal although the letter
// is drawn in the field's colour.
TEST_F(DriveFieldTest, SourceFieldShowsItsHelpAndWaitsOnItsLetter) {
    Start(Machine::OneFloppy, 'A', 'C');
    ASSERT_TRUE(RunToKeyWait(EditSourceDrive));
    EXPECT_EQ(StatusText(), Message(MessageDriveHelp));
    EXPECT_EQ(ShownLetter(11), 'A');
    EXPECT_EQ(SimAttrAt(44, 11), AttrField);
    EXPECT_EQ(CursorColumnNow(), 44);
    EXPECT_EQ(CursorRowNow(), 11);
    EXPECT_EQ(CurrentAttribute(), AttrNormal);
}

TEST_F(DriveFieldTest, SourceErrorStaysUntilALetterIsAccepted) {
    Start(Machine::OneFloppy, 'A', 'C');
    // Q is refused and puts up the error; Right then moves from A to C without touching that
    // message, so both are visible when the field waits again.
    Press({'Q', KeyRight});
    ASSERT_TRUE(RunToKeyWait(EditSourceDrive));
    EXPECT_EQ(StatusText(), Message(MessageSourceUnreadable)); // an arrow step leaves row 25 alone
    EXPECT_TRUE(AllAttributes(StatusRow, 1, 80, AttrError));
    EXPECT_EQ(ShownLetter(11), 'C');
    EXPECT_EQ(CurrentDrive(), 'C');
    EXPECT_EQ(Sim.Beeps, 1);
    EXPECT_EQ(CurrentAttribute(), AttrNormal);
}

// ---- the destination field ------------------------------------------------------------------

struct DestinationCase {
    const char* Name;
    KeyScript Keys;
    FieldResult Result;
    char Destination; // stored and shown
    int Beeps;
    // The path line is drawn by a step, an accepted letter, or leaving with Enter, Space, Up or
    // Down. Esc alone, or after a refused key, leaves the row empty.
    char PathPrefix; // the letter of the path line on row 16, or 0 when it was never drawn
};

class DestinationKeys : public DriveFieldTest,
                        public ::testing::WithParamInterface<DestinationCase> {};

// Drive A must still be current at the end, even after another letter was tried and accepted as
// the destination.
TEST_P(DestinationKeys, KeepTheSourceCurrentAndRefuseTheSourceLetter) {
    const DestinationCase& c = GetParam();
    Start(Machine::OneFloppy, 'A', 'C');
    Press(c.Keys);
    EXPECT_EQ(RunToReturn(EditDestinationDrive), c.Result);
    EXPECT_EQ(InstallState.DestinationDrive, c.Destination);
    EXPECT_EQ(ShownLetter(13), c.Destination);
    EXPECT_EQ(SimAttrAt(44, 13), AttrField);
    EXPECT_EQ(Sim.Beeps, c.Beeps);
    EXPECT_EQ(CurrentDrive(), 'A');
    EXPECT_EQ(InstallState.SourceDrive, 'A');
    EXPECT_TRUE(RowBlank(StatusRow));
    // Columns 20 to 62 are 43 cells. A drawn path takes 3 for the drive and root and 8 for the
    // directory, and 32 blanks fill the rest, so leftovers from a longer path would show.
    if (c.PathPrefix == 0) {
        EXPECT_EQ(Cells(16, 20, 62), std::string(43, ' '));
    } else {
        EXPECT_EQ(Cells(16, 20, 62), std::string(1, c.PathPrefix) + ":\\" +
                                         std::string("QUARN\\TQ") + std::string(32, ' '));
        EXPECT_TRUE(AllAttributes(16, 20, 62, AttrNormal));
    }
}

// In the longest row Left goes from C past B to A, the source. Enter, Space and Down are each
// refused there with a beep, which makes 3; Right returns to C and the last Down leaves. Up and
// Esc may leave while the source letter is showing, and A is then stored as the destination too.
INSTANTIATE_TEST_SUITE_P(
    Keys, DestinationKeys,
    ::testing::Values(
        DestinationCase{"LetterDosSelects", Chars("D"), FieldAccepted, 'D', 0, 'D'},
        DestinationCase{"SecondNameOfAFloppy", Chars("b"), FieldAccepted, 'B', 0, 'B'},
        DestinationCase{"SourceLetterIsRefused", {'A', KeyEsc}, FieldEsc, 'C', 1, 0},
        DestinationCase{"UnknownLetterIsRefused", {'Q', KeyEsc}, FieldEsc, 'C', 1, 0},
        DestinationCase{"DigitIsRefused", {'3', KeyEsc}, FieldEsc, 'C', 1, 0},
        DestinationCase{"ExtendedKeyIsRefused", {211, KeyEsc}, FieldEsc, 'C', 1, 0},
        DestinationCase{"Enter", {KeyEnter}, FieldEnter, 'C', 0, 'C'},
        DestinationCase{"Space", {KeySpace}, FieldEnter, 'C', 0, 'C'},
        DestinationCase{"Down", {KeyDown}, FieldDown, 'C', 0, 'C'},
        DestinationCase{"Up", {KeyUp}, FieldUp, 'C', 0, 'C'},
        DestinationCase{"Esc", {KeyEsc}, FieldEsc, 'C', 0, 0},
        DestinationCase{"RightSteps", {KeyRight, KeyEnter}, FieldEnter, 'D', 0, 'D'},
        // Stepping onto the source is allowed; leaving forward on it is not.
        DestinationCase{"LeftOntoTheSourceThenForward",
                        {KeyLeft, KeyEnter, KeySpace, KeyDown, KeyRight, KeyDown},
                        FieldDown,
                        'C',
                        3,
                        'C'},
        DestinationCase{"UpLeavesOnTheSourceLetter", {KeyLeft, KeyUp}, FieldUp, 'A', 0, 'A'},
        DestinationCase{"EscLeavesOnTheSourceLetter", {KeyLeft, KeyEsc}, FieldEsc, 'A', 0, 'A'}),
    [](const ::testing::TestParamInfo<DestinationCase>& each) {
        return std::string(each.param.Name);
    });

// The two messages separate a letter that equals the source from one DOS will not select. Each run
// adds one beep, so the total is 2.
TEST_F(DriveFieldTest, DestinationErrorsNameWhatWasWrong) {
    Start(Machine::OneFloppy, 'A', 'C');
    Press({'A'});
    ASSERT_TRUE(RunToKeyWait(EditDestinationDrive));
    EXPECT_EQ(StatusText(), Message(MessageSameAsSource));
    EXPECT_TRUE(AllAttributes(StatusRow, 1, 80, AttrError));
    // The field entered afresh shows its help; a letter DOS refuses replaces it.
    Press({'Q'});
    ASSERT_TRUE(RunToKeyWait(EditDestinationDrive));
    EXPECT_EQ(StatusText(), Message(MessageDestinationUnusable));
    EXPECT_EQ(Sim.Beeps, 2);
    EXPECT_EQ(CurrentDrive(), 'A');
    EXPECT_EQ(CursorColumnNow(), 44);
    EXPECT_EQ(CursorRowNow(), 13);
}

// Unlike the source field, a step here clears the status row, and the path line follows the new
// letter.
TEST_F(DriveFieldTest, DestinationArrowStepClearsAnError) {
    Start(Machine::OneFloppy, 'A', 'C');
    Press({'Q', KeyRight});
    ASSERT_TRUE(RunToKeyWait(EditDestinationDrive));
    EXPECT_TRUE(RowBlank(StatusRow));
    EXPECT_EQ(ShownLetter(13), 'D');
    EXPECT_EQ(Cells(16, 20, 22), "D:\\");
    EXPECT_EQ(CurrentDrive(), 'A');
}

TEST_F(DriveFieldTest, DestinationSearchesOnFromARefusedCandidateButStoresOnlyWhatDosTook) {
    Start(Machine::NoFloppy, 'C', 'D');
    Press({KeyRight}); // wraps to A, which DOS refuses
    ASSERT_TRUE(RunToKeyWait(EditDestinationDrive));
    EXPECT_EQ(ShownLetter(13), 'D');
    // The refused step did not draw the path line either.
    EXPECT_EQ(Cells(16, 20, 62), std::string(43, ' '));
    EXPECT_EQ(InstallState.DestinationDrive, 'D') << "the state keeps the letter on the screen";
    EXPECT_EQ(CurrentDrive(), 'C');
    EXPECT_EQ(StatusText(), Message(MessageDriveHelp));

    // On from A the next present drive is the source: the step is taken, leaving on it is
    // refused; one more step reaches D.
    SimKeys({KeyRight, KeyRight, KeyEnter, KeyRight, KeyEnter});
    // The field starts again from D, so the first Right meets the refused A once more. The second
    // reaches C, where Enter is refused, and the third reaches D, where Enter is taken.
    EXPECT_EQ(RunToReturn(EditDestinationDrive), FieldEnter);
    EXPECT_EQ(InstallState.DestinationDrive, 'D');
    // The one beep comes from Enter on the source letter; an arrow onto a drive DOS refuses makes
    // no sound.
    EXPECT_EQ(Sim.Beeps, 1);
    EXPECT_EQ(CurrentDrive(), 'C');
}

} // namespace
