// The screen toolkit as a real DOS program: the same code draws the same cells under DOSBox as
// on the simulated machine, whose screens are the golden ones.
#include "tests/dos/smoke/Smoke.h"
#include "screen/Keyboard.h"
#include "tests/dos/DosBox.h"
#include "tests/support/InstallerTest.h"
#include "tests/support/Screens.h"

#include <filesystem>

namespace {

std::string Catalogue() {
    return std::string(TEST_DIST_DIR) + "/INSTENG.DIP";
}

struct SmokeScreen {
    const char* Name;
    std::vector<uint16_t> KeysBefore;
};

const SmokeScreen SmokeScreens[] = {
    {"dos/smoke_box", {}},
    {"dos/smoke_key", {KeyUp}},
};

class DosSmokeTest : public InstallerTest {};

TEST_F(DosSmokeTest, SimulatedMachineDrawsTheGoldenScreens) {
    for (const SmokeScreen& screen : SmokeScreens) {
        SCOPED_TRACE(screen.Name);
        SimReset();
        ResetInstaller();
        const std::string c = MakeDrive('C');
        std::filesystem::copy_file(Catalogue(), c + "/INSTENG.DIP",
                                   std::filesystem::copy_options::overwrite_existing);
        for (uint16_t key : screen.KeysBefore)
            SimKey(key);
        const SimOutcome outcome = SimRun([] { RunSmoke(); }, true);
        EXPECT_EQ(outcome.End, SimEnd::WaitingForKey);
        ExpectScreen(screen.Name);
    }
}

TEST_F(DosSmokeTest, DosProgramDrawsTheSameScreensUnderDosBox) {
    const std::string missing = DosBoxUnavailable();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    const std::string c = MakeDrive('C');
    std::filesystem::copy_file(Catalogue(), c + "/INSTENG.DIP");
    std::filesystem::copy_file(DosProgramPath("SMOKE.COM"), c + "/SMOKE.COM");

    DosBoxRun run;
    run.Drives = {{'C', c, "", ""}};
    run.Commands = {"c:", "c:\\smoke.com"};
    run.Script = {ScriptScreen, ScriptKey(KeyUp), ScriptScreen, ScriptKey('y')};
    const DosBoxResult result = RunInDosBox(run);
    ASSERT_TRUE(result.Finished) << result.Problem;

    EXPECT_EQ(result.ExitCode, 'Y');
    EXPECT_EQ(result.WordsUsed, result.ScriptWords);
    EXPECT_EQ(result.ReadsPastEnd, 0);
    ASSERT_EQ(result.Screens.size(), 3u);
    ExpectCapturedScreen("dos/smoke_box", result.Screens[0]);
    ExpectCapturedScreen("dos/smoke_key", result.Screens[1]);
    // The file went through DOS from a near buffer and from the catalogue's block; the line
    // through the command interpreter ran in the current directory.
    EXPECT_EQ(ReadHostFile(c + "/SMOKE.TXT"), "200" + ReadHostFile(Catalogue()).substr(0, 16));
    EXPECT_EQ(ReadHostFile(c + "/RAN.TXT"), "ran\r\n");
}

} // namespace
