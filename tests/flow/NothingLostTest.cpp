// Whole installations that must not lose a file of the user's: a "test.fil" where the write
// probe goes, the files of an install directory used before when the run fails or is
// cancelled, a game executable that is read-only, and a destination that fills up.
#include "tests/flow/InstallationFixture.h"

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

class NothingLost : public Installation {
  public:
    using Installation::Members;
    using Installation::SourceFolder;
    using Installation::Volumes;

    // A drive that reports room for the largest install but takes only `bytes` more.
    void FillsUpAfter(int64_t bytes) {
        DriveFaults& c = Sim.Drives[2];
        c.FreeSpaceFixed = true;
        c.FreeSpace = DiskFreeSpace{64, 65535, 512, 65535};
        c.FreeBytesLimit = bytes;
    }

  protected:
    // The keys of AcceptEverything with the path erased in its field, so that the root of the
    // destination drive is the install directory.
    std::vector<uint16_t> InstallIntoTheRoot() const {
        std::vector<uint16_t> keys = AcceptEverything();
        keys.insert(keys.begin() + (EditionCd ? 4 : 3), KeyEsc);
        return keys;
    }

    // The code in the error box when the program waited for its last key; -1 without a box.
    // The floppy edition shows no code there (0), only the box.
    int ErrorCodeAtLastKey() const {
        if (LastScreenAtKey.Cells[20 * 80].Attribute != AttrError)
            return -1;
        int code = 0;
        if (EditionCd)
            std::sscanf(RowAtLastKey(21).c_str(), "Error %d", &code);
        return code;
    }

    static void MakeReadOnly(const std::string& path) { chmod(path.c_str(), 0444); }

    static bool ReadOnly(const std::string& path) {
        struct stat info {};
        return stat(path.c_str(), &info) == 0 && (info.st_mode & 0222) == 0;
    }

    static timespec ModifiedTime(const std::string& path) {
        struct stat info {};
        stat(path.c_str(), &info);
        return info.st_mtim;
    }

    std::string Install() const { return DestinationFolder + "/QUARN/TQ"; }
};

// ---- the write probe ------------------------------------------------------------------------

struct ProbeCase {
    const char* Name;
    const char* HostName; // of the user's file in the root of the destination
    bool Folder;          // a folder of that name, with a file in it
    bool ReadOnly;
    bool IntoTheRoot; // the root is also the install directory
    bool ListFails;   // the second member's list is missing: the failed finish
};

void PrintTo(const ProbeCase& c, std::ostream* out) {
    *out << c.Name;
}

class UsersTestFil : public NothingLost, public ::testing::WithParamInterface<ProbeCase> {};

// Whatever "test.fil" the user has where the probe goes, it is there afterwards as it was, and
// the probe leaves nothing of its own behind.
TEST_P(UsersTestFil, IsKeptByteForByte) {
    const ProbeCase& c = GetParam();
    const std::string user = DestinationFolder + "/" + c.HostName;
    if (c.Folder)
        WriteHostFile(user + "/INSIDE.TXT", "in the user's folder");
    else
        WriteHostFile(user, "the user's test.fil");
    if (c.ReadOnly)
        MakeReadOnly(user);
    if (c.ListFails) {
        Members[1].ListMissing = true;
        InstallUnpacker(Members);
    }
    const std::set<std::string> before = FilesIn(DestinationFolder);

    const SimOutcome outcome = Run(c.IntoTheRoot ? InstallIntoTheRoot() : AcceptEverything());
    ASSERT_EQ(outcome.End, SimEnd::Terminated);
    EXPECT_EQ(RowAtLastKey(24), c.ListFails ? Text(MessageFailed)
                                : EditionCd ? Text(MessageHowToPlay)
                                            : Text(MessageInstalled));
    if (c.Folder)
        EXPECT_EQ(ReadHostFile(user + "/INSIDE.TXT"), "in the user's folder");
    else
        EXPECT_EQ(ReadHostFile(user), "the user's test.fil");
    EXPECT_EQ(ReadOnly(user), c.ReadOnly);
    // Nothing new in the root but what the installation placed there.
    const std::set<std::string> placed = {"README.TXT", "DATA/LEVEL1.DAT", "VARLO.EXE",
                                          "TEMP.EXE",   "temp.log",        "ZIP2.VER"};
    for (const std::string& name : FilesIn(DestinationFolder))
        if (before.count(name) == 0 && name.find('/') == std::string::npos) {
            EXPECT_TRUE(c.IntoTheRoot && placed.count(name) != 0) << name << " left in the root";
        }
    EXPECT_EQ(FsOpenHandleCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Probes, UsersTestFil,
    ::testing::Values(ProbeCase{"LowerCase", "test.fil", false, false, false, false},
                      ProbeCase{"UpperCase", "TEST.FIL", false, false, false, false},
                      ProbeCase{"MixedCaseReadOnly", "Test.Fil", false, true, false, false},
                      ProbeCase{"AFolder", "test.fil", true, false, false, false},
                      ProbeCase{"InTheInstallDirectory", "test.fil", false, false, true, false},
                      ProbeCase{"InTheInstallDirectoryWhenTheInstallationFails", "TEST.FIL", false,
                                true, true, true}),
    [](const auto& p) { return std::string(p.param.Name); });

// ---- an install directory used before -------------------------------------------------------

struct EndingCase {
    const char* Name;
    std::function<void(NothingLost&)> Arrange;
    int ExtraKeys;       // answers to prompts beyond AcceptEverything's, then Esc where needed
    bool Cancelled;      // the cancelled finish, else the failed one
    const char* Removed; // an installed file the ending removes, or ""
};

void PrintTo(const EndingCase& c, std::ostream* out) {
    *out << c.Name;
}

class UsedInstallDirectory : public NothingLost, public ::testing::WithParamInterface<EndingCase> {
  protected:
    void SetUp() override {
        NothingLost::SetUp();
        WriteHostFile(Install() + "/NOTES.TXT", "the user's notes");
        WriteHostFile(Install() + "/LOCKED.CFG", "a read-only setting");
        MakeReadOnly(Install() + "/LOCKED.CFG");
        WriteHostFile(Install() + "/SAVES/GAME1.SAV", "a saved game");
        WriteHostFile(Install() + "/a long name.txt", "no DOS name");
    }

    void ExpectUsersFilesKept() const {
        EXPECT_EQ(ReadHostFile(Install() + "/NOTES.TXT"), "the user's notes");
        EXPECT_EQ(ReadHostFile(Install() + "/LOCKED.CFG"), "a read-only setting");
        EXPECT_TRUE(ReadOnly(Install() + "/LOCKED.CFG"));
        EXPECT_EQ(ReadHostFile(Install() + "/SAVES/GAME1.SAV"), "a saved game");
        EXPECT_EQ(ReadHostFile(Install() + "/a long name.txt"), "no DOS name");
    }
};

// Every way a run can end after files were placed keeps the files that were there before.
TEST_P(UsedInstallDirectory, KeepsTheUsersFilesWhenTheRunFailsOrIsCancelled) {
    const EndingCase& c = GetParam();
    c.Arrange(*this);
    std::vector<uint16_t> keys = AcceptEverything();
    keys.insert(keys.end() - 1, static_cast<size_t>(c.ExtraKeys), ' ');
    if (c.Cancelled) // Esc at the prompt that the set cannot satisfy, then the finish's key
        keys.insert(keys.end() - 1, KeyEsc);
    const SimOutcome outcome = Run(keys);
    ASSERT_EQ(outcome.End, SimEnd::Terminated);
    EXPECT_EQ(outcome.ExitCode, 0);
    EXPECT_EQ(RowAtLastKey(24), c.Cancelled ? Text(MessageCancelled) : Text(MessageFailed));
    ExpectUsersFilesKept();
    if (*c.Removed != '\0') {
        EXPECT_FALSE(HostFileExists(Install() + "/" + c.Removed));
    }
    EXPECT_EQ(FsOpenHandleCount(), 0);
}

std::string LengthField(uint32_t length) {
    return std::string{static_cast<char>(length & 0xFF), static_cast<char>((length >> 8) & 0xFF),
                       static_cast<char>((length >> 16) & 0xFF), static_cast<char>(length >> 24)};
}

INSTANTIATE_TEST_SUITE_P(
    Endings, UsedInstallDirectory,
    ::testing::Values(EndingCase{"TheSecondListNamesAMissingFile",
                                 [](NothingLost& run) {
                                     run.Members[1].List += "MISSING.DAT\r\n";
                                     InstallUnpacker(run.Members);
                                 },
                                 0, false, "README.TXT"},
                      EndingCase{"TheFirstListIsMissing",
                                 [](NothingLost& run) {
                                     run.Members[0].ListMissing = true;
                                     InstallUnpacker(run.Members);
                                 },
                                 0, false, ""},
                      EndingCase{
                          "EscWhenTheLastVolumeIsMissingMidMember",
                          [](NothingLost& run) { fs::remove(run.SourceFolder + "/QUARN.003"); }, 0,
                          true, ""},
                      EndingCase{"EscAtTheWrongDiskMessage",
                                 [](NothingLost& run) {
                                     run.Volumes[1][0] = 9;
                                     WriteVolumeSet(run.SourceFolder, "QUARN", run.Volumes);
                                 },
                                 1, true, ""},
                      EndingCase{"ALengthFieldCutShort",
                                 [](NothingLost& run) {
                                     // The second member's length field loses its last two bytes.
                                     std::string& last = run.Volumes.back();
                                     const size_t at = last.size() - run.Members[1].Data.size() - 4;
                                     last = last.substr(0, at) + LengthField(9000).substr(0, 2);
                                     WriteVolumeSet(run.SourceFolder, "QUARN", run.Volumes);
                                 },
                                 0, false, ""},
                      EndingCase{"TheDestinationFillsUp",
                                 [](NothingLost& run) { run.FillsUpAfter(50000); }, 0, false, ""}),
    [](const auto& p) { return std::string(p.param.Name); });

TEST_F(NothingLost, AnInstallDirectoryOfThousandsOfFilesLosesOnlyWhatTheRunPlaced) {
    // Reinstalling over an earlier copy: 2,000 files before the run, and the second list names
    // a file that is missing. Every one of them stays; every file the run placed goes.
    std::set<std::string> before;
    for (int i = 0; i < 2000; ++i) {
        const std::string name = "OLD" + std::to_string(i) + ".DAT";
        WriteHostFile(Install() + "/" + name, std::to_string(i));
        before.insert(name);
    }
    Members[1].List += "MISSING.DAT\r\n";
    InstallUnpacker(Members);
    ASSERT_EQ(Run(AcceptEverything()).End, SimEnd::Terminated);
    EXPECT_EQ(RowAtLastKey(24), Text(MessageFailed));
    before.insert("DATA/LEVEL1.DAT"); // in a folder, which the clean-up leaves alone
    EXPECT_EQ(FilesIn(Install()), before);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(ReadHostFile(Install() + "/OLD" + std::to_string(i) + ".DAT"), std::to_string(i));
}

// ---- the game executable --------------------------------------------------------------------

TEST_F(NothingLost, AReadOnlyGameExecutableIsNeitherStampedNorTouched) {
    // The member unpacks the game read-only.
    timespec unpacked{};
    Sim.OnCommand = [unpack = Sim.OnCommand, &unpacked](const SimCommand& command) {
        unpack(command);
        const std::string game = command.HostFolder + "/VARLO.EXE";
        if (HostFileExists(game)) {
            MakeReadOnly(game);
            unpacked = ModifiedTime(game);
        }
    };
    const SimOutcome outcome = Run(AcceptEverything());
    ASSERT_EQ(outcome.End, SimEnd::Terminated);
    EXPECT_EQ(outcome.ExitCode, 0);
    EXPECT_EQ(RowAtLastKey(25), Text(MessageKeyAfterDone)) << "the run itself succeeds";
    EXPECT_EQ(ReadHostFile(Installed("VARLO.EXE")), "MZ the game");
    EXPECT_TRUE(ReadOnly(Installed("VARLO.EXE")));
    const timespec after = ModifiedTime(Installed("VARLO.EXE"));
    EXPECT_EQ(after.tv_sec, unpacked.tv_sec);
    EXPECT_EQ(after.tv_nsec, unpacked.tv_nsec);
    EXPECT_EQ(FsOpenHandleCount(), 0);
}

// ---- a destination that fills up ----------------------------------------------------------

struct FullCase {
    int64_t Room; // bytes the destination still takes when the copy starts
    int Code;     // the error box of the CD edition
};

void PrintTo(const FullCase& c, std::ostream* out) {
    *out << c.Room << " bytes of room";
}

class FullDestination : public NothingLost, public ::testing::WithParamInterface<FullCase> {};

// The members take 70000 and 9000 bytes; the first is cut over three volumes, so it is written
// as a chunk of 31989 bytes, a piece of 31999 and one of 6012.
TEST_P(FullDestination, IsReportedWithTheErrorBoxNeverAsSuccess) {
    UseCatalogueWith({{MessageNotInstalled, "Error %d"}});
    WriteHostFile(Install() + "/NOTES.TXT", "the user's notes");
    FillsUpAfter(GetParam().Room);
    const SimOutcome outcome = Run(AcceptEverything());
    ASSERT_EQ(outcome.End, SimEnd::Terminated);
    EXPECT_EQ(outcome.ExitCode, 0);
    EXPECT_EQ(RowAtLastKey(24), Text(MessageFailed));
    EXPECT_EQ(RowAtLastKey(22), Text(MessageFileUnusable));
    EXPECT_EQ(ErrorCodeAtLastKey(), EditionCd ? GetParam().Code : 0);
    EXPECT_TRUE(Sim.Stdout.empty()) << "no closing lines of success";
    EXPECT_FALSE(HostFileExists(Install() + "/TEMP.EXE"));
    EXPECT_EQ(ReadHostFile(Install() + "/NOTES.TXT"), "the user's notes");
    EXPECT_EQ(FsOpenHandleCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Rooms, FullDestination,
                         ::testing::Values(FullCase{0, 7}, FullCase{1000, 7}, FullCase{31989, 9},
                                           FullCase{69999, 9}, FullCase{70000 + 8999, 9}));

TEST_F(NothingLost, ARunThatFitsExactlySucceeds) {
    FillsUpAfter(70000 + 9000);
    const SimOutcome outcome = Run(AcceptEverything());
    ASSERT_EQ(outcome.End, SimEnd::Terminated);
    EXPECT_EQ(RowAtLastKey(25), Text(MessageKeyAfterDone));
    EXPECT_EQ(ReadHostFile(Installed("README.TXT")), "read me\r\n");
}

TEST_F(NothingLost, AGameWithNoRoomLeftForItsWholeTrailerKeepsItsOwnBytes) {
    // Ten bytes are left for the 34 of the trailer when the finish stamps the game.
    FillsUpAfter(70000 + 9000 + 10);
    const SimOutcome outcome = Run(AcceptEverything());
    ASSERT_EQ(outcome.End, SimEnd::Terminated);
    EXPECT_EQ(RowAtLastKey(25), Text(MessageKeyAfterDone));
    EXPECT_EQ(ReadHostFile(Installed("VARLO.EXE")), "MZ the game")
        << "no half trailer at the end of the game";
    EXPECT_EQ(FsOpenHandleCount(), 0);
}

} // namespace
