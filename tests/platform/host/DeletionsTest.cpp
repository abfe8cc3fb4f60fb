// A deleted file's room comes back off the caller's line (platform/common/Deletions.cpp): its
// name must be gone when the DOS call returns, and its room back wherever it would show, on a
// disk so small that it shows. The tests hold the room back until something waits for it, so
// that each place that must wait is seen to.
#include "platform/common/FileSystemInternals.h"
#include "tests/support/HostFiles.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/statvfs.h>

namespace {

constexpr uint16_t Chunk = 64000;
constexpr int DiskMegabytes = 3;

class Deletions : public ::testing::Test {
  protected:
    void SetUp() override {
        Disk = Folder.Sub("disk");
        const std::string size = "size=" + std::to_string(DiskMegabytes) + "m";
        if (mount("tmpfs", Disk.c_str(), "tmpfs", 0, size.c_str()) != 0)
            GTEST_SKIP() << "a tmpfs cannot be mounted here";
        Mounted = true;
        FsReset();
        FsMapDrive(2, Disk);
        FsSelectDisk(2);
        __atomic_store_n(&DeletionsWaitToBeAwaited, true, __ATOMIC_SEQ_CST);
    }
    void TearDown() override {
        FsReset();
        __atomic_store_n(&DeletionsWaitToBeAwaited, false, __ATOMIC_SEQ_CST);
        if (Mounted)
            umount2(Disk.c_str(), MNT_DETACH);
    }
    // Writes `bytes` to the file through the DOS calls; answers how many it took.
    size_t Write(const char* path, size_t bytes) {
        DosHandle h = 0;
        EXPECT_EQ(FsCreateFile(path, 0, &h), DosOk) << path;
        const std::string chunk(Chunk, 'q');
        size_t written = 0;
        while (written < bytes) {
            uint16_t done = 0;
            const auto count = static_cast<uint16_t>(std::min<size_t>(Chunk, bytes - written));
            if (FsWriteFile(h, chunk.data(), count, &done) != DosOk || done == 0)
                break;
            written += done;
        }
        EXPECT_EQ(FsCloseFile(h), DosOk);
        return written;
    }
    uint64_t FreeOnHost() {
        struct statvfs info {};
        statvfs(Disk.c_str(), &info);
        return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    }

    TempFolder Folder;
    std::string Disk;
    bool Mounted = false;
};

constexpr size_t Big = 2 << 20; // two thirds of the disk: two cannot be there at once

TEST_F(Deletions, TheNameGoesAtOnceAndTheRoomWhenFreeSpaceIsAsked) {
    ASSERT_EQ(Write("C:\\TEMP.EXE", Big), Big);
    const uint64_t freeWithIt = FreeOnHost();
    ASSERT_EQ(FsDeleteFile("C:\\TEMP.EXE"), DosOk);
    EXPECT_FALSE(HostFileExists(Disk + "/TEMP.EXE"));
    DosFindData found{};
    EXPECT_EQ(FsFindFirst("C:\\*.*", 0, &found), DosErrorNoMoreFiles);
    EXPECT_LT(FreeOnHost(), freeWithIt + Big / 2) << "the room is held back, as the test asks";
    DiskFreeSpace space{};
    FsGetDiskFreeSpace(3, &space);
    EXPECT_GE(static_cast<uint64_t>(space.AvailableClusters) * space.SectorsPerCluster *
                  space.BytesPerSector,
              Big);
}

// Each place where a write meets the full disk: the room is waited for, and then it fits.
TEST_F(Deletions, AWriteOrACreationThatMeetsAFullDiskWaitsForTheRoomOfTheDeleted) {
    ASSERT_EQ(Write("C:\\FIRST.EXE", Big), Big);
    ASSERT_EQ(FsDeleteFile("C:\\FIRST.EXE"), DosOk);
    EXPECT_EQ(Write("C:\\SECOND.EXE", Big), Big);
    ASSERT_EQ(FsDeleteFile("C:\\SECOND.EXE"), DosOk);
    EXPECT_EQ(FsMakeDirectory("C:\\QUARN"), DosOk);
    EXPECT_EQ(Write("C:\\QUARN\\THIRD.EXE", Big), Big);
}

// A child program on a disk with little to spare finds the room there; on a roomy one it need
// not wait.
TEST_F(Deletions, AProgramStartingOnATightDiskFindsTheRoom) {
    ASSERT_EQ(Write("C:\\TEMP.EXE", Big), Big);
    const uint64_t freeWithIt = FreeOnHost();
    ASSERT_EQ(FsDeleteFile("C:\\TEMP.EXE"), DosOk);
    FsAwaitDeletionsIfTight(Disk.c_str());
    EXPECT_GE(FreeOnHost(), freeWithIt + Big / 2);
}

} // namespace
