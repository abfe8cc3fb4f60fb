#include "engine/Extraction.h"

#include "engine/InstallError.h"
#include "screen/Keyboard.h"
#include "tests/engine/EngineFixture.h"

#include <cstring>

namespace {

class ExtractionTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        Arrange();
    }

    // The user's files in the destination before the installation, and the record of them.
    void Arrange() {
        // The two files survive a discard for different reasons: USER.CFG is in the record, while
        // GAME1.SAV lies in a subdirectory, where discarding removes nothing.
        WriteHostFile(InstallFile("USER.CFG"), "the user's");
        WriteHostFile(InstallFile("SAVES/GAME1.SAV"), "a saved game");
        EnterInstallDirectory();
        PaintBackground();
    }

    // The volumes carry the packed data alone; the unpacker gets the whole members, with the files
    // and the list that running temp.exe is to produce. The capacities are the sizes of successive
    // volumes, and tests that pass none queue no key for a disk change.
    void UseMembers(const std::vector<PackedMember>& members, std::vector<size_t> capacities) {
        VolumeLayout layout;
        for (const PackedMember& member : members)
            layout.Members.push_back(member.Data);
        layout.Capacities = std::move(capacities);
        WriteSet(layout);
        InstallUnpacker(members);
    }

    int16_t Extract() {
        // No test expects -99, so a run that ends at a key wait before ExtractAll returns cannot
        // pass for a finished one.
        int16_t result = -99;
        SimRun([&] { result = ExtractAll(); });
        return result;
    }

    void ExpectUserFilesKept() const {
        EXPECT_EQ(ReadHostFile(InstallFile("USER.CFG")), "the user's");
        EXPECT_EQ(ReadHostFile(InstallFile("SAVES/GAME1.SAV")), "a saved game");
    }

    std::vector<std::string> FilesInInstallDir() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(InstallDir))
            if (entry.is_regular_file())
                names.push_back(entry.path().lexically_relative(InstallDir).string());
        // A directory iterator gives no fixed order. Expected lists must therefore be written in
        // byte order, with SAVES/ before SOUND.DAT.
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::vector<std::string> ListsOpened() {
        std::vector<std::string> lists;
        // The prefix leaves out the volumes and the game files that are opened as well. Dropping
        // five characters turns "open ZIP1.VER" into "ZIP1.VER".
        for (const std::string& call : Sim.CallLog)
            if (call.rfind("open ZIP", 0) == 0)
                lists.push_back(call.substr(5));
        return lists;
    }
};

// Member 2 is larger than the 64000-byte block an extraction allocates, so it cannot be copied in
// one piece.
std::vector<PackedMember> ThreeMembers() {
    return {MakePackedMember(1, 5000, {{"VARLO.EXE", "the game"}, {"DATA/LEVEL1.DAT", "one"}}),
            MakePackedMember(2, 70000, {{"DATA/LEVEL2.DAT", "two"}}),
            MakePackedMember(3, 300, {{"SOUND.DAT", "three"}})};
}

TEST_F(ExtractionTest, UnpacksEveryMemberInTheDestinationAndLeavesNoWorkingFile) {
    // Volume 1 has room for 7 bytes ahead of the members, member 1's 4-byte length and 5000 bytes,
    // then member 2's length and 20000 of its 70000 bytes. The other 50000 come from volume 2,
    // hence one disk prompt and one key.
    UseMembers(ThreeMembers(), {7 + 4 + 5000 + 4 + 20000});
    // The destination drive need not be current: the driver makes it so.
    DosSelectDisk(0);
    SimType(" ");
    EXPECT_EQ(Extract(), 1);

    ASSERT_EQ(Sim.Commands.size(), 3u);
    // The command names neither a drive nor a directory for temp.exe and temp.log, so both depend
    // on the install directory being current. Drives count from 0, which makes C: drive 2.
    for (const SimCommand& command : Sim.Commands) {
        EXPECT_EQ(command.Line, "temp.exe -d -o > temp.log");
        EXPECT_EQ(command.Drive, 2);
        EXPECT_EQ(command.HostFolder, std::filesystem::canonical(InstallDir).string());
    }
    const std::vector<std::string> lists = {"ZIP1.VER", "ZIP2.VER", "ZIP3.VER"};
    EXPECT_EQ(ListsOpened(), lists);
    const std::vector<std::string> files = {"DATA/LEVEL1.DAT", "DATA/LEVEL2.DAT", "SAVES/GAME1.SAV",
                                            "SOUND.DAT",       "USER.CFG",        "VARLO.EXE"};
    EXPECT_EQ(FilesInInstallDir(), files);
    EXPECT_EQ(ReadHostFile(InstallFile("VARLO.EXE")), "the game");
    EXPECT_EQ(Trimmed(SimRowText(25)), "Unpacking the game files...");
    EXPECT_EQ(DosCurrentDisk(), 2);
    ExpectNothingHeld();
}

TEST_F(ExtractionTest, AnEmptySetRunsNothingAndSucceeds) {
    UseMembers({}, {});
    EXPECT_EQ(Extract(), 1);
    EXPECT_TRUE(Sim.Commands.empty());
    const std::vector<std::string> files = {"SAVES/GAME1.SAV", "USER.CFG"};
    EXPECT_EQ(FilesInInstallDir(), files);
    ExpectNothingHeld();
}

class MissingListTest : public ExtractionTest, public ::testing::WithParamInterface<int> {};

TEST_P(MissingListTest, ShowsItsBoxAndLeavesTheWorkingFiles) {
    UseEnglishCatalogueWith({{MessageNotInstalled, "Error %d"}});
    std::vector<PackedMember> members = ThreeMembers();
    members[static_cast<size_t>(GetParam() - 1)].ListMissing = true;
    UseMembers(members, {});
    EXPECT_EQ(Extract(), 0);
    // A list that fails for the first member gives code 11, for a later member 13.
    EXPECT_EQ(ShownErrorCode(), GetParam() == 1 ? 11 : 13);
    // The list is looked for after the unpacker has run, and no further member is started: a list
    // missing for member 2 means two commands.
    EXPECT_EQ(Sim.Commands.size(), static_cast<size_t>(GetParam()));
    EXPECT_TRUE(HostFileExists(InstallFile("TEMP.EXE")));
    EXPECT_TRUE(HostFileExists(InstallFile("temp.log")));
    // A list that cannot be opened removes nothing, unlike one that names a missing file, as in
    // the next test.
    EXPECT_TRUE(HostFileExists(InstallFile("VARLO.EXE")));
    ExpectUserFilesKept();
    ExpectNothingHeld();
}

INSTANTIATE_TEST_SUITE_P(FirstAndSecondMember, MissingListTest, ::testing::Values(1, 2));

TEST_F(ExtractionTest, AListNamingAMissingFileRemovesTheInstallationsFiles) {
    UseEnglishCatalogueWith({{MessageNotInstalled, "Error %d"}});
    std::vector<PackedMember> members = ThreeMembers();
    members[1].List += "MISSING.DAT\r\n";
    UseMembers(members, {});
    EXPECT_EQ(Extract(), 0);
    EXPECT_EQ(ShownErrorCode(), 13);
    // VARLO.EXE goes although member 1's own list had passed, because discarding goes by the
    // record and not by member. The files in DATA stay because subdirectories are left alone, and
    // SOUND.DAT was not unpacked yet.
    const std::vector<std::string> files = {"DATA/LEVEL1.DAT", "DATA/LEVEL2.DAT", "SAVES/GAME1.SAV",
                                            "USER.CFG"};
    EXPECT_EQ(FilesInInstallDir(), files);
    ExpectNothingHeld();
}

// The record of what was there is taken as the extraction begins, so a file that came after the
// destination was entered is the user's too.
TEST_F(ExtractionTest, TheFilesInTheDirectoryWhenItBeginsAreNeverDiscarded) {
    WriteHostFile(InstallFile("SAVE1.SAV"), "the user's, since the directory was entered");
    std::vector<PackedMember> members = ThreeMembers();
    members[0].List += "MISSING.DAT\r\n";
    UseMembers(members, {});
    EXPECT_EQ(Extract(), 0);
    EXPECT_EQ(ReadHostFile(InstallFile("SAVE1.SAV")),
              "the user's, since the directory was entered");
    EXPECT_FALSE(HostFileExists(InstallFile("VARLO.EXE")));
    ExpectUserFilesKept();
}

TEST_F(ExtractionTest, EscAtADiskPromptCancelsAndDeletesTheUnfinishedMember) {
    // The second member's length field is left to the next volume: nothing is discarded.
    UseMembers(ThreeMembers(), {7 + 4 + 5000 + 2});
    SimKey(KeyEsc);
    // A cancel returns the character code of Esc, 27, which keeps it apart from failure, 0, and
    // success, 1.
    EXPECT_EQ(Extract(), 27);
    EXPECT_EQ(Sim.Commands.size(), 1u);
    // Member 1 was finished before the prompt, so its files stay. TEMP.EXE, already created for
    // member 2, must be gone.
    const std::vector<std::string> files = {"DATA/LEVEL1.DAT", "SAVES/GAME1.SAV", "USER.CFG",
                                            "VARLO.EXE"};
    EXPECT_EQ(FilesInInstallDir(), files);
    ExpectNothingHeld();
}

// ---- every DOS call failing once --------------------------------------------------------

class FaultWalkTest : public ExtractionTest {
  protected:
    // Passes over ExtractionTest::SetUp, since PrepareRun resets the machine and calls Arrange
    // itself before each run.
    void SetUp() override { EngineTest::SetUp(); }

    // A fresh machine and destination for one run of the walk.
    void PrepareRun() {
        SimReset();
        ResetInstaller();
        UseEnglishCatalogueWith({{MessageNotInstalled, "Error %d"}});
        std::filesystem::remove_all(Source);
        // A VARLO.EXE left by the run before would enter the new record as the user's and hide a
        // failed unpacking.
        std::filesystem::remove_all(InstallDir);
        std::filesystem::create_directories(InstallDir);
        MakeDrive('A');
        MakeDrive('C');
        Arrange();
        // Volume 1 takes member 1 whole and 100 of member 2's 300 bytes, so the walk covers a
        // member that fits on one volume and one that crosses to the next.
        UseMembers({MakePackedMember(1, 200, {{"VARLO.EXE", "the game"}}),
                    MakePackedMember(2, 300, {{"DATA/LEVEL1.DAT", "one"}})},
                   {7 + 4 + 200 + 4 + 100});
        SimType("    "); // the disk prompt, and again after a failed open
        // Arranging makes DOS calls too. Clearing the count and the log last makes call 1 the
        // first call of ExtractAll.
        Sim.FaultableCalls = 0;
        Sim.CallLog.clear();
    }
};

// One DOS call of the run and the outcome when it fails. Its position in the table, counted from
// 1, is the number of the call to fail. A result of 0 with no box is an extraction that fails
// without showing a code.
struct WalkStep {
    const char* Call;
    int16_t Result;
    int Code; // the error box shown, -1 for none
};

// Equals what ShownErrorCode returns when it finds no error box, so the two can be compared
// directly.
constexpr int NoBox = -1;

// Every faultable DOS call of the run, in order, and what its failure leads to. A call whose
// result is not examined (the close of a file that was only read, a delete of a working file,
// the change into the directory that is current already) changes nothing for the user.
const WalkStep Walk[] = {
    {"chdir C:\\QUARN\\TQ", 1, NoBox},
    // the record of the user's files: without it whole, a failure would only remove nothing
    {"findfirst *.*", 1, NoBox},
    {"findnext ", 1, NoBox},
    {"allocate 16", 1, NoBox},
    {"findfirst *.*", 1, NoBox},
    {"findnext ", 1, NoBox},
    // member 1, all on volume 1
    {"allocate 64000", 0, NoBox},
    {"open A:\\QUARN.001", 0, NoBox},
    {"seek #5", 0, NoBox}, // the size of the volume
    {"seek #5", 0, NoBox},
    {"read #5", 0, 1}, // number byte
    {"read #5", 0, 1}, // header block
    {"create TEMP.EXE", 0, NoBox},
    {"read #5", 0, 2}, // length field
    {"read #5", 0, 8},
    {"write #6", 0, 9},
    {"close #5", 1, NoBox},
    {"close #6", 0, 9},                        // the member's last bytes reach the disk here
    {"exec temp.exe -d -o > temp.log", 0, 11}, // nothing unpacked: no list
    {"open ZIP1.VER", 0, 11},
    {"read #5", 0, 11},
    {"open VARLO.EXE", 0, 11},
    {"close #6", 1, NoBox},
    {"read #5", 0, 11}, // the end of the list
    {"close #5", 1, NoBox},
    {"delete ZIP1.VER", 1, NoBox},
    {"delete temp.exe", 1, NoBox},
    {"delete temp.log", 1, NoBox},
    // member 2, from volume 1 into volume 2
    {"allocate 64000", 0, NoBox},
    {"open A:\\QUARN.001", 0, NoBox},
    {"seek #5", 0, NoBox},
    {"seek #5", 0, NoBox},
    {"read #5", 0, 1},
    {"read #5", 0, 1},
    {"seek #5", 0, 2}, // to the member's length field
    {"create TEMP.EXE", 0, NoBox},
    {"read #5", 0, 2},
    {"read #5", 0, 8},
    {"write #6", 0, 9},
    {"close #5", 1, NoBox},
    {"open A:\\QUARN.002", 1, NoBox}, // a beep, and the prompt again
    {"seek #5", 1, NoBox},
    {"seek #5", 1, NoBox},
    {"read #5", 0, 10},
    {"read #5", 0, 8},
    {"write #6", 0, 9},
    {"close #5", 1, NoBox},
    {"close #6", 0, 9},
    {"exec temp.exe -d -o > temp.log", 0, 13},
    {"open ZIP2.VER", 0, 13},
    {"read #5", 0, 13},
    {"open DATA/LEVEL1.DAT", 0, 13},
    {"close #6", 1, NoBox},
    {"read #5", 0, 13},
    {"close #5", 1, NoBox},
    {"delete ZIP2.VER", 1, NoBox},
    {"delete temp.exe", 1, NoBox},
    {"delete temp.log", 1, NoBox},
    // the end of the set, on volume 2
    {"allocate 64000", 0, NoBox},
    {"open A:\\QUARN.002", 0, NoBox},
    {"seek #5", 0, NoBox},
    {"seek #5", 0, NoBox},
    {"read #5", 0, 1},
    {"seek #5", 0, 2},
    {"close #5", 1, NoBox},
    {"delete temp.exe", 1, NoBox},
};

// Compares without regard to case, as DOS does with file names. The lengths are compared first so
// that the loop cannot run past the end of the expected text.
bool SameCall(const std::string& logged, const char* expected) {
    if (logged.size() != std::strlen(expected))
        return false;
    for (size_t i = 0; i < logged.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(logged[i])) !=
            std::toupper(static_cast<unsigned char>(expected[i])))
            return false;
    return true;
}

TEST_F(FaultWalkTest, EveryCallOfAnExtractionFailsOnceWithTheRightOutcome) {
    PrepareRun();
    // A run without a fault first checks the table against the log. One call more or less would
    // shift the numbers after it and pin outcomes on the wrong calls, so a mismatch ends the test.
    ASSERT_EQ(Extract(), 1);
    ASSERT_EQ(Sim.CallLog.size(), std::size(Walk));
    for (size_t i = 0; i < std::size(Walk); ++i)
        ASSERT_TRUE(SameCall(Sim.CallLog[i], Walk[i].Call))
            << "call " << i + 1 << " is " << Sim.CallLog[i] << ", not " << Walk[i].Call;

    // The first pass fails each call of the table outright; the second repeats the writes alone,
    // now written short, and expects the same outcome.
    for (int shortWrite = 0; shortWrite <= 1; ++shortWrite) {
        for (size_t i = 0; i < std::size(Walk); ++i) {
            const WalkStep& step = Walk[i];
            const bool write = std::strncmp(step.Call, "write", 5) == 0;
            if (shortWrite == 1 && !write)
                continue;
            SCOPED_TRACE("call " + std::to_string(i + 1) + " " + step.Call +
                         (shortWrite == 1 ? " written short" : " failing"));
            PrepareRun();
            Sim.Fault.CallNumber = static_cast<int>(i + 1);
            Sim.Fault.ShortWrite = shortWrite == 1;
            EXPECT_EQ(Extract(), step.Result);
            EXPECT_TRUE(Sim.FaultInjected);
            EXPECT_EQ(ShownErrorCode(), step.Code);
            EXPECT_EQ(FsOpenHandleCount(), 0);
            // The one block left is the catalogue's, so the record of the user's files must have
            // been given back as well, whichever call failed.
            EXPECT_EQ(Sim.Blocks.size(), 1u);
            ExpectUserFilesKept();
            if (step.Result == 1) {
                EXPECT_TRUE(HostFileExists(InstallFile("VARLO.EXE")));
                EXPECT_TRUE(HostFileExists(InstallFile("DATA/LEVEL1.DAT")));
                // This holds even when a delete of TEMP.EXE is the failing call. After member 2
                // the delete at the end of the set makes up for it, and if that last one fails,
                // the file is already gone.
                EXPECT_FALSE(HostFileExists(InstallFile("TEMP.EXE")));
            }
        }
    }
}

} // namespace
