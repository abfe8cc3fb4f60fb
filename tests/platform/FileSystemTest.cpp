/*
 * Checks DOS file calls against real host folders standing in for drives. Most tests act through
 * one side and verify through the other: DOS calls make a file and the host file is read, or the
 * host prepares files, links or permissions and the DOS calls must answer as DOS would. The calls
 * share state, namely the current drive, a current directory per drive, the open handles and the
 * critical handler, so the order of calls inside a test matters. Simulated drive settings add
 * faults the host cannot easily supply, and the parameterised suite repeats the open, create and
 * delete calls on FIFOs and devices.
 */
#include "platform/common/DosFileSystem.h"
#include "tests/support/InstallerTest.h"
#include "tests/support/Watchdog.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every test starts with drives A and C and with C current, so a path without a letter means C.
// Put and Get go through the DOS calls, while C() gives the host's path for the same place and
// lets a test look underneath them.
class FileSystemTest : public InstallerTest {
  protected:
    void SetUp() override {
        InstallerTest::SetUp();
        MakeDrive('A');
        MakeDrive('C');
        // Disks count from 0 here, so 2 is C. The free space and logical drive calls further down
        // count from 1, where C is 3.
        FsSelectDisk(2);
    }
    std::string C(const std::string& relative) const { return DriveFolder('C') + "/" + relative; }
    // Creates or empties the file, writes once and closes. The result is the create's error or
    // else the close's. The count of a write has 16 bits, so the content must stay below 65536
    // bytes.
    DosError Put(const char* path, const std::string& content) {
        DosHandle h;
        DosError e = FsCreateFile(path, 0, &h);
        if (e != DosOk)
            return e;
        uint16_t done;
        FsWriteFile(h, content.data(), static_cast<uint16_t>(content.size()), &done);
        return FsCloseFile(h);
    }
    std::string Get(const char* path) {
        DosHandle h;
        if (FsOpenFile(path, OpenRead, &h) != DosOk)
            return "<none>";
        char buffer[256];
        uint16_t done;
        FsReadFile(h, buffer, sizeof buffer, &done);
        FsCloseFile(h);
        return std::string(buffer, done);
    }
};

TEST_F(FileSystemTest, NamesAreOneFileWhateverTheirCase) {
    ASSERT_EQ(Put("C:\\TEMP.EXE", "member"), DosOk);
    EXPECT_EQ(Get("c:\\temp.exe"), "member");
    // With neither letter nor backslash the name is looked up in the current directory of the
    // current drive, here the root of C.
    EXPECT_EQ(Get("Temp.Exe"), "member");
    ASSERT_EQ(Put("temp.exe", "again"), DosOk) << "creating again empties the same file";
    // The host tells cases apart, so creating "temp.exe" must find the existing TEMP.EXE and empty
    // it rather than leave a second file beside it.
    EXPECT_EQ(std::filesystem::directory_entry(C("TEMP.EXE")).exists(), true);
    EXPECT_EQ(ReadHostFile(C("TEMP.EXE")), "again");
    EXPECT_EQ(FsDeleteFile("C:TEMP.exe"), DosOk);
    EXPECT_FALSE(HostFileExists(C("TEMP.EXE")));
}

TEST_F(FileSystemTest, EachDriveKeepsItsOwnCurrentDirectory) {
    ASSERT_EQ(FsMakeDirectory("C:\\QUARN"), DosOk);
    ASSERT_EQ(FsMakeDirectory("C:\\quarn\\TQ"), DosOk);
    FsSelectDisk(0);
    ASSERT_EQ(FsChangeDirectory("C:\\QUARN\\TQ"), DosOk) << "another drive's directory changes";
    EXPECT_EQ(FsCurrentDisk(), 0);
    // A letter without a backslash is relative to that drive's own directory: with A current,
    // C:ZIP1.VER still lands in \QUARN\TQ.
    ASSERT_EQ(Put("C:ZIP1.VER", "list"), DosOk);
    EXPECT_EQ(ReadHostFile(C("QUARN/TQ/ZIP1.VER")), "list");
    ASSERT_EQ(Put("here.txt", "on A"), DosOk);
    EXPECT_TRUE(HostFileExists(DriveFolder('A') + "/here.txt"));
    // From \QUARN\TQ the path goes up to \QUARN, down to TQ again, stays there for the dot and
    // finds the file in another case.
    EXPECT_EQ(Get("C:..\\TQ\\.\\zip1.ver"), "list");
    // The expected path is made canonical because the host directory is reported with its links
    // resolved, and the test folder itself may lie behind one.
    EXPECT_EQ(FsHostCurrentDirectory(2), std::filesystem::canonical(C("QUARN/TQ")).string());
}

TEST_F(FileSystemTest, NoPathLeavesItsDrive) {
    WriteHostFile(Root + "/outside.txt", "secret");
    std::filesystem::create_directory(C("inner"));
    WriteHostFile(C("inner/file.txt"), "inside");
    // Three links are set: one to a file outside, one to the folder above the drive and one to a
    // file inside. Only the last may be followed.
    std::filesystem::create_symlink(Root + "/outside.txt", C("escape.txt"));
    std::filesystem::create_symlink(Root, C("up"));
    std::filesystem::create_symlink(C("inner/file.txt"), C("link.txt"));
    EXPECT_EQ(Get("C:\\..\\outside.txt"), "<none>");
    EXPECT_EQ(Get("C:\\inner\\..\\..\\outside.txt"), "<none>");
    EXPECT_EQ(Get("C:\\escape.txt"), "<none>");
    EXPECT_EQ(Get("C:\\up\\outside.txt"), "<none>");
    EXPECT_NE(Put("C:\\up\\made.txt", "x"), DosOk);
    EXPECT_FALSE(HostFileExists(Root + "/made.txt"));
    // A create that followed the link would empty the outside file before writing, hence the look
    // at its old content afterwards.
    EXPECT_NE(Put("C:\\escape.txt", "overwritten"), DosOk);
    EXPECT_EQ(ReadHostFile(Root + "/outside.txt"), "secret");
    EXPECT_NE(FsDeleteFile("C:\\escape.txt"), DosOk);
    EXPECT_NE(FsChangeDirectory("C:\\up"), DosOk);
    EXPECT_EQ(Get("C:\\link.txt"), "inside") << "a link that stays inside the drive is followed";
}

// Only a path that passes a link is resolved whole, so each way of meeting one is tried: by its
// name as it stands, in another case, in the middle, from a current directory entered through
// one, and a current directory that a link to elsewhere has replaced since it was entered.
TEST_F(FileSystemTest, ALinkLeadsNowhereOffTheDriveHoweverItIsMet) {
    std::filesystem::create_directories(Root + "/elsewhere");
    WriteHostFile(Root + "/elsewhere/file.txt", "secret");
    std::filesystem::create_directories(C("inner/deeper"));
    WriteHostFile(C("inner/file.txt"), "inside");
    std::filesystem::create_symlink(Root + "/elsewhere", C("away"));
    // The link is spelled "Out" while the paths say "out" and "OUT". An exact host lookup misses
    // both, so the search that ignores case must notice links too.
    std::filesystem::create_symlink(Root + "/elsewhere", C("inner/Out"));
    std::filesystem::create_symlink(C("inner"), C("inlink"));
    const struct {
        const char* Path;
        const char* Seen;
    } reads[] = {
        {"C:\\away\\file.txt", "<none>"},       {"C:\\AWAY\\FILE.TXT", "<none>"},
        {"C:\\inner\\out\\file.txt", "<none>"}, {"C:\\Inner\\OUT\\File.txt", "<none>"},
        {"C:\\INLINK\\FILE.TXT", "inside"},     {"C:\\inlink\\deeper\\..\\file.txt", "inside"},
    };
    for (const auto& read : reads)
        EXPECT_EQ(Get(read.Path), read.Seen) << read.Path;
    EXPECT_NE(Put("C:\\AWAY\\made.txt", "x"), DosOk);
    EXPECT_NE(Put("C:\\inner\\OUT\\made.txt", "x"), DosOk);
    EXPECT_FALSE(HostFileExists(Root + "/elsewhere/made.txt"));

    // INLINK leads to inner, which is on the drive, so entering it is allowed. Relative names then
    // start in inner, where "out" is the link that leaves.
    ASSERT_EQ(FsChangeDirectory("C:\\INLINK"), DosOk);
    EXPECT_EQ(Get("file.txt"), "inside");
    EXPECT_EQ(Get("out\\file.txt"), "<none>") << "a link below a current directory entered "
                                                 "through one";
    EXPECT_NE(Put("OUT\\made.txt", "x"), DosOk);

    ASSERT_EQ(FsChangeDirectory("C:\\inner"), DosOk);
    EXPECT_EQ(Get("file.txt"), "inside");
    // The directory was sound when it was entered. Now the same host path leads to elsewhere,
    // which also has a file.txt, so a check made only on entry would read or delete the wrong
    // file.
    std::filesystem::rename(C("inner"), C("inner.old"));
    std::filesystem::create_symlink(Root + "/elsewhere", C("inner"));
    EXPECT_EQ(Get("file.txt"), "<none>") << "the current directory replaced by a link";
    EXPECT_NE(Put("made.txt", "x"), DosOk);
    EXPECT_NE(FsDeleteFile("file.txt"), DosOk);
    EXPECT_FALSE(HostFileExists(Root + "/elsewhere/made.txt"));
    EXPECT_EQ(ReadHostFile(Root + "/elsewhere/file.txt"), "secret");
}

TEST_F(FileSystemTest, LettersWithoutAFolderAreInvalidDrives) {
    // Disk 16 is Q, which has no folder. The call returns a count of drives rather than an error,
    // so the refusal shows only in the current disk.
    const uint8_t count = FsSelectDisk(16);
    EXPECT_EQ(FsCurrentDisk(), 2) << "DOS refuses the letter and keeps the current drive";
    EXPECT_GE(count, 5);
    EXPECT_NE(Get("Q:\\anything"), "member");
    uint8_t assigned;
    // Drives count from 1 in this call, with 17 for Q and 3 for C.
    EXPECT_EQ(FsGetLogicalDriveMap(17, &assigned), DosErrorInvalidDrive);
    EXPECT_EQ(FsGetLogicalDriveMap(3, &assigned), DosOk);
    DiskFreeSpace space;
    FsGetDiskFreeSpace(17, &space);
    // The call reports a bad drive through this field, so a caller must test it before calculating
    // with the others.
    EXPECT_EQ(space.SectorsPerCluster, 0xFFFF);
}

TEST_F(FileSystemTest, AMissingOrUnreadableFolderFailsAtOnceThroughTheCriticalHandler) {
    // The handler captures nothing, so its count is static. It is set to 0 at the start because a
    // static outlives one run of the test.
    static int calls;
    calls = 0;
    FileSystem.Handler = [](uint16_t, uint16_t) -> uint8_t {
        ++calls;
        return CriticalActionFail;
    };
    std::filesystem::remove_all(DriveFolder('A'));
    DosHandle h;
    EXPECT_EQ(FsOpenFile("A:\\QUARN.001", OpenRead, &h), DosErrorFailOnCritical);
    // The answer "fail" ends the call after one question; asking again would raise the count.
    EXPECT_EQ(calls, 1);
    FsSelectDisk(0);
    EXPECT_EQ(FsCurrentDisk(), 0) << "selecting a drive does not touch its medium";
    std::filesystem::create_directory(DriveFolder('A'));
    // Mode 0 makes the folder exist but be unusable, a different case from the missing folder
    // above. It has this effect only for a user other than root, whom permissions do not stop.
    chmod(DriveFolder('A').c_str(), 0);
    EXPECT_EQ(FsCreateFile("A:\\X", 0, &h), DosErrorFailOnCritical);
    // The permissions must come back for the create below to work.
    chmod(DriveFolder('A').c_str(), 0755);
    EXPECT_EQ(FsCreateFile("A:\\X", 0, &h), DosOk) << "the disk is back";
    FsCloseFile(h);
}

TEST_F(FileSystemTest, ProgramsAreCreatedRunnableAndOtherFilesAreNot) {
    // Asks the host with the name exactly as it was given to Put, so this also needs a new file to
    // keep the caller's spelling.
    const auto runnable = [&](const char* name) {
        struct stat info {};
        return stat(C(name).c_str(), &info) == 0 && (info.st_mode & S_IXUSR) != 0;
    };
    for (const char* name : {"TEMP.EXE", "temp.com", "Setup.Bat"}) {
        ASSERT_EQ(Put(name, "MZ"), DosOk) << name;
        EXPECT_TRUE(runnable(name)) << name;
    }
    // A directory with a program's extension shows that only the last part of the path counts:
    // GAME.EXE/README is no program. Likewise "EXE" is a whole name without an extension.
    ASSERT_EQ(FsMakeDirectory("C:\\GAME.EXE"), DosOk);
    for (const char* name : {"TEMP.LOG", "ZIP1.VER", "EXE", "GAME.EXE/README"}) {
        ASSERT_EQ(Put(name, "text"), DosOk) << name;
        EXPECT_FALSE(runnable(name)) << name;
    }
}

// The host keeps an open file whatever becomes of its folder; the drive's own state still counts.
TEST_F(FileSystemTest, AnOpenFileFailsWhenItsMediumIsOutNotWhenItsFolderCannotBeListed) {
    static int calls;
    calls = 0;
    FileSystem.Handler = [](uint16_t, uint16_t) -> uint8_t {
        ++calls;
        return CriticalActionFail;
    };
    ASSERT_EQ(Put("A:\\QUARN.001", "volume"), DosOk);
    DosHandle volume, output;
    ASSERT_EQ(FsOpenFile("A:\\QUARN.001", OpenRead, &volume), DosOk);
    // Both handles are opened while their drives are in order, so the failures below come from the
    // read and the write, not from an open.
    ASSERT_EQ(FsCreateFile("C:\\TEMP.EXE", 0, &output), DosOk);
    chmod(DriveFolder('A').c_str(), 0);
    char bytes[3];
    uint16_t done;
    // The folder's permissions matter when a path is looked up, not for a file already open, so
    // the read succeeds and the handler is not called.
    EXPECT_EQ(FsReadFile(volume, bytes, 3, &done), DosOk);
    chmod(DriveFolder('A').c_str(), 0755);
    EXPECT_EQ(std::string(bytes, done), "vol");
    EXPECT_EQ(calls, 0);

    Sim.Drives[0].NotReady = true;
    EXPECT_EQ(FsReadFile(volume, bytes, 3, &done), DosErrorFailOnCritical);
    Sim.Drives[2].WriteProtected = true;
    EXPECT_EQ(FsWriteFile(output, "MZ", 2, &done), DosErrorFailOnCritical);
    // One question for the read from A and one for the write to C.
    EXPECT_EQ(calls, 2);
    FsCloseFile(volume);
    FsCloseFile(output);
}

TEST_F(FileSystemTest, ReadOnlyFilesRefuseEveryChange) {
    WriteHostFile(C("varlo.exe"), "game");
    // Without the write bits the file counts as read-only for DOS.
    chmod(C("varlo.exe").c_str(), 0444);
    DosHandle h;
    EXPECT_EQ(FsOpenFile("C:\\VARLO.EXE", OpenReadWrite, &h), DosErrorAccessDenied);
    EXPECT_EQ(FsOpenFile("C:\\VARLO.EXE", OpenWrite, &h), DosErrorAccessDenied);
    EXPECT_EQ(FsCreateFile("C:\\VARLO.EXE", 0, &h), DosErrorAccessDenied);
    // The host would allow this, since removing a file depends on the folder's permissions and not
    // on the file's. The refusal has to come from the file's own mode.
    EXPECT_EQ(FsDeleteFile("C:\\VARLO.EXE"), DosErrorAccessDenied);
    EXPECT_EQ(Get("C:\\VARLO.EXE"), "game");
}

TEST_F(FileSystemTest, DeviceNamesAreDevicesInEveryDirectory) {
    // A device is known by its name before the extension, in any case, and in a directory such as
    // SUB that was never made.
    for (const char* name : {"NUL", "nul", "C:\\SUB\\NUL.TXT", "CON", "PRN"}) {
        SCOPED_TRACE(name);
        DosHandle h;
        ASSERT_EQ(FsOpenFile(name, OpenReadWrite, &h), DosOk);
        uint16_t done;
        EXPECT_EQ(FsWriteFile(h, "abc", 3, &done), DosOk);
        EXPECT_EQ(done, 3);
        // The same variable serves as buffer and as count. Nothing is read, so what remains in it
        // is the count of 0.
        EXPECT_EQ(FsReadFile(h, &done, 2, &done), DosOk);
        EXPECT_EQ(done, 0);
        FsCloseFile(h);
    }
    EXPECT_FALSE(HostFileExists(C("NUL")));
    EXPECT_NE(FsDeleteFile("NUL"), DosOk);
}

TEST_F(FileSystemTest, AFullDiskStoresWhatFitsAndSaysNoMore) {
    Sim.Drives[2].FreeBytesLimit = 10;
    DosHandle h;
    ASSERT_EQ(FsCreateFile("C:\\BIG", 0, &h), DosOk);
    uint16_t done;
    // A full disk is no error to DOS: 20 bytes are asked for, 10 are stored and the result is
    // still DosOk. A caller notices only by comparing the counts, as with the next byte, of which
    // 0 are stored.
    EXPECT_EQ(FsWriteFile(h, "0123456789abcdefghij", 20, &done), DosOk);
    EXPECT_EQ(done, 10);
    EXPECT_EQ(FsWriteFile(h, "x", 1, &done), DosOk);
    EXPECT_EQ(done, 0);
    FsCloseFile(h);
    DiskFreeSpace space;
    FsGetDiskFreeSpace(3, &space);
    EXPECT_EQ(space.AvailableClusters, 0);
}

TEST_F(FileSystemTest, WritingNothingCutsTheFileAtThePosition) {
    ASSERT_EQ(Put("C:\\F", "0123456789"), DosOk);
    DosHandle h;
    ASSERT_EQ(FsOpenFile("C:\\F", OpenReadWrite, &h), DosOk);
    uint32_t at;
    FsSeekFile(h, SeekFromStart, 4, &at);
    uint16_t done;
    // A write of no bytes sets the file's end at the position: after the seek to 4, "0123456789"
    // becomes "0123".
    EXPECT_EQ(FsWriteFile(h, "", 0, &done), DosOk);
    FsCloseFile(h);
    EXPECT_EQ(ReadHostFile(C("F")), "0123");
}

// Writes are gathered in memory; every other call on the file sees them where DOS put them.
TEST_F(FileSystemTest, GatheredWritesAreWhereEveryOtherCallLooks) {
    DosHandle h;
    ASSERT_EQ(FsCreateFile("C:\\OUT.BIN", 0, &h), DosOk);
    uint16_t done;
    uint32_t at;
    std::string expected;
    for (int i = 0; i < 40; ++i) { // 2.56 MB: the gathering goes to the file on the way
        // The letter changes with each chunk, so a chunk lost or out of place shows in the
        // comparison. 64000 stays within the 16-bit count.
        const std::string chunk(64000, static_cast<char>('a' + i % 26));
        ASSERT_EQ(FsWriteFile(h, chunk.data(), 64000, &done), DosOk);
        ASSERT_EQ(done, 64000);
        expected += chunk;
    }
    // Moving by 0 only asks for the position, which must include bytes that have not reached the
    // host file yet.
    ASSERT_EQ(FsSeekFile(h, SeekFromCurrent, 0, &at), DosOk);
    EXPECT_EQ(at, expected.size());
    ASSERT_EQ(FsSeekFile(h, SeekFromStart, 1000, &at), DosOk);
    ASSERT_EQ(FsWriteFile(h, "XY", 2, &done), DosOk);
    expected.replace(1000, 2, "XY");
    char bytes[4];
    ASSERT_EQ(FsReadFile(h, bytes, 4, &done), DosOk);
    // The write at 1000 moved the position to 1002, so the read has to continue there, past the
    // "XY" just written.
    EXPECT_EQ(std::string(bytes, done), expected.substr(1002, 4)) << "a read follows the write";
    ASSERT_EQ(FsSeekFile(h, SeekFromEnd, 0, &at), DosOk);
    EXPECT_EQ(at, expected.size());
    ASSERT_EQ(FsWriteFile(h, "tail", 4, &done), DosOk);
    expected += "tail";
    uint16_t time, date;
    // After this call the host file must hold everything, the gathered "tail" included, although
    // the handle is still open.
    ASSERT_EQ(FsGetFileTime(h, &time, &date), DosOk);
    EXPECT_EQ(ReadHostFile(C("OUT.BIN")), expected) << "on the disk before the close";
    ASSERT_EQ(FsCloseFile(h), DosOk);
    EXPECT_EQ(ReadHostFile(C("OUT.BIN")), expected);
}

TEST_F(FileSystemTest, AClosedFileKeepsNoRoomBeyondItsEnd) {
    DosHandle h;
    ASSERT_EQ(FsCreateFile("C:\\SMALL", 0, &h), DosOk);
    uint16_t done;
    ASSERT_EQ(FsWriteFile(h, "0123456789", 10, &done), DosOk);
    ASSERT_EQ(FsCloseFile(h), DosOk);
    struct stat info {};
    ASSERT_EQ(stat(C("SMALL").c_str(), &info), 0);
    // st_blocks counts units of 512 bytes, so it shows room taken on the disk and not the file's
    // length of 10. The bound leaves space for a host with large blocks.
    EXPECT_LE(info.st_blocks * 512, 65536) << "what was reserved for the writes is given back";
}

TEST_F(FileSystemTest, FreeSpaceFiguresStayWithinWhatDosCanSay) {
    DiskFreeSpace space;
    // Drive 0 means the current one, here C.
    FsGetDiskFreeSpace(0, &space);
    ASSERT_NE(space.SectorsPerCluster, 0xFFFF);
    const uint64_t bytes =
        uint64_t{space.AvailableClusters} * space.BytesPerSector * space.SectorsPerCluster;
    // However large the host's disk is, the product may not pass 2 GB. It is formed in 64 bits
    // because the factors could overflow 32.
    EXPECT_LE(bytes, 2147483648u);
    Sim.Drives[2].FreeBytesLimit = 1'500'000;
    FsGetDiskFreeSpace(3, &space);
    const uint64_t limited =
        uint64_t{space.AvailableClusters} * space.BytesPerSector * space.SectorsPerCluster;
    EXPECT_LE(limited, 1'500'000u);
    // Free space is rounded down to whole clusters, so less than one cluster may go missing. With
    // 64 sectors of 512 bytes, 1,500,000 becomes 45 clusters or 1,474,560 bytes, above the bound
    // of 1,467,232.
    EXPECT_GT(limited, 1'500'000u - 64 * 512u);
}

TEST_F(FileSystemTest, FindListsShortNamesMatchingThePattern) {
    // The last two names do not fit the 8.3 form and must not be listed. The lower case ones are
    // listed in capitals.
    for (const char* name :
         {"ZIP1.VER", "zip2.ver", "ZIP10.VER", "readme.txt", "a long name.txt", ".hidden"})
        WriteHostFile(C(name), "x");
    std::filesystem::create_directory(C("SUBDIR"));
    // The find data carries the search from one call to the next, so the same object must be
    // passed on until a call fails.
    auto find = [](const char* pattern, uint16_t attributes) {
        std::vector<std::string> names;
        DosFindData data;
        for (DosError e = FsFindFirst(pattern, attributes, &data); e == DosOk;
             e = FsFindNext(&data))
            names.push_back(data.Name);
        std::sort(names.begin(), names.end()); // DOS gives no order
        return names;
    };
    EXPECT_EQ(find("C:\\*.*", 0),
              (std::vector<std::string>{"README.TXT", "ZIP1.VER", "ZIP10.VER", "ZIP2.VER"}));
    EXPECT_EQ(find("C:\\ZIP?.VER", 0), (std::vector<std::string>{"ZIP1.VER", "ZIP2.VER"}));
    // The attribute adds directories to the ordinary files instead of selecting them alone: four
    // files and SUBDIR make 5.
    EXPECT_EQ(find("C:\\*.*", FileAttrDirectory).size(), 5u);
    EXPECT_EQ(find("C:\\NOSUCH\\*.*", 0).size(), 0u);
}

TEST_F(FileSystemTest, CreateNewAndCreateUniqueNeverTouchAnExistingFile) {
    WriteHostFile(C("test.fil"), "the user's");
    DosHandle h;
    // On the host TEST.FIL and test.fil would be two files, so an exclusive create there is not
    // enough; the existing name must be found whatever its case.
    EXPECT_EQ(FsCreateNewFile("C:\\TEST.FIL", 0, &h), DosErrorFileExists);
    EXPECT_EQ(ReadHostFile(C("test.fil")), "the user's");
    // The buffer holds the directory on entry and the whole path on return, so it needs room for
    // the name. "C:\" and a name of eight characters make the 11 expected below.
    char path[32] = "C:\\";
    ASSERT_EQ(FsCreateUniqueFile(path, 0, &h), DosOk);
    FsCloseFile(h);
    EXPECT_EQ(std::string(path).size(), 11u);
    EXPECT_EQ(FsDeleteFile(path), DosOk);
    EXPECT_EQ(ReadHostFile(C("test.fil")), "the user's");
}

TEST_F(FileSystemTest, HandlesRunOutLikeDos) {
    ASSERT_EQ(Put("C:\\F", "x"), DosOk);
    std::vector<DosHandle> open;
    DosHandle h;
    while (FsOpenFile("C:\\F", OpenRead, &h) == DosOk)
        open.push_back(h);
    // DOS gives a program 20 handles and uses five for its standard devices, which leaves 15.
    EXPECT_EQ(open.size(), 15u);
    EXPECT_EQ(FsOpenFile("C:\\F", OpenRead, &h), DosErrorTooManyOpenFiles);
    EXPECT_EQ(FsOpenHandleCount(), 15);
    for (DosHandle each : open)
        FsCloseFile(each);
    EXPECT_EQ(FsOpenHandleCount(), 0);
    EXPECT_EQ(FsCloseFile(7), DosErrorInvalidHandle);
}

TEST_F(FileSystemTest, DriveListsAndHostPathsTranslate) {
    std::string error;
    // Drops the fixture's drives, so that the mappings seen below can come only from the list.
    FsReset();
    EXPECT_TRUE(FsMapDrivesFromList("a=" + DriveFolder('A') + ";C=" + DriveFolder('C'), &error));
    EXPECT_TRUE(FsDriveMapped(0));
    EXPECT_TRUE(FsDriveMapped(2));
    EXPECT_FALSE(FsDriveMapped(1));
    // In turn: no equals sign, a digit for a letter, two letters, a colon in place of the sign,
    // and no folder.
    for (const char* bad : {"A", "1=/tmp", "AB=/tmp", "A:/tmp", "A="}) {
        EXPECT_FALSE(FsMapDrivesFromList(bad, &error)) << bad;
        EXPECT_NE(error.find("DOSDRIVES"), std::string::npos);
    }

    std::filesystem::create_directories(DriveFolder('A') + "/sub");
    WriteHostFile(DriveFolder('A') + "/sub/install", "");
    EXPECT_EQ(FsDosPathOfHostPath(DriveFolder('A') + "/sub/install"), "A:\\SUB\\INSTALL");
    // Root lies above the drives' folders and so on no drive, which gives an empty path and not an
    // error.
    EXPECT_EQ(FsDosPathOfHostPath(Root), "");
}

// A FIFO or a device under a file's name must never hold a call: the open of a FIFO without a
// writer, or a read from it, would wait for ever. The test program ends (and fails) if one does.
struct SpecialFileCase {
    const char* Name;
    const char* Path; // on C: a FIFO of this name; D: is the host's /dev
    // Kept as an int, which the unscoped enum below converts to without a cast.
    int Call;         // one of the calls below
    DosError Result;
    bool ReplacedByAFile; // a regular file holding what was written stands there afterwards
};

enum : int { OpenToRead, OpenToWrite, Create, CreateNew, Delete };

// GoogleTest finds this by the parameter's type and prints the case's name where it would
// otherwise dump its bytes.
void PrintTo(const SpecialFileCase& c, std::ostream* out) {
    *out << c.Name;
}

class SpecialFiles : public FileSystemTest, public ::testing::WithParamInterface<SpecialFileCase> {
  protected:
    void SetUp() override {
        FileSystemTest::SetUp();
        SimMapDrive('D', "/dev");
    }
    // As a member it exists before SetUp runs and until the fixture is destroyed, so the whole
    // test is guarded.
    Watchdog Guard{10, "a file call waited on a special file\n"};
};

TEST_P(SpecialFiles, AreNoFiles) {
    const SpecialFileCase& c = GetParam();
    // Drops the three characters of "C:\", so C:\QUARN.001 becomes QUARN.001 in C's host folder.
    // For a path on D the value is not used.
    const std::string host = C(std::string(c.Path).substr(3));
    // The nodes on D are there already; only C needs its FIFO made.
    if (c.Path[0] == 'C') {
        ASSERT_EQ(mkfifo(host.c_str(), 0644), 0);
    }
    DosHandle h = 0;
    DosError result = DosOk;
    switch (c.Call) {
    case OpenToRead:
        result = FsOpenFile(c.Path, OpenRead, &h);
        break;
    case OpenToWrite:
        result = FsOpenFile(c.Path, OpenReadWrite, &h);
        break;
    case Create:
        result = FsCreateFile(c.Path, 0, &h);
        break;
    case CreateNew:
        result = FsCreateNewFile(c.Path, 0, &h);
        break;
    case Delete:
        result = FsDeleteFile(c.Path);
        break;
    }
    EXPECT_EQ(result, c.Result);
    // A handle exists only after a successful open or create. It is written to and closed here, so
    // the count of handles below must be 0 in every case, a refused open included.
    if (result == DosOk && c.Call != Delete) {
        uint16_t done;
        EXPECT_EQ(FsWriteFile(h, "MZ", 2, &done), DosOk);
        EXPECT_EQ(FsCloseFile(h), DosOk);
    }
    EXPECT_EQ(FsOpenHandleCount(), 0);
    if (c.Path[0] != 'C')
        return;
    struct stat info {};
    // lstat looks at the name itself without opening it, so a FIFO still standing there cannot
    // hold the test.
    const bool there = lstat(host.c_str(), &info) == 0;
    // Creating must put a new regular file in the FIFO's place. Writing into the FIFO would leave
    // its type unchanged.
    if (c.ReplacedByAFile) {
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(ReadHostFile(host), "MZ");
    } else if (c.Call != Delete) {
        EXPECT_TRUE(there && S_ISFIFO(info.st_mode)) << "the FIFO is left as it was";
    }
}

// Opening is refused in either mode, create replaces the FIFO, create new sees the name as taken,
// and delete removes it. The function at the end turns each case's name into the test's name, so
// names must be unique and without spaces.
INSTANTIATE_TEST_SUITE_P(
    Calls, SpecialFiles,
    ::testing::Values(
        SpecialFileCase{"AVolumeThatIsAFifo", "C:\\QUARN.001", OpenToRead, DosErrorAccessDenied,
                        false},
        SpecialFileCase{"AGameToStampThatIsAFifo", "C:\\varlo.exe", OpenToWrite,
                        DosErrorAccessDenied, false},
        SpecialFileCase{"AWorkingFileCreatedOverAFifo", "C:\\TEMP.EXE", Create, DosOk, true},
        SpecialFileCase{"TheProbeIsNotMadeOverAFifo", "C:\\test.fil", CreateNew, DosErrorFileExists,
                        false},
        SpecialFileCase{"AFifoIsDeletedLikeAFile", "C:\\temp.log", Delete, DosOk, false},
        SpecialFileCase{"ACharacterDeviceIsNoFile", "D:\\ZERO", OpenToRead, DosErrorAccessDenied,
                        false},
        SpecialFileCase{"NorOneToWrite", "D:\\NULL", OpenToWrite, DosErrorAccessDenied, false}),
    [](const auto& p) { return std::string(p.param.Name); });

TEST_F(FileSystemTest, ADriveListNamingALetterTwiceIsRefusedWithTheLetter) {
    const struct {
        // The second list repeats C in another case and with the same folder, and the third has an
        // empty entry between the two. Neither makes the repetition acceptable, and the message
        // gives the letter as a capital.
        const char* List;
        const char* Letter;
    } cases[] = {{"A=/x;A=/y", "A"}, {"c=/x;D=/y;C=/x", "C"}, {"b=/x;;B=/x", "B"}};
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(FsMapDrivesFromList(c.List, &error)) << c.List;
        EXPECT_NE(error.find(std::string("drive ") + c.Letter + " more than once"),
                  std::string::npos)
            << error;
    }
}

TEST_F(FileSystemTest, BadNamesAreRefused) {
    // Wildcards, an empty part between two backslashes, characters DOS reserves, a digit as the
    // drive and an empty name. Only failure is asked for, not a particular error.
    for (const char* bad :
         {"C:\\a*b", "C:\\what?", "C:\\a\\\\b", "C:\\a|b", "C:\\a<b", "1:\\x", ""}) {
        DosHandle h;
        EXPECT_NE(FsCreateFile(bad, 0, &h), DosOk) << bad;
    }
}

} // namespace
