// INSTALL.COM installs a game under DOSBox from a floppy set that the packer makes with the DOS
// unpacking program: keys typed when the installer waits for them, the disk prompt answered,
// the files compared byte for byte, the stamp, the exit code and the screens that the
// simulated machine's tests hold as golden.
#include "tests/dos/DosBox.h"
#include "tests/dos/PackedGame.h"
#include "tests/support/InstallerTest.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

std::string ScreenRow(const VideoModel& screen, int row) {
    std::string text;
    for (int column = 0; column < VideoColumns; ++column)
        text += static_cast<char>(screen.Cells[(row - 1) * VideoColumns + column].Character);
    return text;
}

bool ScreenShows(const VideoModel& screen, const std::string& text) {
    for (int row = 1; row <= VideoRows; ++row)
        if (ScreenRow(screen, row).find(text) != std::string::npos)
            return true;
    return false;
}

class DosInstallTest : public InstallerTest {
  protected:
    void SetUp() override {
        InstallerTest::SetUp();
        const std::string missing = PackedInstallUnavailable();
        if (!missing.empty())
            GTEST_SKIP() << missing;
    }

    // Two members over volumes of 60000 bytes, so that the set needs a second disk.
    void MakeGame() {
        Game = Root + "/game";
        Files = {{"m1/VARLO.EXE", RandomBytes(30000, 1)},
                 {"m1/README.TXT", "Varlo, a game to be installed.\r\n"},
                 {"m2/DATA/LEVEL1.MAP", RandomBytes(40000, 2)},
                 {"m2/STORY.TXT", std::string(21000, 's')}};
        for (const auto& [name, bytes] : Files) {
            fs::create_directories(fs::path(Game + "/" + name).parent_path());
            WriteHostFile(Game + "/" + name, bytes);
        }
        const std::string command = std::string(INSTALLER_PACKER) + " -n QUARN -s 60000 -o '" +
                                    Root + "/volumes' --stub '" + DosProgramPath("UNPACKER.EXE") +
                                    "' '" + Game + "/m1' '" + Game + "/m2' >/dev/null";
        fs::create_directories(Root + "/volumes");
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // A: with the set's volumes (the first alone with `firstOnly`), the catalogue and the
    // installer carrying its trailer; an empty C:.
    void MakeFloppyDrives(bool firstOnly = false) {
        A = MakeDrive('A');
        C = MakeDrive('C');
        for (const auto& entry : fs::directory_iterator(Root + "/volumes"))
            if (!firstOnly || entry.path().filename() == "QUARN.001")
                fs::copy_file(entry.path(), A + "/" + entry.path().filename().string());
        PutFloppyInstaller(A);
    }

    // INSTALL.COM run from A: into C: with the keys of `script`.
    DosBoxResult RunInstall(std::vector<ScriptWord> script) const {
        DosBoxRun run;
        run.Drives = {{'A', A, "floppy", ""}, {'C', C, "", ""}};
        run.Commands = {"a:", "install"};
        run.Script = std::move(script);
        run.TimeoutSeconds = 120;
        return RunInDosBox(run);
    }

    // Every file of the game in the install directory byte for byte, VARLO.EXE stamped.
    void ExpectGameInstalled() const {
        for (const auto& [name, bytes] : Files) {
            const std::string target = C + "/QUARN/TQ/" + name.substr(3);
            const std::string expected =
                name == "m1/VARLO.EXE" ? bytes + InstallerTrailer() : bytes;
            EXPECT_TRUE(ReadHostFile(target) == expected) << target;
        }
    }

    std::string Game, A, C;
    std::vector<std::pair<std::string, std::string>> Files;
};

TEST_F(DosInstallTest, FloppyEditionInstallsTheSetIntoDriveC) {
    MakeGame();
    MakeFloppyDrives();

    // Welcome, the three fields of the options form, the question, the disk prompt, the end.
    const DosBoxResult result = RunInstall(
        {ScriptScreen, ScriptKey(KeySpace), ScriptScreen, ScriptKey(KeyEnter), ScriptScreen,
         ScriptKey(KeyEnter), ScriptScreen, ScriptKey(KeyEnter), ScriptScreen, ScriptKey('y'),
         ScriptScreen, ScriptKey(KeySpace), ScriptScreen, ScriptKey(KeySpace)});
    ASSERT_TRUE(result.Finished) << result.Problem;

    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.WordsUsed, result.ScriptWords);
    EXPECT_EQ(result.ReadsPastEnd, 0);
    ASSERT_EQ(result.Screens.size(), 8u);
    ExpectCapturedScreen("form/entry", result.Screens[1]);
    ExpectCapturedScreen("form/destination-focused", result.Screens[2]);
    ExpectCapturedScreen("form/path-focused", result.Screens[3]);
    ExpectCapturedScreen("form/question-focused", result.Screens[4]);
    EXPECT_NE(ScreenRow(result.Screens[5], 25).find("Insert disk 2 in drive A:"), std::string::npos)
        << ScreenRow(result.Screens[5], 25);
    EXPECT_NE(ScreenRow(result.Screens[6], 24).find("The game has been installed."),
              std::string::npos)
        << ScreenRow(result.Screens[6], 24);
    // The screen handed back to DOS: blank grey on black with the normal cursor at the top.
    const VideoModel& end = result.Screens[7];
    EXPECT_EQ(end.CursorFirstLine, 11);
    EXPECT_EQ(end.CursorLastLine, 12);
    EXPECT_EQ(end.Cells[0].Attribute, 0x07);

    ExpectGameInstalled();
    const std::string installed = C + "/QUARN/TQ";
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(installed))
        left.push_back(fs::relative(entry.path(), installed).string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"DATA", "DATA/LEVEL1.MAP", "README.TXT", "STORY.TXT",
                                              "VARLO.EXE"}));
}

// The CD edition from a CD-ROM drive D: with the marker CD.txt, the standard install type: the
// set INSTCD, then the drive-letter tool through the command interpreter (here a batch file the
// member brings along, which notes the letter it is given), and the closing lines on the
// standard output.
TEST_F(DosInstallTest, CdEditionInstallsTheCdSetAndRunsTheDriveLetterTool) {
    Game = Root + "/game";
    Files = {{"m1/VARLO.EXE", RandomBytes(20000, 3)},
             {"m1/CDLETTER.BAT", "@echo %1>CDLETTER.TXT\r\n"},
             {"m1/NOTE.TXT", "The data stays on the CD.\r\n"}};
    for (const auto& [name, bytes] : Files) {
        fs::create_directories(fs::path(Game + "/" + name).parent_path());
        WriteHostFile(Game + "/" + name, bytes);
    }
    const std::string d = MakeDrive('D');
    const std::string c = MakeDrive('C');
    const std::string command = std::string(INSTALLER_PACKER) + " -n INSTCD -s cd -o '" + d +
                                "' --stub '" + DosProgramPath("UNPACKER.EXE") + "' '" + Game +
                                "/m1' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    WriteHostFile(d + "/CD.txt", "");
    fs::copy_file(std::string(TEST_DIST_DIR) + "/INSTENG.DIP", d + "/INSTENG.DIP");
    WriteHostFile(d + "/CDINSTAL.COM",
                  ReadHostFile(DosProgramPath("CDINSTAL.COM")) + InstallerTrailer());

    DosBoxRun run;
    run.Drives = {{'D', d, "cdrom", ""}, {'C', c, "", ""}};
    run.Commands = {"d:", "cdinstal > c:\\out.txt"};
    run.Script = {ScriptKey(KeySpace), ScriptKey('1'), ScriptKey(KeyEnter), ScriptKey(KeyEnter),
                  ScriptKey(KeyEnter), ScriptKey('y'), ScriptScreen,        ScriptKey(KeySpace)};
    const DosBoxResult result = RunInDosBox(run);
    ASSERT_TRUE(result.Finished) << result.Problem;

    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.WordsUsed, result.ScriptWords);
    EXPECT_EQ(result.ReadsPastEnd, 0);
    ASSERT_EQ(result.Screens.size(), 2u);
    EXPECT_TRUE(ScreenShows(result.Screens[0], "The game has been installed."));
    const std::string installed = c + "/QUARN/TQ";
    for (const auto& [name, bytes] : Files) {
        const std::string target = installed + "/" + name.substr(3);
        const std::string expected = name == "m1/VARLO.EXE" ? bytes + InstallerTrailer() : bytes;
        EXPECT_TRUE(ReadHostFile(target) == expected) << target;
    }
    EXPECT_EQ(ReadHostFile(installed + "/CDLETTER.TXT"), "D\r\n");
    EXPECT_FALSE(ReadHostFile(c + "/OUT.TXT").empty());
}

// COMMAND.COM tries .COM before .EXE for a bare "temp": a TEMP.COM of the user's in the install
// directory (here one that ends at once) must not run in the member's place.
TEST_F(DosInstallTest, AUsersTempComDoesNotRunInTheMembersPlace) {
    MakeGame();
    MakeFloppyDrives();
    const std::string installed = C + "/QUARN/TQ";
    const std::string own = "\xCD\x20"; // INT 20h: back to DOS
    WriteHostFile(installed + "/TEMP.COM", own);

    const DosBoxResult result = RunInstall(
        {ScriptKey(KeySpace), ScriptKey(KeyEnter), ScriptKey(KeyEnter), ScriptKey(KeyEnter),
         ScriptKey('y'), ScriptKey(KeySpace), ScriptScreen, ScriptKey(KeySpace)});
    ASSERT_TRUE(result.Finished) << result.Problem;

    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.ReadsPastEnd, 0);
    ASSERT_EQ(result.Screens.size(), 2u);
    EXPECT_TRUE(ScreenShows(result.Screens[0], "The game has been installed."));
    ExpectGameInstalled();
    EXPECT_EQ(ReadHostFile(installed + "/TEMP.COM"), own);
}

// Reinstalling over an earlier copy of 2,000 files, the user presses Esc at the prompt for disk 2
// in the middle of the second member: what the run placed goes, the 2,000 stay. The record of
// them lives in a block that DOS gives the installer beside its own segment.
TEST_F(DosInstallTest, EscMidMemberOverThousandsOfEarlierFilesRemovesOnlyWhatTheRunPlaced) {
    MakeGame();
    MakeFloppyDrives(true);
    const std::string installed = C + "/QUARN/TQ";
    std::vector<std::string> earlier;
    for (int i = 0; i < 2000; ++i) {
        earlier.push_back("OLD" + std::to_string(i) + ".DAT");
        WriteHostFile(installed + "/" + earlier.back(), std::to_string(i));
    }
    std::sort(earlier.begin(), earlier.end());

    const DosBoxResult result = RunInstall(
        {ScriptKey(KeySpace), ScriptKey(KeyEnter), ScriptKey(KeyEnter), ScriptKey(KeyEnter),
         ScriptKey('y'), ScriptScreen, ScriptKey(KeyEsc), ScriptScreen, ScriptKey(KeySpace)});
    ASSERT_TRUE(result.Finished) << result.Problem;

    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.ReadsPastEnd, 0);
    ASSERT_EQ(result.Screens.size(), 3u);
    EXPECT_TRUE(ScreenShows(result.Screens[0], "Insert disk 2 in drive A:"));
    EXPECT_TRUE(ScreenShows(result.Screens[1], "The installation was cancelled."));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(installed))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, earlier) << "the first member's files and the working files are gone";
    EXPECT_EQ(ReadHostFile(installed + "/OLD1999.DAT"), "1999");
}

} // namespace
