/*
 * Checks how MapHostDrives lays host folders out as DOS drives, either from a list of
 * letter=folder entries or, with a null list, from the program's folder and the working directory.
 * Each test builds folders under a temporary one, maps them, then reads the result from the global
 * FileSystem table and the Fs calls. ProgramArgument is checked against the same mapping, so it is
 * called only after MapHostDrives.
 */
#include "platform/host/HostDrives.h"

#include "platform/common/DosFileSystem.h"
#include "tests/support/HostFiles.h"

#include <gtest/gtest.h>

namespace {

class HostDrives : public ::testing::Test {
  protected:
    // The drive table is global, so a mapping left in place would carry over into the next test.
    void TearDown() override { FsReset(); }

    // Cuts the drive's root off the host path of the current directory: empty means the root
    // itself, and /games/old a folder two levels below it.
    std::string CurrentDirectory() {
        const std::string root = FileSystem.Drives[FsCurrentDisk()].Root;
        return FsHostCurrentDirectory(FsCurrentDisk()).substr(root.size());
    }

    TempFolder Folder;
};

TEST_F(HostDrives, WithoutDosDrivesTheProgramsFolderIsItsDriveAndTheWorkingDirectoryIsC) {
    const std::string dist = Folder.Sub("dist");
    const std::string work = Folder.Sub("work");
    WriteHostFile(dist + "/install", "");
    // Drives count from 0 for A, so 3 gives 'A' + 3 = 'D' and the name D:\INSTALL. The second pass
    // maps over the first without a reset.
    for (uint8_t programDrive : {uint8_t{0}, uint8_t{3}}) {
        std::string error;
        ASSERT_TRUE(MapHostDrives(nullptr, dist, programDrive, work, &error));
        EXPECT_EQ(FileSystem.Drives[programDrive].Folder, dist);
        EXPECT_EQ(FileSystem.Drives[2].Folder, work);
        EXPECT_EQ(FsCurrentDisk(), 2);
        EXPECT_EQ(CurrentDirectory(), "");
        const std::string self = ProgramArgument(dist + "/install", programDrive);
        EXPECT_EQ(self, std::string(1, static_cast<char>('A' + programDrive)) + ":\\INSTALL");
    }
}

TEST_F(HostDrives, TheProgramsOwnDriveWinsWhenTheWorkingDirectoryIsItsFolder) {
    const std::string dist = Folder.Sub("dist");
    std::string error;
    WriteHostFile(dist + "/cdinstall", "");
    // C and D share one folder here, so the drive number passed to ProgramArgument decides the
    // letter.
    ASSERT_TRUE(MapHostDrives(nullptr, dist, 3, dist, &error));
    EXPECT_EQ(ProgramArgument(dist + "/cdinstall", 3), "D:\\CDINSTALL");
    EXPECT_EQ(FsCurrentDisk(), 2);
}

TEST_F(HostDrives, DosDrivesMapsTheLettersAndEntersTheWorkingDirectoryOnItsDrive) {
    const std::string a = Folder.Sub("floppy");
    const std::string c = Folder.Sub("disk");
    const std::string work = Folder.Sub("disk/games/old");
    std::string error;
    // A lower-case letter is accepted. The list replaces the default layout: /nowhere is not
    // mapped, and A is the floppy folder.
    ASSERT_TRUE(MapHostDrives(("a=" + a + ";C=" + c).c_str(), "/nowhere", 0, work, &error))
        << error;
    EXPECT_EQ(FileSystem.Drives[0].Folder, a);
    EXPECT_EQ(FileSystem.Drives[2].Folder, c);
    EXPECT_FALSE(FsDriveMapped(3));
    EXPECT_EQ(FsCurrentDisk(), 2);
    EXPECT_EQ(CurrentDirectory(), "/games/old");
    Folder.Sub("floppy/sub");
    WriteHostFile(a + "/sub/install", "");
    EXPECT_EQ(ProgramArgument(a + "/sub/install", 0), "A:\\SUB\\INSTALL");
}

TEST_F(HostDrives, AWorkingDirectoryOnNoDriveLeavesCCurrent) {
    const std::string c = Folder.Sub("disk");
    std::string error;
    ASSERT_TRUE(MapHostDrives(("D=" + Folder.Sub("cd") + ";C=" + c).c_str(), "/x", 3,
                              Folder.Sub("elsewhere"), &error));
    EXPECT_EQ(FsCurrentDisk(), 2);
    // Without a C entry, D becomes the current drive instead.
    ASSERT_TRUE(MapHostDrives(("D=" + Folder.Sub("cd")).c_str(), "/x", 3, "/", &error));
    EXPECT_EQ(FsCurrentDisk(), 3);
}

TEST_F(HostDrives, AMalformedDosDrivesIsRefusedWithTheEntryNamed) {
    // No equals sign, a digit as letter, no folder, and no letter; in the last list the valid
    // first entry does not save the whole.
    for (const char* list : {"A/tmp", "1=/tmp", "A=", "C=/tmp;=x"}) {
        std::string error;
        EXPECT_FALSE(MapHostDrives(list, "/x", 0, "/", &error)) << list;
        EXPECT_NE(error.find("DOSDRIVES"), std::string::npos) << error;
    }
}

TEST_F(HostDrives, AProgramOnNoDriveGetsItsBareNameInCapitals) {
    std::string error;
    ASSERT_TRUE(MapHostDrives(("C=" + Folder.Sub("disk")).c_str(), "/x", 0, "/", &error));
    EXPECT_EQ(ProgramArgument(Folder.Sub("bin") + "/cdinstall", 3), "CDINSTALL");
}

TEST_F(HostDrives, ADriveOverTheRootFolderHoldsEveryPath) {
    std::string error;
    ASSERT_TRUE(MapHostDrives("C=/", "/x", 0, Folder.Sub("work"), &error));
    // Builds the expected DOS spelling, as /tmp/x/WORK becomes \TMP\X\WORK. The cast to unsigned
    // char matters because toupper is undefined for negative values.
    std::string upper = Folder.Path + "/WORK";
    for (char& ch : upper)
        ch = ch == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(FsDosPathOfHostPath(Folder.Path + "/work"), "C:" + upper);
    EXPECT_EQ(CurrentDirectory(), Folder.Path + "/work");
    std::string host;
    EXPECT_EQ(FsResolveExisting("C:\\TMP", &host), DosOk);
}

} // namespace
