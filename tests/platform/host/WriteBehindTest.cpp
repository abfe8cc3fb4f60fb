// The gathering of writes in the host's file layer against what the plain writes did: a disk
// that fills up stops the same DOS write with the same bytes stored, nothing gathered is lost
// when the installer is ended by a signal, and a child finds what was written before it started.
//
// The full disk is tried on small real file systems (a tmpfs and an ext4 image) that the test
// mounts where it may, and always on a stand-in: this program is linked with the system calls
// that write wrapped (-Wl,--wrap), and files opened below StandIn.Folder live on a disk of a few
// megabytes that hands out blocks as tmpfs does.
#include "platform/Platform.h"
#include "platform/common/DosFileSystem.h"
#include "platform/host/ChildProcess.h"
#include "platform/host/HostSignals.h"
#include "tests/platform/host/SpliceWatch.h"
#include "tests/support/HostFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

// ---- the stand-in disk ----------------------------------------------------------------------

namespace {

constexpr int64_t Block = 4096;

struct StandInDisk {
    std::string Folder;          // files opened below it are on the disk; empty: none
    int64_t FreeBlocks = 0;      // blocks still to hand out
    std::map<int, int64_t> Held; // descriptor -> blocks its file holds from offset 0
    int Reservations = 0;        // fallocate calls that were granted
    // As file systems that grant fallocate without holding the blocks (copy-on-write ones,
    // network ones): room is promised, and the write-out meets the full disk.
    bool PromisesNothing = false;
    bool CloseFails = false; // close reports EIO, as a network file system's delayed error
};
StandInDisk StandIn;

int64_t BlocksFor(int64_t end) {
    return (end + Block - 1) / Block;
}

// How many of `count` bytes at `at` fit; the blocks they need are taken.
int64_t Take(int fd, int64_t at, int64_t count) {
    int64_t& held = StandIn.Held[fd];
    const int64_t need = BlocksFor(at + count) - held;
    if (need <= StandIn.FreeBlocks) {
        if (need > 0) {
            held += need;
            StandIn.FreeBlocks -= need;
        }
        return count;
    }
    const int64_t room = (held + StandIn.FreeBlocks) * Block - at;
    held += StandIn.FreeBlocks;
    StandIn.FreeBlocks = 0;
    return room < 0 ? 0 : room;
}

bool OnStandIn(int fd) {
    return StandIn.Held.count(fd) != 0;
}

} // namespace

extern "C" {
int __real_open(const char* path, int flags, ...);
int __real_close(int fd);
ssize_t __real_write(int fd, const void* bytes, size_t count);
ssize_t __real_pwrite(int fd, const void* bytes, size_t count, off_t at);
int __real_fallocate(int fd, int mode, off_t at, off_t length);
int __real_ftruncate(int fd, off_t length);
ssize_t __real_splice(int in, loff_t* inAt, int out, loff_t* outAt, size_t count, unsigned flags);

int __wrap_open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    const int fd = __real_open(path, flags, mode);
    if (fd >= 0 && !StandIn.Folder.empty() &&
        std::string(path).rfind(StandIn.Folder + "/", 0) == 0) {
        struct stat info {};
        fstat(fd, &info);
        StandIn.Held[fd] = BlocksFor(info.st_size);
    }
    return fd;
}

int __wrap_close(int fd) {
    const bool fails = StandIn.CloseFails && OnStandIn(fd);
    StandIn.Held.erase(fd);
    const int result = __real_close(fd);
    if (fails) {
        errno = EIO;
        return -1;
    }
    return result;
}

ssize_t __wrap_pwrite(int fd, const void* bytes, size_t count, off_t at) {
    if (!OnStandIn(fd))
        return __real_pwrite(fd, bytes, count, at);
    const int64_t fits = Take(fd, at, static_cast<int64_t>(count));
    if (fits == 0 && count > 0) {
        errno = ENOSPC;
        return -1;
    }
    return __real_pwrite(fd, bytes, static_cast<size_t>(fits), at);
}

ssize_t __wrap_write(int fd, const void* bytes, size_t count) {
    if (!OnStandIn(fd))
        return __real_write(fd, bytes, count);
    const off_t at = lseek(fd, 0, SEEK_CUR);
    const int64_t fits = Take(fd, at, static_cast<int64_t>(count));
    if (fits == 0 && count > 0) {
        errno = ENOSPC;
        return -1;
    }
    return __real_write(fd, bytes, static_cast<size_t>(fits));
}

// As tmpfs: the whole stretch or nothing.
int __wrap_fallocate(int fd, int mode, off_t at, off_t length) {
    if (!OnStandIn(fd))
        return __real_fallocate(fd, mode, at, length);
    if (StandIn.PromisesNothing) {
        ++StandIn.Reservations;
        return 0;
    }
    int64_t& held = StandIn.Held[fd];
    const int64_t need = BlocksFor(at + length) - held;
    if (need > StandIn.FreeBlocks) {
        errno = ENOSPC;
        return -1;
    }
    if (need > 0) {
        held += need;
        StandIn.FreeBlocks -= need;
    }
    ++StandIn.Reservations;
    return 0;
}

int __wrap_ftruncate(int fd, off_t length) {
    if (OnStandIn(fd)) {
        int64_t& held = StandIn.Held[fd];
        const int64_t keep = BlocksFor(length);
        if (held > keep) {
            StandIn.FreeBlocks += held - keep;
            held = keep;
        }
    }
    return __real_ftruncate(fd, length);
}

bool BelowRefusingFolder(int fd) {
    if (Splices.RefusingFolder.empty())
        return false;
    char path[4096];
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
    return n > 0 &&
           std::string(path, static_cast<size_t>(n)).rfind(Splices.RefusingFolder + "/", 0) == 0;
}

bool IsKind(int fd, mode_t kind) {
    struct stat info {};
    return fstat(fd, &info) == 0 && (info.st_mode & S_IFMT) == kind;
}

// Into a file on the stand-in, as its write does: what fits, ENOSPC when nothing does.
ssize_t __wrap_splice(int in, loff_t* inAt, int out, loff_t* outAt, size_t count, unsigned flags) {
    if (BelowRefusingFolder(in) || BelowRefusingFolder(out)) {
        errno = EINVAL;
        return -1;
    }
    if (OnStandIn(out)) {
        const off_t at = outAt != nullptr ? *outAt : lseek(out, 0, SEEK_CUR);
        count = static_cast<size_t>(Take(out, at, static_cast<int64_t>(count)));
        if (count == 0) {
            errno = ENOSPC;
            return -1;
        }
    }
    const bool intoPipe = IsKind(out, S_IFIFO) && IsKind(in, S_IFREG);
    if (intoPipe && Splices.PipeRoom >= 0) {
        if (Splices.PipeRoom == 0) {
            errno = EAGAIN;
            return -1;
        }
        count = std::min(count, static_cast<size_t>(Splices.PipeRoom));
    }
    const ssize_t n = __real_splice(in, inAt, out, outAt, count, flags);
    if (n > 0 && intoPipe && Splices.PipeRoom >= 0)
        Splices.PipeRoom -= n;
    if (n > 0 && intoPipe)
        Splices.FromFiles += n;
    if (n > 0 && IsKind(in, S_IFIFO) && IsKind(out, S_IFREG))
        Splices.ToFiles += n;
    return n;
}
}

SpliceWatch Splices;

namespace {

constexpr uint16_t Chunk = 64000; // the installer's copy buffer

char PatternByte(uint64_t offset) {
    return static_cast<char>('A' + (offset * 7 + offset / 64000) % 26);
}

std::string PatternChunk(uint64_t at, size_t count) {
    std::string bytes(count, ' ');
    for (size_t i = 0; i < count; ++i)
        bytes[i] = PatternByte(at + i);
    return bytes;
}

// Where a copy of 64,000-byte writes ended on a disk that fills up.
struct CopyEnd {
    std::vector<uint16_t> Stored; // what each write stored, up to the first short one and one more
    uint64_t Size = 0;            // the file's size after the close
    bool Intact = false;          // its bytes are those written
    uint64_t FreeAfter = 0;       // the disk's free bytes after the close
};

uint64_t FreeBytes(const std::string& folder) {
    struct statvfs info {};
    statvfs(folder.c_str(), &info);
    return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

void Finish(CopyEnd* end, const std::string& path, const std::string& folder) {
    const std::string bytes = ReadHostFile(path);
    end->Size = bytes.size();
    end->Intact = bytes == PatternChunk(0, bytes.size());
    end->FreeAfter = FreeBytes(folder);
}

// The writes as they were made before the gathering: write(2) until it stores less.
CopyEnd PlainCopy(const std::string& folder) {
    CopyEnd end;
    const std::string path = folder + "/TEMP.EXE";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    uint64_t at = 0;
    for (int shortSeen = 0; fd >= 0 && shortSeen < 2 && end.Stored.size() < 1000;) {
        const std::string chunk = PatternChunk(at, Chunk);
        size_t total = 0;
        while (total < Chunk) {
            const ssize_t n = write(fd, chunk.data() + total, Chunk - total);
            if (n <= 0)
                break;
            total += static_cast<size_t>(n);
        }
        end.Stored.push_back(static_cast<uint16_t>(total));
        at += total;
        shortSeen += total < Chunk ? 1 : 0;
    }
    close(fd);
    Finish(&end, path, folder);
    return end;
}

// C: over `folder`, the current drive, and the member's file created on it, as the copy makes it.
DosError CreateMemberFile(const std::string& folder, DosHandle* h) {
    FsReset();
    FsMapDrive(2, folder);
    FsSelectDisk(2);
    return FsCreateFile("C:\\TEMP.EXE", 0, h);
}

// The pattern repeats every 26 chunks: a volume that holds it twice over serves a copy of any
// length, read again from its start each time the copy has read a period.
constexpr uint64_t PatternPeriod = 26ull * Chunk;

// The installer's way of copying: the volume on A: read into a far block and the block written
// out, which the host pipes (PipedCopy.cpp) instead of moving the bytes through memory.
struct VolumeCopy {
    DosHandle Volume = 0;
    FarBlock Block = 0;
    uint32_t Position = 0;
};

bool OpenVolume(const std::string& folder, VolumeCopy* copy) {
    WriteHostFile(folder + "/VOLUME.001", PatternChunk(0, 2 * PatternPeriod));
    FsMapDrive(0, folder);
    copy->Block = DosAllocateMemory(Chunk / 16);
    return copy->Block != 0 && DosOpenFile("A:\\VOLUME.001", OpenRead, &copy->Volume) == DosOk;
}

void CloseVolume(VolumeCopy* copy) {
    DosCloseFile(copy->Volume);
    DosFreeMemory(copy->Block);
}

// One write of the copy: the pattern's bytes from `at` on, from memory or (`copy`) through the
// far block. Answers how many it stored.
uint16_t CopyChunk(VolumeCopy* copy, DosHandle h, uint64_t at) {
    uint16_t stored = 0;
    if (copy == nullptr) {
        const std::string chunk = PatternChunk(at, Chunk);
        FsWriteFile(h, chunk.data(), Chunk, &stored);
        return stored;
    }
    const auto from = static_cast<uint32_t>(at % PatternPeriod);
    if (from != copy->Position && DosSeekFile(copy->Volume, SeekFromStart,
                                              static_cast<int32_t>(from), &copy->Position) != DosOk)
        return 0;
    uint16_t done = 0;
    DosReadFileFar(copy->Volume, copy->Block, 0, Chunk, &done);
    copy->Position += done;
    DosWriteFileFar(h, copy->Block, 0, done, &stored);
    return stored;
}

// The same writes through the DOS file system: from memory, or read from a volume in
// `volumeFolder` (not on the disk that fills up) as the installer copies.
CopyEnd DosCopy(const std::string& folder, const std::string& volumeFolder = "") {
    CopyEnd end;
    DosHandle h;
    if (CreateMemberFile(folder, &h) != DosOk)
        return end;
    VolumeCopy volume;
    const bool piped = !volumeFolder.empty();
    if (piped && !OpenVolume(volumeFolder, &volume))
        return end;
    uint64_t at = 0;
    for (int shortSeen = 0; shortSeen < 2 && end.Stored.size() < 1000;) {
        const uint16_t done = CopyChunk(piped ? &volume : nullptr, h, at);
        end.Stored.push_back(done);
        at += done;
        shortSeen += done < Chunk ? 1 : 0;
    }
    FsCloseFile(h);
    if (piped)
        CloseVolume(&volume);
    FsReset();
    Finish(&end, folder + "/TEMP.EXE", folder);
    return end;
}

void ExpectSameEnd(const CopyEnd& plain, const CopyEnd& dos) {
    ASSERT_GE(plain.Stored.size(), 2u);
    EXPECT_LT(plain.Stored[plain.Stored.size() - 2], Chunk) << "the disk filled up";
    EXPECT_EQ(dos.Stored, plain.Stored) << "the same write is short, storing as much";
    EXPECT_EQ(dos.Size, plain.Size);
    EXPECT_TRUE(dos.Intact);
    EXPECT_EQ(dos.FreeAfter, plain.FreeAfter) << "nothing stays reserved after the close";
}

void WriteFiller(const std::string& folder, size_t bytes) {
    if (bytes > 0)
        WriteHostFile(folder + "/FILLER", std::string(bytes, 'f'));
}

struct DiskCase {
    const char* Name;
    int64_t Bytes;      // the disk's size
    size_t FillerBytes; // a file already on it
    bool Gathers;       // there is room for a stretch at first
};

void PrintTo(const DiskCase& c, std::ostream* out) {
    *out << c.Name;
}

enum class CopyWay { Plain, FromMemory, Piped };

class StandInDiskFillsUp : public ::testing::TestWithParam<DiskCase> {
  protected:
    void TearDown() override {
        StandIn = StandInDisk{};
        Splices = SpliceWatch{};
        FsReset();
    }
    CopyEnd Run(CopyWay way) {
        const std::string folder = Folder.Sub(way == CopyWay::Plain ? "plain" : "dos");
        StandIn = StandInDisk{folder, GetParam().Bytes / Block, {}, 0};
        WriteFiller(folder, GetParam().FillerBytes);
        CopyEnd end = way == CopyWay::Plain        ? PlainCopy(folder)
                      : way == CopyWay::FromMemory ? DosCopy(folder)
                                                   : DosCopy(folder, Folder.Sub("volume"));
        end.FreeAfter = static_cast<uint64_t>(StandIn.FreeBlocks * Block);
        return end;
    }
    TempFolder Folder;
};

TEST_P(StandInDiskFillsUp, AtTheSameWriteAsThePlainWrites) {
    const CopyEnd plain = Run(CopyWay::Plain);
    const CopyEnd dos = Run(CopyWay::FromMemory);
    ExpectSameEnd(plain, dos);
    EXPECT_EQ(StandIn.Reservations > 0, GetParam().Gathers);
}

// The installer's copy, read into a far block and written from it, goes through the pipe.
TEST_P(StandInDiskFillsUp, ThePipedCopyStopsThereToo) {
    const CopyEnd plain = Run(CopyWay::Plain);
    const CopyEnd piped = Run(CopyWay::Piped);
    ExpectSameEnd(plain, piped);
    EXPECT_EQ(Splices.ToFiles > 0, GetParam().Gathers) << "piped wherever a stretch was reserved";
}

INSTANTIATE_TEST_SUITE_P(Disks, StandInDiskFillsUp,
                         ::testing::Values(DiskCase{"ThreeMegabytes", 3 << 20, 0, true},
                                           DiskCase{"AFewBlocksPastAStretch", (2 << 20) + 12288, 0,
                                                    true},
                                           DiskCase{"PartlyFilled", 5 << 20, 700001, true},
                                           DiskCase{"FullBeforeTheFirstStretch", 600000, 0, false}),
                         [](const auto& p) { return std::string(p.param.Name); });

// ---- the write-out at the close ------------------------------------------------------------

struct CloseCase {
    const char* Name;
    bool PromisesNothing; // the disk fills up under the gathered bytes
    bool CloseFails;
    bool Piped; // the bytes wait in the pipe, not in memory
};

void PrintTo(const CloseCase& c, std::ostream* out) {
    *out << c.Name;
}

class WriteOutAtTheClose : public ::testing::TestWithParam<CloseCase> {
  protected:
    void TearDown() override {
        StandIn = StandInDisk{};
        Splices = SpliceWatch{};
        FsReset();
    }
    TempFolder Folder;
};

// The last gathered bytes of a file reach the disk only when it is closed: a close that cannot
// store them, or that the file system fails, answers the failure as the write would have.
TEST_P(WriteOutAtTheClose, ReportsWhatTheDiskDidNotTake) {
    const CloseCase& c = GetParam();
    const std::string folder = Folder.Sub("c");
    StandIn = StandInDisk{folder, (c.PromisesNothing ? 200000 : 64 << 20) / Block, {}, 0};
    StandIn.PromisesNothing = c.PromisesNothing;
    DosHandle h;
    ASSERT_EQ(CreateMemberFile(folder, &h), DosOk);
    VolumeCopy volume;
    if (c.Piped) {
        ASSERT_TRUE(OpenVolume(Folder.Sub("volume"), &volume));
    }
    uint64_t at = 0;
    for (int i = 0; i < 5; ++i) // 320,000 bytes, all taken into the gathering
        at += CopyChunk(c.Piped ? &volume : nullptr, h, at);
    ASSERT_EQ(at, 5u * Chunk);
    ASSERT_GT(StandIn.Reservations, 0) << "gathered";
    EXPECT_EQ(ReadHostFile(folder + "/TEMP.EXE").size(), 0u) << "nothing written out yet";
    StandIn.CloseFails = c.CloseFails;
    EXPECT_NE(FsCloseFile(h), DosOk);
    EXPECT_EQ(FsOpenHandleCount(), c.Piped ? 1 : 0) << "the handle is released all the same";
    if (c.Piped) {
        EXPECT_GT(Splices.ToFiles, 0) << "the held bytes were in the pipe";
        CloseVolume(&volume);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, WriteOutAtTheClose,
    ::testing::Values(CloseCase{"TheDiskFillsUpFromMemory", true, false, false},
                      CloseCase{"TheDiskFillsUpFromThePipe", true, false, true},
                      CloseCase{"TheCloseFails", false, true, false}),
    [](const auto& p) { return std::string(p.param.Name); });

// ---- real file systems ----------------------------------------------------------------------

// A small file system mounted for the test, where this process may mount one.
class SmallFileSystem {
  public:
    SmallFileSystem(const std::string& kind, const std::string& where, int megabytes)
        : Kind(kind), Where(where), Megabytes(megabytes) {
        std::filesystem::create_directories(Where);
    }
    ~SmallFileSystem() { Unmount(); }

    // A fresh, empty one each time. Answers false where mounting is not possible.
    bool MountFresh() {
        Unmount();
        if (Kind == "tmpfs") {
            const std::string options = "size=" + std::to_string(Megabytes) + "m";
            Mounted = mount("tmpfs", Where.c_str(), "tmpfs", 0, options.c_str()) == 0;
            return Mounted;
        }
        const std::string image = Where + ".img";
        std::filesystem::remove(image);
        const std::string make =
            "truncate -s " + std::to_string(Megabytes) + "M " + image + " && mkfs.ext4 -q -F " +
            image + " >/dev/null 2>&1 && mount -o loop " + image + " " + Where + " >/dev/null 2>&1";
        Mounted = std::system(make.c_str()) == 0;
        return Mounted;
    }

  private:
    void Unmount() {
        if (Mounted)
            umount2(Where.c_str(), MNT_DETACH);
        Mounted = false;
        std::filesystem::remove(Where + ".img");
    }
    std::string Kind, Where;
    int Megabytes;
    bool Mounted = false;
};

struct RealDiskCase {
    const char* Name;
    const char* Kind;
    int Megabytes;
    size_t FillerBytes;
};

void PrintTo(const RealDiskCase& c, std::ostream* out) {
    *out << c.Name;
}

class RealDiskFillsUp : public ::testing::TestWithParam<RealDiskCase> {
  protected:
    void TearDown() override {
        Splices = SpliceWatch{};
        FsReset();
    }
    // The plain copy and the DOS copy, `volumeFolder` as DosCopy takes it, each on a fresh disk.
    void ExpectSameEndAs(const std::string& volumeFolder) {
        const RealDiskCase& c = GetParam();
        SmallFileSystem disk(c.Kind, Folder.Path + "/disk", c.Megabytes);
        if (!disk.MountFresh())
            GTEST_SKIP() << "a " << c.Kind << " cannot be mounted here";
        WriteFiller(Folder.Path + "/disk", c.FillerBytes);
        const CopyEnd plain = PlainCopy(Folder.Path + "/disk");
        ASSERT_TRUE(disk.MountFresh());
        WriteFiller(Folder.Path + "/disk", c.FillerBytes);
        const CopyEnd dos = DosCopy(Folder.Path + "/disk", volumeFolder);
        ExpectSameEnd(plain, dos);
    }
    TempFolder Folder;
};

TEST_P(RealDiskFillsUp, AtTheSameWriteAsThePlainWrites) {
    ExpectSameEndAs("");
}

TEST_P(RealDiskFillsUp, ThePipedCopyStopsThereToo) {
    ExpectSameEndAs(Folder.Sub("volume"));
    if (!IsSkipped()) {
        EXPECT_GT(Splices.ToFiles, 0) << "the copy went through the pipe";
    }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, RealDiskFillsUp,
                         ::testing::Values(RealDiskCase{"Tmpfs", "tmpfs", 3, 0},
                                           RealDiskCase{"TmpfsPartlyFilled", "tmpfs", 3, 700001},
                                           RealDiskCase{"Ext4", "ext4", 8, 0},
                                           RealDiskCase{"Ext4PartlyFilled", "ext4", 8, 1500001}),
                         [](const auto& p) { return std::string(p.param.Name); });

// A disk with less room than a stretch: ext4 refuses the reservation, but keeps the blocks it
// took before it ran out. What lies past the end of the file is given back when the file is
// closed, and when the process ends with the file open, so that the unpacking program finds
// the room.
struct GiveBackCase {
    const char* Name;
    bool EndsWithTheProcess; // else the file is closed
};

void PrintTo(const GiveBackCase& c, std::ostream* out) {
    *out << c.Name;
}

class PartlyReserved : public ::testing::TestWithParam<GiveBackCase> {
  protected:
    void TearDown() override { FsReset(); }
    TempFolder Folder;
};

TEST_P(PartlyReserved, GivesBackWhatLiesPastTheEndOfTheFile) {
    const std::string folder = Folder.Path + "/disk";
    SmallFileSystem disk("ext4", folder, 8);
    if (!disk.MountFresh())
        GTEST_SKIP() << "an ext4 cannot be mounted here";
    constexpr uint64_t Room = 600000; // less than a stretch
    WriteFiller(folder, FreeBytes(folder) - Room);
    const uint64_t freeBefore = FreeBytes(folder);
    ASSERT_LT(freeBefore, uint64_t{1} << 20);
    const uint64_t written = 2 * Chunk;

    const pid_t child = fork();
    if (child == 0) {
        DosHandle h;
        if (CreateMemberFile(folder, &h) != DosOk)
            _exit(3);
        for (uint64_t at = 0; at < written; at += Chunk)
            if (CopyChunk(nullptr, h, at) != Chunk)
                _exit(4);
        if (GetParam().EndsWithTheProcess)
            FsFlushWritesForExit();
        else if (FsCloseFile(h) != DosOk)
            _exit(5);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "3: not created, 4: a write short, 5: the close failed";

    struct stat info {};
    ASSERT_EQ(stat((folder + "/TEMP.EXE").c_str(), &info), 0);
    EXPECT_EQ(static_cast<uint64_t>(info.st_size), written);
    const uint64_t blocks = (written + Block - 1) / Block * Block;
    EXPECT_LE(static_cast<uint64_t>(info.st_blocks) * 512, blocks) << "blocks past the end";
    EXPECT_GE(FreeBytes(folder) + blocks, freeBefore) << "the disk's room";
}

INSTANTIATE_TEST_SUITE_P(WaysOut, PartlyReserved,
                         ::testing::Values(GiveBackCase{"AtTheClose", false},
                                           GiveBackCase{"AtTheEndOfTheProcess", true}),
                         [](const auto& p) { return std::string(p.param.Name); });

// ---- the ways out ---------------------------------------------------------------------------

struct SignalCase {
    const char* Name;
    int WritesBeforeWaiting; // the copy then waits (as at a disk prompt); 0: it goes on
    int ReportsBeforeSignal;
};

void PrintTo(const SignalCase& c, std::ostream* out) {
    *out << c.Name;
}

class EndedBySignal : public ::testing::TestWithParam<SignalCase> {
  protected:
    void CopyUntilTheSignal(bool piped);
    TempFolder Folder;
};

// A child process copies through the DOS file system, under the host's signal handlers, and
// reports after each write how many bytes the writes have taken; the signal comes in the middle.
// `piped`: it copies as the installer does, from a volume through a far block.
void EndedBySignal::CopyUntilTheSignal(bool piped) {
    const SignalCase& c = GetParam();
    int reports[2];
    ASSERT_EQ(pipe(reports), 0);
    // A page of reports at the most: a copy that goes on runs no more than that ahead of this
    // process, however long it waits for the processor, and so never ends before the signal.
    ASSERT_GT(fcntl(reports[1], F_SETPIPE_SZ, 4096), 0);
    const std::string folder = Folder.Sub("c");
    const pid_t child = fork();
    if (child == 0) {
        close(reports[0]);
        InstallSignalHandlers();
        DosHandle h;
        VolumeCopy volume;
        if (CreateMemberFile(folder, &h) != DosOk ||
            (piped && !OpenVolume(Folder.Sub("volume"), &volume)))
            _exit(3);
        uint64_t taken = 0;
        for (int i = 0; i < 2000; ++i) {
            if (c.WritesBeforeWaiting > 0 && i == c.WritesBeforeWaiting)
                for (;;)
                    pause();
            taken += CopyChunk(piped ? &volume : nullptr, h, taken);
            if (piped && Splices.FromFiles == 0)
                _exit(6); // the copy went the plain way
            if (write(reports[1], &taken, sizeof taken) != sizeof taken)
                _exit(4);
        }
        _exit(5); // the signal did not come
    }
    close(reports[1]);
    uint64_t reported = 0;
    for (int i = 0; i < c.ReportsBeforeSignal; ++i)
        ASSERT_EQ(read(reports[0], &reported, sizeof reported),
                  static_cast<ssize_t>(sizeof reported));
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(reports[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    const std::string stored = ReadHostFile(folder + "/TEMP.EXE");
    EXPECT_GE(stored.size(), reported) << "every byte a write took is in the file";
    EXPECT_TRUE(stored == PatternChunk(0, stored.size())) << "and in its place";
    if (c.WritesBeforeWaiting > 0) {
        EXPECT_EQ(stored.size(), uint64_t{Chunk} * c.WritesBeforeWaiting);
    }
    struct stat info {};
    stat((folder + "/TEMP.EXE").c_str(), &info);
    EXPECT_LE(static_cast<uint64_t>(info.st_blocks) * 512, stored.size() + 65536)
        << "the reservation past the end is given back on the way out";
}

TEST_P(EndedBySignal, LosesNoByteAWriteTook) {
    CopyUntilTheSignal(false);
}

TEST_P(EndedBySignal, APipedCopyLosesNoByteAWriteTook) {
    CopyUntilTheSignal(true);
}

INSTANTIATE_TEST_SUITE_P(Moments, EndedBySignal,
                         ::testing::Values(SignalCase{"WhileTheCopyWaits", 5, 5},
                                           SignalCase{"WhileTheCopyGoesOn", 0, 40}),
                         [](const auto& p) { return std::string(p.param.Name); });

TEST(ChildStart, TheChildFindsWhatWasWrittenBeforeIt) {
    TempFolder folder;
    DosHandle h;
    ASSERT_EQ(CreateMemberFile(folder.Path, &h), DosOk);
    uint16_t done;
    ASSERT_EQ(FsWriteFile(h, std::string(1000, 'x').data(), 1000, &done), DosOk);
    ChildLaunch launch;
    launch.Program = "/bin/sh";
    launch.Arguments = {"-c", "wc -c < TEMP.EXE > COUNT"};
    launch.WorkingDirectory = folder.Path;
    ASSERT_EQ(RunChild(launch), 0);
    EXPECT_EQ(std::stoi(ReadHostFile(folder.Path + "/COUNT")), 1000);
    FsCloseFile(h);
    FsReset();
}

} // namespace
