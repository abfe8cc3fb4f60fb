/*
 * Tests how a command name is resolved to the host file that would run. The fixture maps a DOS
 * drive to one temporary folder and keeps a second, Bin, to pass as the host search path,
 * FindProgram's second argument. Tests create empty files and compare the host path answered,
 * where an empty string means not found. The drive map and current directory belong to the process
 * and not to the fixture, hence the FsReset before and after each test.
 */
#include "platform/host/ProgramLookup.h"

#include "platform/common/DosFileSystem.h"
#include "tests/support/HostFiles.h"

#include <gtest/gtest.h>

namespace {

class ProgramLookup : public ::testing::Test {
  protected:
    void SetUp() override {
        FsReset();
        Disk = Folder.Sub("disk");
        Bin = Folder.Sub("bin");
        // Drives count from A: as 0, so 2 is C:.
        FsMapDrive(2, Disk);
        FsSelectDisk(2);
    }
    void TearDown() override { FsReset(); }

    TempFolder Folder;
    std::string Disk, Bin;
};

// Files are added from the lowest rank to the highest, so each lookup shows the newest one winning
// over those already there.
TEST_F(ProgramLookup, TriesComExeBatThenTheBareNameWithoutRegardToCase) {
    WriteHostFile(Disk + "/temp", "");
    EXPECT_EQ(FindProgram("temp", ""), Disk + "/temp");
    WriteHostFile(Disk + "/temp.bat", "");
    EXPECT_EQ(FindProgram("TEMP", ""), Disk + "/temp.bat");
    WriteHostFile(Disk + "/TEMP.EXE", "");
    EXPECT_EQ(FindProgram("temp", ""), Disk + "/TEMP.EXE");
    WriteHostFile(Disk + "/Temp.Com", "");
    EXPECT_EQ(FindProgram("Temp", ""), Disk + "/Temp.Com");
    EXPECT_EQ(FindProgram("temp.exe", ""), Disk + "/TEMP.EXE");
}

// As DOS's interpreter does: a name with an extension names that file and no other.
TEST_F(ProgramLookup, ANameWithAnExtensionIsTriedAsItStandsOnly) {
    WriteHostFile(Disk + "/temp.exe.com", "");
    WriteHostFile(Bin + "/tool.sh.exe", "");
    EXPECT_EQ(FindProgram("temp.exe", ""), "");
    EXPECT_EQ(FindProgram("tool.sh", Bin), "");
    WriteHostFile(Disk + "/TEMP.EXE", "");
    WriteHostFile(Bin + "/tool.sh", "");
    EXPECT_EQ(FindProgram("temp.exe", ""), Disk + "/TEMP.EXE");
    EXPECT_EQ(FindProgram("tool.sh", Bin), Bin + "/tool.sh");
}

TEST_F(ProgramLookup, LooksInTheCurrentDosDirectoryBeforeThePath) {
    Folder.Sub("disk/inst");
    WriteHostFile(Disk + "/inst/tool", "");
    WriteHostFile(Bin + "/tool", "");
    // The current directory is still the root, which has no `tool`, so the path supplies it.
    EXPECT_EQ(FindProgram("tool", Bin), Bin + "/tool");
    ASSERT_EQ(FsChangeDirectory("\\INST"), DosOk);
    EXPECT_EQ(FindProgram("tool", Bin), Disk + "/inst/tool");
}

TEST_F(ProgramLookup, SearchesEachPathFolderInTurn) {
    const std::string second = Folder.Sub("bin2");
    WriteHostFile(second + "/CDLetter", "");
    // Neither the missing folder nor the empty entry between the two colons stops the search from
    // reaching the last folder.
    EXPECT_EQ(FindProgram("cdletter", Folder.Path + "/missing::" + Bin + ":" + second),
              second + "/CDLetter");
    EXPECT_EQ(FindProgram("cdletter", Bin), "");
}

TEST_F(ProgramLookup, ADosPathIsResolvedOnItsDriveAndNotAlongThePath) {
    Folder.Sub("disk/tools");
    WriteHostFile(Disk + "/tools/unpack.exe", "");
    WriteHostFile(Bin + "/unpack", "");
    EXPECT_EQ(FindProgram("C:\\TOOLS\\UNPACK", Bin), Disk + "/tools/unpack.exe");
    // Bin does hold `unpack`, but a name with a drive is not looked for there.
    EXPECT_EQ(FindProgram("C:\\UNPACK", Bin), "");
    EXPECT_EQ(FindProgram("..\\..\\etc\\passwd", ""), "");
}

TEST_F(ProgramLookup, OnlyRegularFilesAndNoDevicesCount) {
    // A folder whose name would rank first, as .com, is passed over for the .exe file.
    Folder.Sub("disk/prog.com");
    WriteHostFile(Disk + "/prog.exe", "");
    EXPECT_EQ(FindProgram("prog", ""), Disk + "/prog.exe");
    // NUL names the DOS device whatever files exist, so this one is not found.
    WriteHostFile(Disk + "/nul.com", "");
    EXPECT_EQ(FindProgram("NUL", ""), "");
    EXPECT_EQ(FindProgram("", Bin), "");
}

} // namespace
