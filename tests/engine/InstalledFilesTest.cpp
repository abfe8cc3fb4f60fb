/*
 * Checks the pair that undoes a failed installation: RecordPriorFiles notes the names in the
 * current directory, and DiscardInstalledFiles later removes the files whose names are not in the
 * record. The tests take a record, place files as an installation would, discard, and look at what
 * is left. A record that is missing or incomplete must lead to no removal at all, since the user's
 * files could not be told from the installed ones.
 */
#include "engine/InstalledFiles.h"

#include "tests/engine/EngineFixture.h"

#include <set>

namespace {

// Makes the install directory current, which both functions work on, but takes no record: the
// tests choose what is there beforehand.
class InstalledFilesTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        DosSelectDisk(2);
        ASSERT_EQ(DosChangeDirectory("C:\\QUARN\\TQ"), DosOk);
    }
};

TEST_F(InstalledFilesTest, RemovesOnlyTheFilesPlacedSinceTheRecord) {
    WriteHostFile(InstallFile("README.TXT"), "the user's");
    WriteHostFile(InstallFile("GAME.DAT"), "an older copy");
    RecordPriorFiles();
    // The record holds names, not contents, so an earlier file stays even when the installation
    // has overwritten it.
    WriteHostFile(InstallFile("GAME.DAT"), "overwritten by the installation");
    WriteHostFile(InstallFile("VARLO.EXE"), "installed");
    WriteHostFile(InstallFile("ZIP1.VER"), "installed");
    // Discarding does not go below the directory itself, so this file stays although it was
    // installed.
    WriteHostFile(InstallFile("DATA/LEVEL1.DAT"), "installed in a subdirectory");
    WriteHostFile(Destination + "/QUARN/OTHER.TXT", "outside the directory");

    DiscardInstalledFiles();
    EXPECT_TRUE(HostFileExists(InstallFile("README.TXT")));
    EXPECT_TRUE(HostFileExists(InstallFile("GAME.DAT")));
    EXPECT_FALSE(HostFileExists(InstallFile("VARLO.EXE")));
    EXPECT_FALSE(HostFileExists(InstallFile("ZIP1.VER")));
    EXPECT_TRUE(HostFileExists(InstallFile("DATA/LEVEL1.DAT")));
    EXPECT_TRUE(HostFileExists(Destination + "/QUARN/OTHER.TXT"));
}

TEST_F(InstalledFilesTest, TrustsTheRecordOnlyWhenItIsComplete) {
    struct Case {
        const char* Name;
        int PriorFiles;
        bool Record;
        int FailingCall; // 0: none; the n-th DOS call of the record fails
        bool NoMemory;   // DOS has a paragraph less than the record needs
        bool Complete;   // the record holds every earlier file
    };
    const int lots = 2000;
    // The directory is listed twice, to count the names and then to store them. With three files
    // the first listing takes calls 1 to 4, the allocation is call 5 and the second listing starts
    // at call 6, so calls 2 and 7 fall inside the two listings.
    const Case cases[] = {
        {"thousands of files", lots, true, 0, false, true},
        {"as many as a record takes", PriorFilesMax, true, 0, false, true},
        {"more files than a record takes", PriorFilesMax + 1, true, 0, false, false},
        {"no record taken", 3, false, 0, false, false},
        {"the first listing fails", 3, true, 2, false, false},
        {"the second listing fails", 3, true, 7, false, false},
        {"no memory for the record", lots, true, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove_all(InstallDir);
        std::filesystem::create_directories(InstallDir);
        // Drops what the case before recorded, so that the case without a record really has none.
        ForgetPriorFiles();
        for (int i = 0; i < c.PriorFiles; ++i)
            WriteHostFile(InstallFile("U" + std::to_string(i) + ".TXT"), "the user's");
        Sim.FaultableCalls = 0;
        Sim.Fault.CallNumber = c.FailingCall;
        const uint32_t freeBefore = Sim.FreeParagraphs;
        // Adding 15 rounds the size up to whole 16-byte paragraphs, as 17 bytes need (17 + 15) /
        // 16 = 2; taking 1 away leaves the allocation just short.
        if (c.NoMemory)
            Sim.FreeParagraphs = (c.PriorFiles * PriorNameSize + 15) / 16 - 1;
        if (c.Record)
            RecordPriorFiles();
        // The fault is meant for the record alone and must not reach the discarding below.
        Sim.Fault.CallNumber = 0;
        if (c.NoMemory)
            Sim.FreeParagraphs = freeBefore;
        EXPECT_EQ(PriorFiles.Count, c.Complete ? c.PriorFiles : 0);
        WriteHostFile(InstallFile("VARLO.EXE"), "installed");
        WriteHostFile(InstallFile("temp.log"), "installed");

        DiscardInstalledFiles();
        EXPECT_EQ(HostFileExists(InstallFile("VARLO.EXE")), !c.Complete);
        EXPECT_EQ(HostFileExists(InstallFile("temp.log")), !c.Complete);
        for (int i = 0; i < c.PriorFiles; ++i)
            ASSERT_TRUE(HostFileExists(InstallFile("U" + std::to_string(i) + ".TXT")));
    }
    ForgetPriorFiles();
    EXPECT_EQ(Sim.Blocks.size(), 1u) << "the catalogue's alone: the record gave its block back";
}

// The record keeps names without regard to case and in any order the directory lists them.
TEST_F(InstalledFilesTest, KnowsEachEarlierNameWhateverItsCaseOrPlace) {
    const std::vector<std::string> earlier = {"zeta.txt", "A.B",   "Mixed.Cfg",
                                              "_1",       "9.ZZZ", "~$.~"};
    for (const std::string& name : earlier)
        WriteHostFile(InstallFile(name), "the user's");
    RecordPriorFiles();
    // These names are an earlier name cut short or lengthened, such as A.BB beside A.B. A
    // comparison that stopped at the end of the shorter name would take them for the user's and
    // leave them behind.
    for (const char* placed : {"ZETA.TX", "A.BB", "MIXED", "_", "9.ZZ", "~$"})
        WriteHostFile(InstallFile(placed), "installed");
    DiscardInstalledFiles();
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(InstallDir))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, std::set<std::string>(earlier.begin(), earlier.end()));
}

// The count is 0 here just as after a failed record, yet the installed files must go. A count of 0
// therefore cannot serve as the sign that no record was taken.
TEST_F(InstalledFilesTest, AnEmptyDirectoryIsACompleteRecord) {
    RecordPriorFiles();
    WriteHostFile(InstallFile("VARLO.EXE"), "installed");
    WriteHostFile(InstallFile("TEMP.EXE"), "installed");
    DiscardInstalledFiles();
    EXPECT_FALSE(HostFileExists(InstallFile("VARLO.EXE")));
    EXPECT_FALSE(HostFileExists(InstallFile("TEMP.EXE")));
}

} // namespace
