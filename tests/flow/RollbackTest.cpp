// A game with rollback: whatever way a run ends other than installed, the destination holds what
// it held before, file for file, byte for byte and time for time; installed, nothing of the
// rollback is left. Without it, the installer does what it always did.
#include "tests/flow/RollbackFixture.h"
#include "tests/support/Screens.h"

namespace {

constexpr const char* WorkingNames[] = {"QUARN/TQ/ROLLBACK.JNL", "QUARN/TQ/ROLLBACK.END",
                                        "QUARN/TQ/ROLLBACK.BAK"};

class Rollback : public RollbackRun {};

TEST_F(Rollback, AWholeRunLeavesTheGameAndNothingOfTheRollback) {
    const Tree before = TreeOf(DestinationFolder);
    ASSERT_EQ(Volumes.size(), 6u) << "a set over six disks";
    const SimOutcome outcome = Run(AcceptEverything());
    ASSERT_EQ(outcome.End, SimEnd::Terminated);
    EXPECT_EQ(RowAtLastKey(25), Text(MessageKeyAfterDone));
    const Tree after = TreeOf(DestinationFolder);
    EXPECT_TRUE(SameFiles(Installed(before), after)) << TreeDifference(Installed(before), after);
    for (const char* name : WorkingNames)
        EXPECT_EQ(after.count(name), 0u) << name;
    EXPECT_EQ(ReadHostFile(Install() + "/VARLO.EXE").find("MZ the game"), 0u);
    EXPECT_NE(ReadHostFile(Install() + "/VARLO.EXE"), "MZ the game") << "stamped";
    EXPECT_EQ(FsOpenHandleCount(), 0);
}

class EscAtEachDiskPrompt : public RollbackRun, public ::testing::WithParamInterface<int> {};

// Into a fresh drive, and over an install directory of the player's with saves, its files under
// the game's names or in another case (which the drives take for the same): whichever disk the
// player will not insert, the destination is as it was, names and their case too.
TEST_P(EscAtEachDiskPrompt, LeavesTheDestinationAsItWas) {
    const struct {
        const char* Name;
        const char* Notes; // the player's file under a name of the game's; null for none
        const char* Level;
    } destinations[] = {{"a fresh drive", nullptr, nullptr},
                        {"an install directory used before", "README.TXT", "DATA/LEVEL1.MAP"},
                        {"one whose names are in another case", "readme.txt", "Data/Level1.map"}};
    for (const auto& destination : destinations) {
        SCOPED_TRACE(destination.Name);
        if (destination.Notes != nullptr) {
            PowerOn();
            fs::remove_all(DestinationFolder);
            WriteHostFile(DestinationFolder + "/AUTOEXEC.BAT", "the player's own\r\n");
            WriteHostFile(Install() + "/SAVES/GAME1.SAV", "a saved game");
            WriteHostFile(Install() + "/" + destination.Notes,
                          "the player's notes, in the game's name");
            WriteHostFile(Install() + "/" + destination.Level, "the player's own level");
            SetTime(Install() + "/" + destination.Notes, 800000000);
        }
        const Tree before = TreeOf(DestinationFolder);
        const size_t prompt = static_cast<size_t>(GetParam());
        ASSERT_LT(prompt, Volumes.size());
        const SimOutcome outcome = Run(EscAtPrompt(prompt));
        ASSERT_EQ(outcome.End, SimEnd::Terminated);
        EXPECT_EQ(RowAtLastKey(24), Text(MessageCancelled));
        EXPECT_EQ(TreeDifference(before, TreeOf(DestinationFolder)), "");
        EXPECT_TRUE(Sim.Stdout.empty());
        EXPECT_EQ(FsOpenHandleCount(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Prompts, EscAtEachDiskPrompt, ::testing::Range(1, 6));

TEST_F(Rollback, AFailedListInTheLastMemberPutsEveryEarlierMemberBack) {
    // The last member's archive names another list: the one the installer checks is not there.
    std::vector<std::string> data;
    for (size_t i = 0; i < MemberContents.size(); ++i)
        data.push_back(MakeUnpackingMember(i + 1 == MemberContents.size() ? 9 : int(i + 1),
                                           MemberContents[i]));
    UseMemberData(data, std::vector<size_t>(64, 3000));
    const Tree before = TreeOf(DestinationFolder);
    const SimOutcome outcome = Run(AcceptEverything());
    ASSERT_EQ(outcome.End, SimEnd::Terminated);
    EXPECT_EQ(RowAtLastKey(24), Text(MessageFailed));
    EXPECT_EQ(RowAtLastKey(22), Text(MessageFileUnusable)) << "the error box stays";
    EXPECT_EQ(TreeDifference(before, TreeOf(DestinationFolder)), "");
}

TEST_F(Rollback, AMemberThatFailsPutsEveryEarlierMemberBack) {
    // A byte of the third member's data damaged: its unpacking stops half way, without a list.
    std::vector<std::string> data;
    for (size_t i = 0; i < MemberContents.size(); ++i)
        data.push_back(MakeUnpackingMember(int(i + 1), MemberContents[i]));
    data[2][data[2].find("SOUND/A.SND") + 20] ^= 0x5A;
    UseMemberData(data, std::vector<size_t>(64, 3000));
    const Tree before = TreeOf(DestinationFolder);
    ASSERT_EQ(Run(AcceptEverything()).End, SimEnd::Terminated);
    EXPECT_EQ(RowAtLastKey(24), Text(MessageFailed));
    EXPECT_EQ(TreeDifference(before, TreeOf(DestinationFolder)), "");
}

class FullDestinationUndone : public RollbackRun, public ::testing::WithParamInterface<int64_t> {};

// The disk takes that many bytes more: the copy of a member, or its unpacking, meets the end.
TEST_P(FullDestinationUndone, FailsAndLeavesTheDestinationAsItWas) {
    DriveFaults& c = Sim.Drives[2];
    c.FreeSpaceFixed = true;
    c.FreeSpace = DiskFreeSpace{64, 65535, 512, 65535};
    c.FreeBytesLimit = GetParam();
    WriteHostFile(Install() + "/SAVES/GAME1.SAV", "a saved game");
    const Tree before = TreeOf(DestinationFolder);
    ASSERT_EQ(Run(AcceptEverything()).End, SimEnd::Terminated);
    EXPECT_EQ(RowAtLastKey(24), Text(MessageFailed));
    EXPECT_EQ(TreeDifference(before, TreeOf(DestinationFolder)), "");
    EXPECT_EQ(FsOpenHandleCount(), 0);
}

// None: the journal's first record; then inside the first member's copy, its unpacking, the
// second member's copy, and the records of a later member.
INSTANTIATE_TEST_SUITE_P(Rooms, FullDestinationUndone,
                         ::testing::Values(0, 100, 2000, 4500, 9000, 16000, 24000));

// A patch of two members over an installed game, the second member on the second disk: Esc
// there, after the first member has replaced the program and added a file.
TEST_F(Rollback, APatchCancelledAtItsSecondDiskLeavesTheGameAsItWas) {
    WriteHostFile(Install() + "/GAME.EXE", "the game 1.0");
    WriteHostFile(Install() + "/DATA/LEVEL1.MAP", "the first level 1.0");
    WriteHostFile(Install() + "/SAVES/GAME1.SAV", "a saved game");
    chmod((Install() + "/DATA/LEVEL1.MAP").c_str(), 0444);
    int64_t time = 600000000;
    for (const char* name : {"GAME.EXE", "DATA/LEVEL1.MAP", "SAVES/GAME1.SAV"})
        SetTime(Install() + "/" + name, time += 1000);
    const std::vector<MemberFiles> patch = {
        {{"GAME.EXE", "the game 1.1 " + Noise(900, 7)}, {"PATCH.TXT", "what 1.1 mends"}},
        {{"DATA/LEVEL1.MAP", "the first level 1.1 " + Noise(900, 8)},
         {"DATA/EXTRA/BONUS.MAP", Noise(400, 9)}}};
    const std::string first = MakeUnpackingMember(1, patch[0]);
    UseMemberData({first, MakeUnpackingMember(2, patch[1])}, {1 + 6 + 4 + first.size() + 4 + 300});
    MemberContents = patch;
    ASSERT_EQ(Volumes.size(), 2u);
    const Tree before = TreeOf(DestinationFolder);

    std::vector<std::string> seen;
    Sim.OnKeyRead = [&] {
        LastScreenAtKey = Sim.Video;
        if (SimRowText(25).find("Insert disk 2") != std::string::npos)
            for (const char* name : {"GAME.EXE", "PATCH.TXT"})
                seen.push_back(ReadHostFile(Install() + "/" + name));
    };
    const SimOutcome outcome = Run(EscAtPrompt(1));
    ASSERT_EQ(outcome.End, SimEnd::Terminated);
    ASSERT_EQ(seen.size(), 2u) << "the prompt for disk 2";
    EXPECT_EQ(seen[0].rfind("the game 1.1", 0), 0u) << "the first member had replaced it";
    EXPECT_EQ(seen[1], "what 1.1 mends");
    EXPECT_EQ(RowAtLastKey(24), Text(MessageCancelled));
    EXPECT_EQ(TreeDifference(before, TreeOf(DestinationFolder)), "");
}

TEST_F(Rollback, AStopBeforeTheCopyLeavesNoFolderOfTheRun) {
    // Too little room: the check stops the run after the install directory was made.
    WriteHostFile(SourceFolder + "/GAME.CFG",
                  GAME_SETTINGS_SIGNATURE "1\r\nROLLBACK=1\r\nSPACE=4294967295\r\n");
    const Tree before = TreeOf(DestinationFolder);
    std::vector<uint16_t> keys = UpToTheCopy();
    keys.insert(keys.end(), {KeyEnter, KeyEnter});
    ASSERT_EQ(Run(keys).End, SimEnd::Terminated);
    EXPECT_EQ(RowAtLastKey(24), Text(MessageCancelled));
    EXPECT_EQ(TreeDifference(before, TreeOf(DestinationFolder)), "");
}

TEST_F(Rollback, ABackupFolderThatHoldsFilesStopsTheRunBeforeAnythingChanges) {
    // What a damaged journal left: files of the player's that nothing records any more.
    WriteHostFile(Install() + "/ROLLBACK.BAK/00000003.OLD", "a file of the player's");
    UseCatalogueWith({{MessageNotInstalled, "Error %d"}});
    const Tree before = TreeOf(DestinationFolder);
    std::vector<uint16_t> keys = UpToTheCopy();
    keys.push_back(KeyEnter);
    ASSERT_EQ(Run(keys).End, SimEnd::Terminated);
    EXPECT_EQ(RowAtLastKey(24), Text(MessageFailed));
    if (EditionCd) {
        EXPECT_EQ(RowAtLastKey(21), "Error 14");
    }
    EXPECT_EQ(TreeDifference(before, TreeOf(DestinationFolder)), "");
}

// A file of the player's under a name the rollback works with is no journal: it is never
// removed, and a game without rollback installs beside it. One with rollback cannot begin its
// journal there, and stops before anything changes.
TEST_F(Rollback, APlayersFileUnderAJournalsNameIsNeverTakenForOne) {
    const struct {
        const char* Name;
        std::string Bytes;
    } files[] = {{"ROLLBACK.JNL", "the player's own"},
                 {"ROLLBACK.JNL", Noise(1000, 11)},
                 {"rollback.end", "the player's own notes, longer than nothing"},
                 {"ROLLBACK.END", Noise(128, 12)},
                 {"Rollback.Bak", "a file under the backup folder's name"}};
    for (const auto& file : files)
        for (const bool rollback : {true, false}) {
            SCOPED_TRACE(std::string(file.Name) + " of " + std::to_string(file.Bytes.size()) +
                         (rollback ? " bytes, with rollback" : " bytes, without"));
            PowerOn();
            fs::remove_all(DestinationFolder);
            WriteHostFile(Install() + "/" + file.Name, file.Bytes);
            WriteHostFile(SourceFolder + "/GAME.CFG", GAME_SETTINGS_SIGNATURE "1\r\nROLLBACK=" +
                                                          std::string(rollback ? "1" : "0") +
                                                          "\r\nSPACE=1000\r\n");
            const Tree before = TreeOf(DestinationFolder);
            ASSERT_EQ(Run(AcceptEverything()).End, SimEnd::Terminated);
            const Tree after = TreeOf(DestinationFolder);
            if (rollback) {
                EXPECT_EQ(RowAtLastKey(24), Text(MessageFailed));
                EXPECT_EQ(TreeDifference(before, after), "");
            } else {
                EXPECT_EQ(RowAtLastKey(25), Text(MessageKeyAfterDone));
                EXPECT_TRUE(SameFiles(Installed(before), after))
                    << TreeDifference(Installed(before), after);
            }
        }
}

TEST_F(Rollback, WithoutItTheRunLeavesWhatTheInstallerAlwaysLeft) {
    // The sample's way: Esc at the prompt for the last disk removes the files placed in the
    // install directory itself, the folders and their files stay, and no working name of the
    // rollback is ever made.
    WriteHostFile(SourceFolder + "/GAME.CFG",
                  GAME_SETTINGS_SIGNATURE "1\r\nROLLBACK=0\r\nSPACE=1000\r\n");
    bool journalSeen = false;
    Sim.OnKeyRead = [&] {
        LastScreenAtKey = Sim.Video;
        journalSeen = journalSeen || HostFileExists(Install() + "/ROLLBACK.JNL") ||
                      HostFileExists(Install() + "/ROLLBACK.BAK");
    };
    ASSERT_EQ(Run(EscAtPrompt(Volumes.size() - 1)).End, SimEnd::Terminated);
    EXPECT_EQ(RowAtLastKey(24), Text(MessageCancelled));
    EXPECT_FALSE(journalSeen);
    EXPECT_FALSE(HostFileExists(Install() + "/GAME.EXE"));
    EXPECT_EQ(ReadHostFile(Install() + "/DATA/LEVEL1.MAP"), MemberContents[1][0].second);
}

} // namespace

namespace {

// What the player sees of a run that stopped: the next run's notice once it has put the
// destination back, and the one when it could not all be.
TEST_F(Rollback, TheNextRunSaysItPutTheDestinationBack) {
    if (EditionCd)
        GTEST_SKIP() << "the floppy edition's screens";
    Sim.StopAtCall = 200; // in the first member's unpacking
    ASSERT_EQ(Run(AcceptEverything(), true).End, SimEnd::Stopped);
    const std::string journal = ReadHostFile(Install() + "/ROLLBACK.JNL");
    ASSERT_FALSE(journal.empty());
    PowerOn();
    Run(UpToTheCopy(), true);
    ExpectScreen("sequence/rollback-undone");

    // The same run, the journal's first record damaged and a file in the backup folder.
    PowerOn();
    WriteHostFile(Install() + "/ROLLBACK.JNL", "damaged" + journal.substr(7));
    WriteHostFile(Install() + "/ROLLBACK.BAK/00000005.OLD", "a file of the player's");
    std::vector<uint16_t> keys = UpToTheCopy();
    Run(keys, true);
    ExpectScreen("sequence/rollback-not-all-undone");
    keys.push_back(KeyEnter);
    PowerOn();
    ASSERT_EQ(Run(keys, true).End, SimEnd::WaitingForKey);
    EXPECT_EQ(RowAtLastKey(24), Text(MessageFailed));
    EXPECT_EQ(ReadHostFile(Install() + "/ROLLBACK.BAK/00000005.OLD"), "a file of the player's");
}

} // namespace
