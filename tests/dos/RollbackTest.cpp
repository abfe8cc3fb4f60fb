// INSTALL.COM under Debian's DOSBox with a game whose settings ask for rollback, over an install
// directory used before (a saved game, a file the game replaces): Esc in the middle of the set,
// and a run whose emulator is closed at the prompt for disk 2, then started again. Either way
// the destination afterwards is what it was, file for file with bytes and times.
#include "base/GameSettings.h"
#include "base/JournalRecord.h"
#include "tests/dos/DosBox.h"
#include "tests/dos/PackedGame.h"
#include "tests/support/InstallerTest.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

struct HeldFile {
    std::string Bytes;
    int64_t Seconds = 0;
    bool operator==(const HeldFile& other) const {
        return Bytes == other.Bytes && Seconds == other.Seconds;
    }
};

// Every file below `folder` with its bytes and time, every folder as an empty entry.
std::map<std::string, HeldFile> TreeOf(const std::string& folder) {
    std::map<std::string, HeldFile> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        HeldFile& held = tree[fs::relative(entry.path(), folder).string()];
        if (entry.is_directory())
            continue;
        struct stat info {};
        stat(entry.path().c_str(), &info);
        held = HeldFile{ReadHostFile(entry.path().string()), info.st_mtim.tv_sec};
    }
    return tree;
}

std::string Difference(const std::map<std::string, HeldFile>& expected,
                       const std::map<std::string, HeldFile>& actual) {
    std::string out;
    for (const auto& [name, held] : expected)
        if (actual.count(name) == 0 || !(actual.at(name) == held))
            out += "  " + std::string(actual.count(name) ? "changed " : "missing ") + name + "\n";
    for (const auto& [name, held] : actual)
        if (expected.count(name) == 0)
            out += "  added " + name + "\n";
    return out;
}

class DosRollbackTest : public InstallerTest {
  protected:
    void SetUp() override {
        InstallerTest::SetUp();
        const std::string missing = PackedInstallUnavailable();
        if (!missing.empty())
            GTEST_SKIP() << missing;
        // Two members over volumes of 60,000 bytes: the second begins on disk 1 and goes on
        // on disk 2, so that the prompt comes after the first has replaced README.TXT.
        const std::string game = Root + "/game";
        WriteHostFile(game + "/m1/VARLO.EXE", RandomBytes(30000, 1));
        WriteHostFile(game + "/m1/README.TXT", "Varlo, a game to be installed.\r\n");
        WriteHostFile(game + "/m2/DATA/LEVEL1.MAP", RandomBytes(40000, 2));
        WriteHostFile(game + "/m2/STORY.TXT", std::string(21000, 's'));
        A = MakeDrive('A');
        C = MakeDrive('C');
        const std::string command = std::string(INSTALLER_PACKER) + " -n QUARN -s 60000 -o '" + A +
                                    "' --stub '" + DosProgramPath("UNPACKER.EXE") + "' '" + game +
                                    "/m1' '" + game + "/m2' >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        PutFloppyInstaller(A);
        WriteHostFile(A + "/GAME.CFG", GAME_SETTINGS_SIGNATURE "1\r\nROLLBACK=1\r\nSPACE=1000\r\n");
        WriteHostFile(C + "/QUARN/TQ/SAVES/GAME1.SAV", "a saved game");
        WriteHostFile(C + "/QUARN/TQ/README.TXT", "the player's own notes");
        for (const char* name : {"QUARN/TQ/SAVES/GAME1.SAV", "QUARN/TQ/README.TXT"}) {
            const timespec times[2] = {{800000000, 0}, {800000000, 0}};
            utimensat(AT_FDCWD, (C + "/" + name).c_str(), times, 0);
        }
        Before = TreeOf(C);
    }

    DosBoxResult Install(const std::string& script, int timeoutSeconds = 120) const {
        DosBoxRun run;
        run.Build = DosBoxBuild::Debian; // the one that leaves the host folders as it wrote them
        run.Drives = {{'A', A, "floppy", ""}, {'C', C, "", ""}};
        run.Commands = {"a:", "install"};
        run.ScriptLines = script;
        run.TimeoutSeconds = timeoutSeconds;
        return RunInDosBox(run);
    }

    std::string A, C;
    std::map<std::string, HeldFile> Before;
};

constexpr const char* UpToTheCopy = "timeout 30\n"
                                    "wait \"Welcome\" Space\n"
                                    "wait \"Install from drive\" Enter Enter Enter \"y\"\n";

TEST_F(DosRollbackTest, EscAtTheSecondDiskLeavesTheDestinationAsItWas) {
    const DosBoxResult result = Install(std::string(UpToTheCopy) + "wait \"Insert disk 2\" Esc\n"
                                                                   "wait \"cancelled\" Enter\n");
    ASSERT_TRUE(result.Finished) << result.Problem;
    EXPECT_EQ(result.FailedWaitLine, 0);
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(Difference(Before, TreeOf(C)), "");
}

TEST_F(DosRollbackTest, ARunWhoseEmulatorWasClosedIsPutBackByTheNext) {
    // The emulator is ended from outside while the installer waits at the prompt for disk 2.
    const DosBoxResult stopped =
        Install(std::string(UpToTheCopy) + "wait \"Insert disk 2\"\n"
                                           "timeout 3600 wait \"a text that never comes\"\n",
                10);
    ASSERT_FALSE(stopped.Finished) << "the first run must not have ended by itself";
    ASSERT_TRUE(fs::exists(C + "/QUARN/TQ/ROLLBACK.JNL")) << "it stopped with its journal open";
    EXPECT_EQ(ReadHostFile(C + "/QUARN/TQ/README.TXT"), "Varlo, a game to be installed.\r\n")
        << "the first member had replaced it";

    const DosBoxResult next =
        Install(std::string(UpToTheCopy) + "wait \"interrupted installation\" Esc\n"
                                           "wait \"cancelled\" Enter\n");
    ASSERT_TRUE(next.Finished) << next.Problem;
    EXPECT_EQ(next.FailedWaitLine, 0) << "the notice that the earlier run was undone";
    EXPECT_EQ(next.ExitCode, 0);
    EXPECT_EQ(Difference(Before, TreeOf(C)), "");
}

// A journal whose record names a file outside the install directory as DOSBox reads a path:
// "..." for two folders up, ". ." for one. The next run takes nothing outside.
TEST_F(DosRollbackTest, AJournalNamingAFileOutsideTheInstallDirectoryTakesNothingThere) {
    WriteHostFile(C + "/OUTSIDE.TXT", "two folders up");
    WriteHostFile(C + "/QUARN/NOTES.TXT", "one folder up");
    for (const char* target : {"...\\OUTSIDE.TXT", ". .\\NOTES.TXT"}) {
        SCOPED_TRACE(target);
        uint8_t bytes[2][JournalRecordSize];
        JournalRecord first, outside;
        first.Run = outside.Run = 0x5EED;
        outside.Kind = JournalFile;
        outside.Index = 1;
        std::strcpy(outside.Target, target);
        EncodeJournalRecord(first, bytes[0]);
        EncodeJournalRecord(outside, bytes[1]);
        fs::create_directories(C + "/QUARN/TQ/ROLLBACK.BAK");
        WriteHostFile(C + "/QUARN/TQ/ROLLBACK.JNL",
                      std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
        Before = TreeOf(C);
        const DosBoxResult result =
            Install(std::string(UpToTheCopy) + "wait \"interrupted installation\" Esc\n"
                                               "wait \"cancelled\" Enter\n");
        ASSERT_TRUE(result.Finished) << result.Problem;
        EXPECT_EQ(result.FailedWaitLine, 0);
        EXPECT_EQ(ReadHostFile(C + "/OUTSIDE.TXT"), "two folders up");
        EXPECT_EQ(ReadHostFile(C + "/QUARN/NOTES.TXT"), "one folder up");
        fs::remove(C + "/QUARN/TQ/ROLLBACK.JNL");
        fs::remove(C + "/QUARN/TQ/ROLLBACK.BAK");
    }
}

// DOSBox moves a folder with the rename call that DOS keeps for files: a folder of the player's
// under the name of a member's file would have gone into the backup folder, and stayed there.
TEST_F(DosRollbackTest, AFolderOfThePlayersUnderAFilesNameStopsTheRunAndStaysWhereItIs) {
    WriteHostFile(C + "/QUARN/TQ/STORY.TXT/NOTE.TXT", "a folder of the player's");
    Before = TreeOf(C);
    const DosBoxResult result = Install(std::string(UpToTheCopy) + "wait \"Insert disk 2\" Space\n"
                                                                   "wait \"failed\" Enter\n");
    ASSERT_TRUE(result.Finished) << result.Problem;
    EXPECT_EQ(result.FailedWaitLine, 0);
    EXPECT_EQ(Difference(Before, TreeOf(C)), "");
}

} // namespace
