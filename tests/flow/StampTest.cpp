/*
 * Tests the 34-byte trailer, four signature bytes and a 30-byte block, that ties the installer to
 * the game. LoadStamp is checked for copying the block from the installer's end into
 * InstallState.Stamp.Block, and WriteStamp for putting that block at the end of the game. The
 * fixture supplies drives A and C, and the tests compare whole host files before and after. The
 * last two tests first run WriteStamp undisturbed to learn its sequence of DOS calls, then repeat
 * it with one chosen call failing.
 */
#include "flow/Stamp.h"
#include "base/InstallState.h"
#include "tests/support/InstallerTest.h"

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <utime.h>

namespace {

// The explicit length takes exactly the four signature bytes, so a 30-byte block gives 34 bytes in
// all.
std::string Trailer(const std::string& block) {
    return std::string("\x76\x98\x34\x12", 4) + block;
}

const std::string BlockA(30, 'a');
// Built by count, because a literal of zero bytes would be read as an empty string.
const std::string Zeros(30, '\0');

// The size must exceed 34, so a game that is nothing but a trailer comes back whole. A 134-byte
// game ending in a trailer is cut to its first 100 bytes.
std::string WithoutTrailer(const std::string& game) {
    return game.size() > 34 && game.compare(game.size() - 34, 4, "\x76\x98\x34\x12") == 0
               ? game.substr(0, game.size() - 34)
               : game;
}

class Stamp : public InstallerTest {
  protected:
    void SetUp() override {
        InstallerTest::SetUp();
        MakeDrive('A');
        MakeDrive('C');
        // Drives count from 0 for A, so 2 makes C the current drive.
        FsSelectDisk(2);
    }
    std::string Game() const { return DriveFolder('C') + "/varlo.exe"; }
};

struct LoadCase {
    const char* Name;
    std::string Installer;
    std::string ExpectedBlock;
};

class LoadStampCases : public Stamp, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadStampCases, ReadsTheBlockOnlyFromARealTrailer) {
    WriteHostFile(DriveFolder('A') + "/INSTALL.EXE", GetParam().Installer);
    LoadStamp("A:\\INSTALL.EXE");
    // The length of 30 is given because the block has no terminator and may hold zero bytes, which
    // must be compared too.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(InstallState.Stamp.Block), 30),
              GetParam().ExpectedBlock);
    EXPECT_EQ(FsOpenHandleCount(), 0);
}

// The size limit is tested from both sides: 34 bytes are no trailer, 35 are one byte of program
// and a trailer. The wrong signature differs only in its fourth byte.
INSTANTIATE_TEST_SUITE_P(
    Table, LoadStampCases,
    ::testing::Values(LoadCase{"WithTrailer", std::string(100, 'x') + Trailer(BlockA), BlockA},
                      LoadCase{"WithoutTrailer", std::string(100, 'x'), Zeros},
                      LoadCase{"OnlyATrailerIsNotOne", Trailer(BlockA), Zeros},
                      LoadCase{"OneByteMoreIsOne", "x" + Trailer(BlockA), BlockA},
                      LoadCase{"Empty", "", Zeros},
                      LoadCase{"SignatureHalfRight",
                               std::string(50, 'x') + "\x76\x98\x34\x13" + BlockA, Zeros}),
    [](const auto& p) { return std::string(p.param.Name); });

TEST_F(Stamp, MissingInstallerKeepsTheBlock) {
    LoadStamp("A:\\NOTHERE.EXE");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(InstallState.Stamp.Block), 30), Zeros);
}

struct WriteCase {
    const char* Name;
    std::string Game;
    std::string Expected;
};

class WriteStampCases : public Stamp, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteStampCases, GameEndsWithExactlyOneTrailerAndKeepsItsTime) {
    for (int i = 0; i < 30; ++i)
        InstallState.Stamp.Block[i] = 'a';
    WriteHostFile(Game(), GetParam().Game);
    // Entry 0 is the access time and entry 1 the modification time. DOS file times step by two
    // seconds, so an odd second with nanoseconds would not survive a trip through that format.
    const timespec old[2] = {{1000000000, 0}, {1234567891, 987654321}}; // odd seconds, ns
    ASSERT_EQ(utimensat(AT_FDCWD, Game().c_str(), old, 0), 0);
    WriteStamp();
    EXPECT_EQ(ReadHostFile(Game()), GetParam().Expected);
    struct stat info;
    ASSERT_EQ(stat(Game().c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, old[1].tv_sec);
    EXPECT_EQ(info.st_mtim.tv_nsec, old[1].tv_nsec);
    EXPECT_EQ(FsOpenHandleCount(), 0);
}

// Sizes go from 1000 to 1034 when appending, stay at 1034 when replacing, and go from 34 to 68
// when the whole game merely looks like a trailer.
INSTANTIATE_TEST_SUITE_P(
    Table, WriteStampCases,
    ::testing::Values(
        WriteCase{"Appended", std::string(1000, 'g'), std::string(1000, 'g') + Trailer(BlockA)},
        WriteCase{"ReplacedInPlace", std::string(1000, 'g') + Trailer(std::string(30, 'z')),
                  std::string(1000, 'g') + Trailer(BlockA)},
        WriteCase{"ThirtyFourBytesIsNoTrailer", Trailer(std::string(30, 'z')),
                  Trailer(std::string(30, 'z')) + Trailer(BlockA)},
        WriteCase{"EmptyGame", "", Trailer(BlockA)}),
    [](const auto& p) { return std::string(p.param.Name); });

TEST_F(Stamp, GameInTheDestinationsCurrentDirectoryIsTheOneStamped) {
    std::filesystem::create_directories(DriveFolder('C') + "/QUARN/TQ");
    WriteHostFile(DriveFolder('C') + "/QUARN/TQ/VARLO.EXE", "game");
    WriteHostFile(Game(), "other");
    ASSERT_EQ(FsChangeDirectory("C:\\QUARN\\TQ"), DosOk);
    // With A current, the game is found only through C's own current directory, and the copy in
    // C's root must stay untouched.
    FsSelectDisk(0);
    WriteStamp();
    EXPECT_EQ(ReadHostFile(DriveFolder('C') + "/QUARN/TQ/VARLO.EXE"), "game" + Trailer(Zeros));
    EXPECT_EQ(ReadHostFile(Game()), "other");
}

TEST_F(Stamp, MissingOrReadOnlyGameIsLeftAlone) {
    WriteStamp();
    EXPECT_FALSE(HostFileExists(Game()));

    WriteHostFile(Game(), "locked");
    std::filesystem::permissions(Game(), std::filesystem::perms::owner_read);
    WriteStamp();
    EXPECT_EQ(ReadHostFile(Game()), "locked");
    EXPECT_EQ(FsOpenHandleCount(), 0);
}

struct GameCase {
    const char* Name;
    std::string Game;
};

class FailingStampCalls : public Stamp, public ::testing::WithParamInterface<GameCase> {};

TEST_P(FailingStampCalls, LeaveTheGameWholeOrStampedOnce) {
    // Each DOS call of the stamp fails once in turn: the game is never cut short, overwritten
    // or given a second trailer, nor half of one.
    const std::string game = GetParam().Game;
    // The block is never filled here, so the expected trailer carries zeros. Both games end as 100
    // bytes plus 34.
    const std::string stamped = WithoutTrailer(game) + Trailer(Zeros);
    WriteHostFile(Game(), game);
    WriteStamp();
    ASSERT_EQ(ReadHostFile(Game()), stamped);
    const int calls = Sim.FaultableCalls;
    ASSERT_GT(calls, 5);
    for (int n = 1; n <= calls; ++n) {
        SCOPED_TRACE(Sim.CallLog[static_cast<size_t>(n - 1)]);
        // Each round starts from the same bytes, so damage from one failure cannot hide or cause
        // another.
        WriteHostFile(Game(), game);
        // The count restarts so that n is a position within this WriteStamp alone.
        Sim.FaultableCalls = 0;
        Sim.CallLog.clear();
        Sim.Fault = SimFault{n, DosErrorAccessDenied, false};
        WriteStamp();
        const std::string after = ReadHostFile(Game());
        EXPECT_TRUE(after == game || after == stamped) << after.size() << " bytes";
        EXPECT_EQ(FsOpenHandleCount(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Games, FailingStampCalls,
                         ::testing::Values(GameCase{"WithATrailer",
                                                    std::string(100, 'g') +
                                                        Trailer(std::string(30, 'z'))},
                                           GameCase{"WithoutOne", std::string(100, 'g')}),
                         [](const auto& p) { return std::string(p.param.Name); });

// The trailer's last bytes may reach the disk only at the close: a close that fails may have
// stored part of them, so the game goes back to its own bytes.
TEST_F(Stamp, AFailedCloseAfterAnAppendedTrailerLeavesTheGameAsItWas) {
    const std::string game(100, 'g');
    WriteHostFile(Game(), game);
    WriteStamp();
    int writingClose = 0;
    // Finds the first close logged directly after a write. Log indexes start at 0 and fault
    // numbers at 1, so a close at index 7 is call 8.
    for (size_t i = 1; i < Sim.CallLog.size() && writingClose == 0; ++i)
        if (Sim.CallLog[i - 1].rfind("write ", 0) == 0 && Sim.CallLog[i].rfind("close ", 0) == 0)
            writingClose = static_cast<int>(i) + 1;
    ASSERT_NE(writingClose, 0);

    WriteHostFile(Game(), game);
    Sim.FaultableCalls = 0;
    Sim.CallLog.clear();
    Sim.Fault = SimFault{writingClose, DosErrorAccessDenied, false};
    WriteStamp();
    // An unchanged game could also mean that nothing was ever written, so the close must be shown
    // to have failed.
    EXPECT_TRUE(Sim.FaultInjected);
    EXPECT_EQ(ReadHostFile(Game()), game);
    EXPECT_EQ(FsOpenHandleCount(), 0);
}

} // namespace
