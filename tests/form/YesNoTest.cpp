/*
 * Calls AskYesNo on its own, outside the form, with the question already written on its row. The
 * scripts answer by letter, by flipping Y and N with the arrows and confirming, or leave the field
 * with Esc, Up or Down. The checks then compare the returned FieldResult with the letter left on
 * the screen and its highlight.
 */
#include "form/YesNo.h"

#include "tests/form/FormTest.h"

namespace {

class YesNoTest : public FormTest {
  protected:
    void SetUp() override {
        FormTest::SetUp();
        OneFloppyMachine();
        PrepareForm();
        WriteQuestion();
    }
    // The question starts at column 20 and a blank follows it, hence 20 + length + 1.
    static int Column() { return 21 + static_cast<int>(Message(MessageInstallQuestion).size()); }
};

struct AnswerCase {
    const char* Name;
    KeyScript Keys;
    FieldResult Result;
    char Letter;              // the answer on the screen afterwards
    TextAttribute LetterAttr; // highlighted when the field was left without an answer
};

class YesNoAnswers : public YesNoTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(YesNoAnswers, AnswerWithTheLetterShown) {
    const AnswerCase& c = GetParam();
    Press(c.Keys);
    EXPECT_EQ(RunToReturn(AskYesNo), c.Result);
    EXPECT_EQ(SimCharAt(Column(), QuestionRow), c.Letter);
    EXPECT_EQ(SimAttrAt(Column(), QuestionRow), c.LetterAttr);
    // The letter on the screen and the one in FieldText must agree, even when the field was left
    // without an answer.
    EXPECT_EQ(InstallState.FieldText[0], c.Letter);
    EXPECT_EQ(Cells(QuestionRow, 20, Column() - 1), Message(MessageInstallQuestion) + " ");
    EXPECT_TRUE(RowBlank(StatusRow));
    EXPECT_EQ(CurrentAttribute(), AttrNormal);
}

// Left and Right both flip the letter, so three flips go from Y to N, Y and N again, and Space
// then confirms N. In OtherKeysWait the first four keys neither answer nor flip, and the N ends
// the wait.
INSTANTIATE_TEST_SUITE_P(
    Keys, YesNoAnswers,
    ::testing::Values(
        AnswerCase{"Y", Chars("Y"), FieldYes, 'Y', AttrNormal},
        AnswerCase{"N", Chars("N"), FieldNo, 'N', AttrNormal},
        AnswerCase{"LowerCaseY", Chars("y"), FieldYes, 'Y', AttrNormal},
        AnswerCase{"LowerCaseN", Chars("n"), FieldNo, 'N', AttrNormal},
        AnswerCase{"EnterTakesTheStartingY", {KeyEnter}, FieldYes, 'Y', AttrNormal},
        AnswerCase{"Space", {KeySpace}, FieldYes, 'Y', AttrNormal},
        AnswerCase{"RightThenEnter", {KeyRight, KeyEnter}, FieldNo, 'N', AttrNormal},
        AnswerCase{"TwoFlipsThenEnter", {KeyLeft, KeyRight, KeyEnter}, FieldYes, 'Y', AttrNormal},
        AnswerCase{
            "ThreeFlipsThenSpace", {KeyLeft, KeyLeft, KeyLeft, KeySpace}, FieldNo, 'N', AttrNormal},
        AnswerCase{"YWhileNIsShown", {KeyRight, 'Y'}, FieldYes, 'Y', AttrNormal},
        AnswerCase{"OtherKeysWait", {'X', '1', 187, KeyBackspace, 'N'}, FieldNo, 'N', AttrNormal},
        AnswerCase{"Esc", {KeyRight, KeyEsc}, FieldEsc, 'N', AttrField},
        AnswerCase{"Up", {KeyUp}, FieldUp, 'Y', AttrField},
        AnswerCase{"Down", {KeyDown}, FieldDown, 'Y', AttrField}),
    [](const ::testing::TestParamInfo<AnswerCase>& each) { return std::string(each.param.Name); });

TEST_F(YesNoTest, WaitsOnTheHighlightedLetterWithItsHelp) {
    Press({KeyRight});
    ASSERT_TRUE(RunToKeyWait(AskYesNo));
    EXPECT_EQ(SimCharAt(Column(), QuestionRow), 'N');
    EXPECT_EQ(SimAttrAt(Column(), QuestionRow), AttrField);
    EXPECT_EQ(CursorColumnNow(), Column());
    EXPECT_EQ(CursorRowNow(), QuestionRow);
    EXPECT_EQ(StatusText(), Message(MessageYesNoHelp));
    EXPECT_TRUE(AllAttributes(StatusRow, 1, 80, AttrNormal));
}

TEST_F(YesNoTest, EveryVisitStartsAtY) {
    // The first visit ends on N; the single Enter of the second must still give yes, so the
    // earlier letter is not taken over.
    Press({KeyRight, KeyEnter});
    EXPECT_EQ(RunToReturn(AskYesNo), FieldNo);
    Press({KeyEnter});
    EXPECT_EQ(RunToReturn(AskYesNo), FieldYes);
}

} // namespace
