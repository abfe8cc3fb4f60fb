/*
 * Checks the question asked before installing to a small destination. Each test first completes
 * the options form, then sets DestinationClass and runs ConfirmInstall with queued keys, either
 * until it waits for a key or until it returns. Classes 2 to 5 bring up the question; the larger
 * ones tried go straight through.
 */
#include "form/ConfirmInstall.h"
#include "form/OptionsForm.h"
#include "form/YesNo.h"

#include "tests/form/FormTest.h"

namespace {

// The confirmation screen comes up over the form the user has just accepted.
class ConfirmInstallTest : public FormTest {
  protected:
    void SetUp() override {
        FormTest::SetUp();
        OneFloppyMachine();
        PrepareForm();
        Press({KeyEnter, KeyEnter, KeyEnter, 'Y'});
        // A fatal failure here keeps the test body from running over a form that was not accepted.
        ASSERT_EQ(RunToReturn(RunOptionsForm), 1);
    }
};

class ConfirmClasses : public ConfirmInstallTest, public ::testing::WithParamInterface<int16_t> {};

TEST_P(ConfirmClasses, AsksOverTheFormForASmallDestination) {
    InstallState.DestinationClass = GetParam();
    ASSERT_TRUE(RunToKeyWait(ConfirmInstall));
    ExpectScreen("form/confirm");
}

INSTANTIATE_TEST_SUITE_P(SmallDestinations, ConfirmClasses,
                         ::testing::Values(int16_t{2}, int16_t{3}, int16_t{4}, int16_t{5}));

TEST_F(ConfirmInstallTest, OnlyYesOrEscEndTheQuestion) {
    InstallState.DestinationClass = 3;
    // The answer letter stands right behind the question, which starts in column 21.
    const int column = 21 + static_cast<int>(Message(MessageInstallQuestion).size());
    // No, No shown with Enter or Space, Up and Down all ask again, from Y.
    Press({'N', KeyRight, KeyEnter, KeyLeft, KeySpace, KeyUp, KeyDown, KeyRight});
    // N starts the question again at Y. Right then shows N, which Enter rejects; Left and Space do
    // the same, Up and Down ask again, and the final Right leaves N on the screen.
    ASSERT_TRUE(RunToKeyWait(ConfirmInstall));
    EXPECT_EQ(SimCharAt(column, QuestionRow), 'N');
    EXPECT_EQ(StatusText(), Message(MessageYesNoHelp));

    // After N and Down the question is back at Y, so Enter alone confirms.
    Press({'N', KeyDown, KeyEnter});
    EXPECT_EQ(RunToReturn(ConfirmInstall), 1);
    EXPECT_TRUE(RowBlank(24));
    EXPECT_TRUE(RowBlank(StatusRow));

    Press({'N', KeyEsc});
    EXPECT_EQ(RunToReturn(ConfirmInstall), StageEsc);
    EXPECT_TRUE(RowBlank(24));
    EXPECT_TRUE(RowBlank(StatusRow));
    EXPECT_EQ(CurrentAttribute(), AttrNormal);
}

// No key is queued, so a question would leave the call waiting rather than returning 1.
TEST_F(ConfirmInstallTest, LargerClassesPassSilently) {
    for (int destinationClass : {6, 7, 100}) {
        InstallState.DestinationClass = static_cast<int16_t>(destinationClass);
        const std::string before = RenderScreen(Sim.Video);
        EXPECT_EQ(RunToReturn(ConfirmInstall), 1);
        EXPECT_EQ(RenderScreen(Sim.Video), before) << "class " << destinationClass;
    }
}

} // namespace
