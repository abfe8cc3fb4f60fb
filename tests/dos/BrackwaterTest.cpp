// The second example game, Brackwater, packed from its own manifest for DOS
// (build/sample/dos/brackwater/), installed under DOSBox by INSTALL.COM and CDINSTAL.COM: its
// own screens (the golden screens its host programs show in a terminal), its set BRACK, its
// directory GAMES\BRACKWTR, its program BRACKWTR.EXE stamped with the manifest's stamp, and the
// room its settings give asked for on a drive that has less.
#include "base/Catalogue.h"
#include "screen/Keyboard.h"
#include "tests/dos/DosBox.h"
#include "tests/dos/PackedGame.h"
#include "tests/support/InstallerTest.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

const char* const Title = "Brackwater, the second example game of the installer";

std::string Game(const std::string& path) {
    return std::string(DOS_SAMPLE_DIR) + "/brackwater/" + path;
}

class DosBrackwaterTest : public PackedMediaTest {
  protected:
    void SetUp() override {
        InstallerTest::SetUp();
        SetUpMedia(std::string(DOS_SAMPLE_DIR) + "/brackwater",
                   "the DOS media of the second example game");
    }

    // A copy of a medium in the folder of `letter`, whose catalogue, the game's own, the test
    // reads its texts from.
    std::string GameMedium(char letter, const std::string& medium, const std::string& program) {
        const std::string folder = Medium(letter, medium, program);
        UseCatalogue(folder + "/INSTENG.DIP");
        return folder;
    }

    // Drive C: holds the game's folders merged in GAMES\BRACKWTR, its program stamped with
    // the installer's trailer, and nothing else but `besides` in its root.
    void ExpectInstalled(const std::string& besides) {
        std::map<std::string, std::string> expected;
        for (const char* folder : {"program", "data"})
            for (const auto& [name, bytes] : FilesUnder(Game(std::string("game/") + folder)))
                expected["GAMES/BRACKWTR/" + name] = bytes;
        ASSERT_TRUE(expected.count("GAMES/BRACKWTR/BRACKWTR.EXE"));
        expected["GAMES/BRACKWTR/BRACKWTR.EXE"] += Trailer;
        std::map<std::string, std::string> installed = FilesUnder(C);
        EXPECT_EQ(installed[besides], StampedGameOutput(Title, Trailer))
            << "the installed game shows the manifest's stamp";
        installed.erase(besides);
        ExpectFiles(installed, expected);
    }
};

TEST_F(DosBrackwaterTest, FloppyEditionInstallsTheGameWithItsOwnSettings) {
    const std::string a = GameMedium('A', "floppy/disk1", "INSTALL.COM");
    DosBoxRun run;
    run.Drives = {{'A', a, "floppy", ""}, {'C', C, "", ""}};
    run.Commands = {"a:", "install"};
    run.After = {"brackwtr > c:\\brack.out"}; // in the directory the installer leaves the user in
    run.Script = {ScriptScreen,        ScriptKey(KeySpace), ScriptKey(KeyEnter),
                  ScriptKey(KeyEnter), ScriptScreen,        ScriptKey(KeyEnter),
                  ScriptKey('y'),      ScriptScreen,        ScriptKey(KeyEnter)};
    const DosBoxResult result = RunInDosBox(run);
    ASSERT_TRUE(result.Finished) << result.Problem;

    EXPECT_EQ(result.ExitCode, 0);
    ExpectScriptRan(result);
    ASSERT_EQ(result.Screens.size(), 4u);
    ExpectCapturedScreen("e2e/brackwater-welcome-floppy", result.Screens[0]);
    EXPECT_NE(Row(result.Screens[1], 16).find("   C:\\GAMES\\BRACKWTR   "), std::string::npos)
        << "the path field offers the game's directory";
    ExpectCapturedScreen("e2e/brackwater-done-floppy", result.Screens[2]);
    ExpectInstalled("BRACK.OUT");
}

TEST_F(DosBrackwaterTest, CdEditionInstallsTheGameWithItsOwnSettings) {
    const std::string d = GameMedium('D', "cd", "CDINSTAL.COM");
    DosBoxRun run;
    run.Drives = {{'D', d, "cdrom", ""}, {'C', C, "", ""}};
    run.Commands = {"d:", "cdinstal > c:\\closing.out"};
    run.After = {"brackwtr > c:\\brack.out"};
    run.Script = {ScriptScreen,        ScriptKey(KeySpace), ScriptScreen,        ScriptKey('2'),
                  ScriptKey(KeyEnter), ScriptKey(KeyEnter), ScriptKey(KeyEnter), ScriptKey('y'),
                  ScriptScreen,        ScriptKey(KeyEnter)};
    const DosBoxResult result = RunInDosBox(run);
    ASSERT_TRUE(result.Finished) << result.Problem;

    EXPECT_EQ(result.ExitCode, 0);
    ExpectScriptRan(result);
    ASSERT_EQ(result.Screens.size(), 4u);
    ExpectCapturedRows("e2e/brackwater-welcome-floppy", result.Screens[0], 1, 25);
    ExpectCapturedScreen("e2e/brackwater-install-type", result.Screens[1]);
    ExpectCapturedScreen("e2e/brackwater-done-cd", result.Screens[2]);
    EXPECT_EQ(ReadHostFile(C + "/CLOSING.OUT"),
              Text(MessageInstalledCd) + "\r\n" + Text(MessageHowToPlay) + "\r\n");
    fs::remove(C + "/CLOSING.OUT");
    ExpectInstalled("BRACK.OUT");
}

// C: a floppy-sized drive of 200 KB, less than the room the packer computed for the game.
TEST_F(DosBrackwaterTest, TooLittleRoomNamesTheRoomTheSettingsGive) {
    const std::string a = GameMedium('A', "floppy/disk1", "INSTALL.COM");
    const std::string settings = ReadHostFile(a + "/GAME.CFG");
    const size_t at = settings.find("\r\nSPACE=");
    ASSERT_NE(at, std::string::npos) << settings;
    const unsigned long space = std::stoul(settings.substr(at + 8));
    ASSERT_GT(space, 200ul * 1024) << settings;
    DosBoxRun run;
    run.Drives = {{'A', a, "floppy", ""}, {'C', C, "floppy", "-freesize 200"}};
    run.Commands = {"a:", "install"};
    run.Script = {ScriptKey(KeySpace), ScriptKey(KeyEnter), ScriptKey(KeyEnter),
                  ScriptKey(KeyEnter), ScriptKey('y'),      ScriptScreen,
                  ScriptKey(KeySpace), ScriptScreen,        ScriptKey(KeyEnter)};
    const DosBoxResult result = RunInDosBox(run);
    ASSERT_TRUE(result.Finished) << result.Problem;

    EXPECT_EQ(result.ExitCode, 0);
    ExpectScriptRan(result);
    ASSERT_EQ(result.Screens.size(), 3u);
    char noRoom[82];
    std::snprintf(noRoom, sizeof noRoom, Text(MessageNoRoom).c_str(), space);
    EXPECT_EQ(Row(result.Screens[0], 24), noRoom);
    EXPECT_EQ(Row(result.Screens[1], 24), Text(MessageCancelled));
    EXPECT_TRUE(FilesUnder(C + "/GAMES/BRACKWTR").empty()) << "nothing was installed";
}

} // namespace
