#include "engine/InstalledFiles.h"

#include "tests/engine/EngineFixture.h"

namespace {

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
    WriteHostFile(InstallFile("GAME.DAT"), "overwritten by the installation");
    WriteHostFile(InstallFile("VARLO.EXE"), "installed");
    WriteHostFile(InstallFile("ZIP1.VER"), "installed");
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
        bool ListingFails;
    };
    const Case cases[] = {
        {"a full table", PriorFilesMax, true, false},
        {"more files than the table holds", PriorFilesMax + 1, true, false},
        {"no record taken", 0, false, false},
        {"the listing failed", 3, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove_all(InstallDir);
        std::filesystem::create_directories(InstallDir);
        PriorFiles = PriorFilesState{};
        for (int i = 0; i < c.PriorFiles; ++i)
            WriteHostFile(InstallFile("USER" + std::to_string(i) + ".TXT"), "the user's");
        if (c.ListingFails) {
            Sim.FaultableCalls = 0;
            Sim.Fault.CallNumber = 2; // the first find-next
        }
        if (c.Record)
            RecordPriorFiles();
        Sim.Fault.CallNumber = 0;
        WriteHostFile(InstallFile("VARLO.EXE"), "installed");

        DiscardInstalledFiles();
        const bool tableHeldAll = c.PriorFiles <= PriorFilesMax && c.Record && !c.ListingFails;
        EXPECT_EQ(HostFileExists(InstallFile("VARLO.EXE")), !tableHeldAll);
        for (int i = 0; i < c.PriorFiles; ++i)
            ASSERT_TRUE(HostFileExists(InstallFile("USER" + std::to_string(i) + ".TXT")));
    }
}

TEST_F(InstalledFilesTest, AnEmptyDirectoryIsACompleteRecord) {
    RecordPriorFiles();
    WriteHostFile(InstallFile("VARLO.EXE"), "installed");
    WriteHostFile(InstallFile("TEMP.EXE"), "installed");
    DiscardInstalledFiles();
    EXPECT_FALSE(HostFileExists(InstallFile("VARLO.EXE")));
    EXPECT_FALSE(HostFileExists(InstallFile("TEMP.EXE")));
}

} // namespace
