/*
 * Runs PrepareDestination and CheckDestination on the simulated machine, with scripted keys and
 * faults, and judges them by their answer, the screen, the beeps, the log of DOS calls and the
 * host folders behind the drives. The fixtures build on each other: the plain one starts without
 * the install directory, the next has already prepared it, and those for required space and drive
 * class add markers and free space. Expected figures depend on the edition the tests are built
 * for.
 */
#include "engine/CheckDestination.h"
#include "engine/PrepareDestination.h"

#include "base/SettingsFile.h"
#include "screen/Keyboard.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/Screens.h"

#include <cstring>

namespace {

class DestinationTest : public EngineTest {
  protected:
    // Drive A is made current and QUARN removed, so a test that later finds drive C current and
    // the directories present knows that the code under test did it.
    void SetUp() override {
        EngineTest::SetUp();
        std::filesystem::remove_all(Destination + "/QUARN");
        DosSelectDisk(0);
        PaintBackground();
    }

    int16_t Prepare() {
        // None of the tests expects 99, so a run that ends before the function answers cannot pass
        // for a result.
        int16_t result = 99;
        SimRun([&] { result = PrepareDestination(); });
        return result;
    }

    int16_t Check() {
        int16_t result = 99;
        SimRun([&] { result = CheckDestination(); });
        return result;
    }

    // Makes the drive report `bytes` free, as clusters x bytes per sector x sectors per cluster.
    static void SetFreeBytes(char letter, uint32_t bytes) {
        // DOS answers free space in 16-bit words, so the figure has to be split into two factors
        // of at most 65535 each. The smallest fitting sector size is taken: 14600000 becomes 58400
        // clusters of one 250-byte sector. A figure without such factors, such as a prime above
        // 65535, reaches FAIL, which fails the test but returns only from this helper.
        DriveFaults& drive = Sim.Drives[letter - 'A'];
        for (uint32_t perSector = 1; perSector <= 65535; ++perSector)
            if (bytes % perSector == 0 && bytes / perSector <= 65535) {
                drive.FreeSpaceFixed = true;
                drive.FreeSpace = DiskFreeSpace{1, static_cast<uint16_t>(bytes / perSector),
                                                static_cast<uint16_t>(perSector), 65535};
                return;
            }
        FAIL() << bytes << " bytes cannot be reported as a free-space answer";
    }

    // The number of bytes message 17 names, or 0 when row 24 does not show it.
    static uint32_t RequiredSpaceShown() {
        unsigned long bytes = 0;
        // When row 24 holds other text, sscanf stops at the first difference and leaves the 0 in
        // place.
        std::sscanf(Trimmed(SimRowText(24)).c_str(), "Not enough free space: the game needs %lu",
                    &bytes);
        return static_cast<uint32_t>(bytes);
    }

    // Drives count from 0 for A, so C is 2 here, in Sim.Drives and in DosCurrentDisk.
    std::string HostCurrentDirectoryOfC() const { return FsHostCurrentDirectory(2); }

    void PutMarker(const std::string& folder, const char* name) {
        WriteHostFile(folder + "/" + name, "marker");
    }
};

// ---- preparing the directory ------------------------------------------------------------

TEST_F(DestinationTest, CreatesTheDefaultPathComponentByComponentAndEntersIt) {
    EXPECT_EQ(Prepare(), 1);
    std::vector<std::string> made;
    // Only the directory creations are picked from the log, in order: the parent has to come
    // first, since DOS makes one level per call.
    for (const std::string& call : Sim.CallLog)
        if (call.rfind("mkdir ", 0) == 0)
            made.push_back(call.substr(6));
    const std::vector<std::string> expected = {"C:\\QUARN", "C:\\QUARN\\TQ"};
    EXPECT_EQ(made, expected);
    EXPECT_EQ(DosCurrentDisk(), 2);
    EXPECT_EQ(HostCurrentDirectoryOfC(), std::filesystem::canonical(InstallDir).string());
    EXPECT_STREQ(InstallState.FieldText, "C:\\QUARN\\TQ");
    EXPECT_EQ(Sim.Beeps, 0);
}

struct PathCase {
    const char* Name;
    const char* Path;
    // The first case has its folders in small letters while the path is in capitals, so it also
    // checks that names match without regard to case.
    std::vector<std::string> Existing; // host folders made before
    const char* Entered;               // host folder below C:, "" for its root
};

// GoogleTest finds this by the type's namespace and prints the case's name when a test fails,
// instead of the bytes of the struct.
void PrintTo(const PathCase& c, std::ostream* out) {
    *out << c.Name;
}

class PathCases : public DestinationTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(PathCases, EnterTheDirectory) {
    for (const std::string& folder : GetParam().Existing)
        std::filesystem::create_directories(Destination + "/" + folder);
    std::strcpy(InstallState.InstallPath, GetParam().Path);
    EXPECT_EQ(Prepare(), 1);
    EXPECT_EQ(HostCurrentDirectoryOfC(),
              std::filesystem::canonical(Destination + "/" + GetParam().Entered).string());
    EXPECT_EQ(DosCurrentDisk(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PathCases,
    ::testing::Values(
        PathCase{"directories that exist already", "QUARN\\TQ", {"quarn/tq"}, "quarn/tq"},
        PathCase{"an empty path is the root", "", {}, ""},
        PathCase{"three levels", "GAMES\\QUARN\\TQ", {}, "GAMES/QUARN/TQ"},
        PathCase{"one level", "TQ", {}, "TQ"}));

TEST_F(DestinationTest, ADirectoryThatCannotBeEnteredIsReportedAfterABeep) {
    WriteHostFile(Destination + "/QUARN", "a file where the directory would go");
    // No key is scripted, so the run ends where the code waits for one and the message is still on
    // screen to compare. The second run below supplies the key and gets the answer.
    SimRun([] { PrepareDestination(); }, true);
    ExpectScreen("engine/destination-not-entered");
    EXPECT_EQ(Sim.Beeps, 1);

    SimType("x");
    EXPECT_EQ(Prepare(), -1);
    // An empty queue shows that the x was taken by the wait under the message.
    EXPECT_TRUE(Sim.Keys.empty());
    EXPECT_EQ(ReadHostFile(Destination + "/QUARN"), "a file where the directory would go");
}

// ---- checking it ------------------------------------------------------------------------

class CheckTest : public DestinationTest {
  protected:
    // The log and the count of calls that can fail start again after the preparation, so
    // CallLog[0] and Fault.CallNumber 1 both mean the first call of the check itself. If the
    // preparation fails, the assertion keeps the test body from running.
    void SetUp() override {
        DestinationTest::SetUp();
        ASSERT_EQ(Prepare(), 1);
        Sim.CallLog.clear();
        Sim.FaultableCalls = 0;
    }

    std::vector<std::string> RootEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Destination))
            names.push_back(entry.path().filename().string());
        // A directory iterator gives names in no fixed order; sorting makes the lists from before
        // and after comparable.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(CheckTest, ProbesTheRootWithTestFilAndRemovesIt) {
    const std::vector<std::string> before = RootEntries();
    EXPECT_EQ(Check(), DestinationOther);
    EXPECT_EQ(Sim.CallLog[0], "createnew C:\\test.fil");
    EXPECT_NE(std::find(Sim.CallLog.begin(), Sim.CallLog.end(), "delete C:\\test.fil"),
              Sim.CallLog.end());
    EXPECT_EQ(RootEntries(), before);
    EXPECT_EQ(DosCurrentDisk(), 2);
    EXPECT_EQ(FsOpenHandleCount(), 0);
}

TEST_F(CheckTest, AUsersTestFilIsLeftAloneAndTheProbeTakesAnotherName) {
    WriteHostFile(Destination + "/test.fil", "the user's");
    const std::vector<std::string> before = RootEntries();
    EXPECT_EQ(Check(), DestinationOther);
    EXPECT_EQ(ReadHostFile(Destination + "/test.fil"), "the user's");
    EXPECT_EQ(RootEntries(), before);
    // Entry 0 is the attempt at test.fil, which fails because the file exists; entry 1 is then the
    // creation under a name that DOS picks.
    EXPECT_EQ(Sim.CallLog[1], "createunique C:\\");
    EXPECT_EQ(FsOpenHandleCount(), 0);
}

TEST_F(CheckTest, AnUnwritableDestinationIsReportedOnce) {
    Sim.Drives[2].WriteProtected = true;
    SimRun([] { CheckDestination(); }, true);
    ExpectScreen("engine/not-writable");

    // The first run has already beeped. In this one the space and the y each repeat the probe in
    // vain, and Esc gives up.
    Sim.Beeps = 0;
    SimKeys({' ', 'y', KeyEsc});
    EXPECT_EQ(Check(), DestinationStop);
    EXPECT_EQ(Sim.Beeps, 1) << "a failed retry only waits for the next key";
    EXPECT_EQ(Trimmed(SimRowText(24)), "");
    EXPECT_EQ(Trimmed(SimRowText(25)), "");
    EXPECT_EQ(CurrentAttribute(), AttrNormal);
    EXPECT_EQ(DosCurrentDisk(), 2);
}

TEST_F(CheckTest, AKeyRetriesTheProbeAndTheCheckGoesOnWhenItWorks) {
    // Just one call fails, so the retry after the space finds the disk writable.
    Sim.Fault.CallNumber = 1; // the first creation of the probe
    SimType(" ");
    EXPECT_EQ(Check(), DestinationOther);
    EXPECT_EQ(Sim.Beeps, 1);
    // The messages stay until something else is drawn over them.
    EXPECT_EQ(Trimmed(SimRowText(24)),
              "The destination disk is write-protected, full or not ready.");
    EXPECT_EQ(CurrentAttribute(), AttrNormal);
    EXPECT_FALSE(HostFileExists(Destination + "/test.fil"));
}

TEST_F(CheckTest, AFailedFreeSpaceQueryIsRetriedOnEveryKey) {
    Sim.Drives[2].FreeSpaceFixed = true;
    // FFFFh in the first field is how DOS reports that the query failed.
    Sim.Drives[2].FreeSpace = DiskFreeSpace{0xFFFF, 0, 0, 0};
    SimKeys({' ', KeyEsc});
    EXPECT_EQ(Check(), DestinationStop);
    // One beep comes from the first failure and one from the failure after the space; Esc then
    // stops. Unlike the write probe, this query beeps again when a retry fails.
    EXPECT_EQ(Sim.Beeps, 2);
    EXPECT_EQ(Trimmed(SimRowText(24)), "");
    EXPECT_EQ(Trimmed(SimRowText(25)), "");
}

// The query is made again before the key is looked at: when it then works, the check goes on,
// after Esc too.
TEST_F(CheckTest, AQueryThatWorksWhenRepeatedGoesOnWhateverTheKey) {
    // This is the largest figure in the table of required space below, so lack of space cannot
    // stop the check here.
    SetFreeBytes('C', 22600000);
    for (const uint16_t key : {uint16_t{' '}, uint16_t{KeyEsc}}) {
        SCOPED_TRACE(key);
        Sim.Beeps = 0;
        Sim.FaultableCalls = 0;
        const int probeCalls = 3; // create, close, delete
        // The probe makes three calls that can fail, so the fourth is the free-space query. The
        // count is set back to 0 in each round, or the second round would never reach the fault at
        // the right call.
        Sim.Fault.CallNumber = probeCalls + 1;
        SimKey(key);
        EXPECT_EQ(Check(), DestinationOther);
        EXPECT_TRUE(Sim.FaultInjected);
        EXPECT_EQ(Sim.Beeps, 1);
        EXPECT_EQ(Trimmed(SimRowText(24)), "") << "cleared once the query works";
        EXPECT_EQ(Trimmed(SimRowText(25)), "");
        EXPECT_EQ(CurrentAttribute(), AttrNormal);
    }
}

TEST_F(CheckTest, ExactlyTheRequiredSpacePassesAndOneByteLessStops) {
    constexpr uint32_t svgaSpace = 14600000;
    PutMarker(Source, "svga.txt");
    InstallState.SourceDrive = 'A';
    SetFreeBytes('C', svgaSpace);
    // Free space equal to the requirement is enough; the check stops only below it, as the run
    // with 14599999 bytes shows.
    EXPECT_EQ(Check(), DestinationOther);

    SetFreeBytes('C', svgaSpace - 1);
    SimRun([] { CheckDestination(); }, true);
    ExpectScreen("engine/not-enough-space");
    EXPECT_EQ(Sim.Beeps, 1);

    SimType("x");
    EXPECT_EQ(Check(), DestinationStop);
    EXPECT_TRUE(Sim.Keys.empty());
    EXPECT_EQ(Trimmed(SimRowText(24)), "");
    EXPECT_EQ(DosCurrentDisk(), 2);
}

struct SpaceCase {
    const char* Name;
    std::vector<const char*> Markers;
    int InstallType; // 1, 2 (SVGA) or 3 (VGA)
    // The bytes message 17 must name in the floppy edition; the next field is the same for the CD
    // edition. ExpectChosen picks one of them by EditionCd.
    uint32_t Floppy;
    uint32_t Cd;
    const char* SetName; // CD edition
    int SvgaMarker;
    int CdMarker;
};

void PrintTo(const SpaceCase& c, std::ostream* out) {
    *out << c.Name;
}

class RequiredSpaceTest : public CheckTest, public ::testing::WithParamInterface<SpaceCase> {
  protected:
    void ExpectChosen(const SpaceCase& c) {
        for (const char* marker : c.Markers)
            PutMarker(Source, marker);
#if INSTALLER_EDITION_CD
        // Type 1 is the state with both flags at 0; there is no flag of its own for it.
        InstallState.InstallTypeSvga = c.InstallType == 2 ? 1 : 0;
        InstallState.InstallTypeVga = c.InstallType == 3 ? 1 : 0;
#endif
        // The figure lies below every requirement in the tables, the smallest being 500000, so
        // each case ends at message 17, where the chosen figure can be read.
        SetFreeBytes('C', 1000);
        // Message 17 names the space; the check waits for a key under it.
        SimRun([] { CheckDestination(); }, true);
        EXPECT_TRUE(Sim.KeyScriptExhausted);
        EXPECT_EQ(RequiredSpaceShown(), EditionCd ? c.Cd : c.Floppy);
        EXPECT_EQ(DosCurrentDisk(), 2);
#if INSTALLER_EDITION_CD
        EXPECT_STREQ(InstallState.VolumeSetName, c.SetName);
        EXPECT_EQ(InstallState.SvgaMarker, c.SvgaMarker);
        EXPECT_EQ(InstallState.CdMarker, c.CdMarker);
#endif
    }
};

TEST_P(RequiredSpaceTest, FollowsTheMarkersAndTheInstallType) {
    ExpectChosen(GetParam());
}

// In the CD edition patch.txt decides the space before CD.txt, and CD.txt before svga.txt: the
// last case needs 500000 although type 2 alone would need 22600000. The set name still follows the
// install type there. In the floppy edition only svga.txt changes the figure.
INSTANTIATE_TEST_SUITE_P(
    Markers, RequiredSpaceTest,
    ::testing::Values(
        SpaceCase{"no marker", {}, 1, 8649670, 8649670, "QUARN", 0, 0},
        SpaceCase{"no marker, install type 2", {}, 2, 8649670, 8649670, "QUARN", 0, 0},
        SpaceCase{"svga.txt", {"svga.txt"}, 1, 14600000, 14600000, "QUARN", 1, 0},
        SpaceCase{"CD.txt, install type 1", {"CD.txt"}, 1, 8649670, 3000000, "INSTCD", 0, 1},
        SpaceCase{"CD.txt, install type 3", {"cd.txt"}, 3, 8649670, 8649670, "INSTVGA", 0, 1},
        SpaceCase{"CD.txt, install type 2", {"CD.txt"}, 2, 8649670, 22600000, "INSTSVGA", 0, 1},
        SpaceCase{
            "svga.txt and CD.txt", {"svga.txt", "CD.txt"}, 1, 14600000, 3000000, "INSTCD", 1, 1},
        SpaceCase{"patch.txt", {"patch.txt"}, 1, 8649670, 500000, "QUARN", 0, 0},
        SpaceCase{"CD.txt and patch.txt, install type 2",
                  {"CD.txt", "patch.txt"},
                  2,
                  8649670,
                  500000,
                  "INSTSVGA",
                  0,
                  1}));

// A game's own settings: each figure and set of the file stands where today's stood.
class GameRequiredSpaceTest : public RequiredSpaceTest {
  protected:
    // The copy comes first so that settings not named here keep their usual values. The figures
    // differ by one from each other, so a mix-up of two fields shows in the message.
    void SetUp() override {
        RequiredSpaceTest::SetUp();
        Settings = TodaysSettings;
        std::strcpy(Settings.CdSet, "GAMECD");
        std::strcpy(Settings.TypeSet[0], "TYPE1");
        std::strcpy(Settings.TypeSet[1], "TYPE2");
        std::strcpy(Settings.TypeSet[2], "TYPE3");
        Settings.Space = 1000001;
        Settings.SvgaSpace = 1000002;
        Settings.TypeSpace[0] = 1000003;
        Settings.TypeSpace[1] = 1000004;
        Settings.TypeSpace[2] = 1000005;
        Settings.PatchSpace = 1000006;
    }
};

TEST_P(GameRequiredSpaceTest, TakesTheGamesFiguresAndSets) {
    ExpectChosen(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Markers, GameRequiredSpaceTest,
    ::testing::Values(
        SpaceCase{"no marker", {}, 2, 1000001, 1000001, "GAMECD", 0, 0},
        SpaceCase{"svga.txt", {"svga.txt"}, 1, 1000002, 1000002, "GAMECD", 1, 0},
        SpaceCase{"CD.txt, install type 1", {"CD.txt"}, 1, 1000001, 1000003, "TYPE1", 0, 1},
        SpaceCase{"CD.txt, install type 2", {"CD.txt"}, 2, 1000001, 1000004, "TYPE2", 0, 1},
        SpaceCase{"CD.txt, install type 3", {"CD.txt"}, 3, 1000001, 1000005, "TYPE3", 0, 1},
        SpaceCase{"CD.txt and patch.txt, install type 3",
                  {"CD.txt", "patch.txt"},
                  3,
                  1000001,
                  1000006,
                  "TYPE3",
                  0,
                  1}));

struct ClassCase {
    char Drive;
    uint32_t FreeBytes;
    // With patch.txt the CD edition needs 500000 bytes, so the answer is 0 below that and a class
    // from there on.
    int16_t Cd;     // with patch.txt on the source
    // With svga.txt the floppy edition needs 14600000 bytes, so the smaller sizes all answer 0.
    int16_t Floppy; // with svga.txt on the source
};

void PrintTo(const ClassCase& c, std::ostream* out) {
    *out << c.Drive << ": " << c.FreeBytes;
}

class ClassTest : public CheckTest, public ::testing::WithParamInterface<ClassCase> {};

TEST_P(ClassTest, ASmallFloppyDestinationIsClassedByItsFreeSpace) {
    const ClassCase& c = GetParam();
    const std::string source = MakeDrive('D');
    // Both markers are present in either edition: the floppy edition passes over patch.txt, and in
    // the CD edition it outranks svga.txt.
    PutMarker(source, "patch.txt");
    PutMarker(source, "svga.txt");
    InstallState.SourceDrive = 'D';
    // The preparation ran on C, so finding this drive current at the end shows that the check
    // selected it.
    InstallState.DestinationDrive = c.Drive;
    MakeDrive(c.Drive);
    SetFreeBytes(c.Drive, c.FreeBytes);
    // The key is for the cases that stop at the message about space.
    SimType("x");
    EXPECT_EQ(Check(), EditionCd ? c.Cd : c.Floppy);
    EXPECT_EQ(DosCurrentDisk(), c.Drive - 'A');
}

// The sizes sit on both sides of each limit: class 3 runs from 500000, 4 from 780000, 5 from
// 1300000 and 6 from 1500000. Drive E gets 6 with just 500000 bytes free, because the classes by
// size are for A and B.
INSTANTIATE_TEST_SUITE_P(
    Bands, ClassTest,
    ::testing::Values(ClassCase{'B', 499999, 0, 0}, ClassCase{'A', 500000, 3, 0},
                      ClassCase{'B', 779999, 3, 0}, ClassCase{'A', 780000, 4, 0},
                      ClassCase{'A', 1299999, 4, 0}, ClassCase{'B', 1300000, 5, 0},
                      ClassCase{'A', 1499999, 5, 0}, ClassCase{'A', 1500000, 6, 0},
                      ClassCase{'B', 14600000, 6, 6}, ClassCase{'E', 500000, 6, 0}));

} // namespace
