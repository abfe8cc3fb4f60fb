// The piped copy of the host's file layer, driven through the host's DOS calls as the volume
// reader makes them: a far read of a volume into the 64,000-byte copy block, a far write of the
// block to the member's file. The bytes go through a pipe and not through the block's memory;
// what must hold is that the file gets the bytes the block would have held, and that the block,
// looked at, holds them. The splice calls are counted (SpliceWatch.h), to know the pipe was used.
#include "platform/Platform.h"
#include "platform/common/DosFileSystem.h"
#include "platform/host/ChildProcess.h"
#include "tests/platform/host/SpliceWatch.h"
#include "tests/support/HostFiles.h"

#include <gtest/gtest.h>

#include <tuple>
#include <unistd.h>

namespace {

constexpr uint16_t Chunk = 64000;

// Bytes that differ from their neighbours and from the bytes a page, a chunk or a stretch
// away, so that a byte out of its place is seen. `seed` tells one file's bytes from another's.
std::string Bytes(size_t count, uint32_t seed) {
    std::string bytes(count, '\0');
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (size_t i = 0; i < count; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        bytes[i] = static_cast<char>(state >> 56);
    }
    return bytes;
}

class PipedCopy : public ::testing::Test {
  protected:
    void SetUp() override {
        FsReset();
        FsMapDrive(0, Folder.Sub("a"));
        FsMapDrive(2, Folder.Sub("c"));
        Splices = SpliceWatch{};
        Block = DosAllocateMemory(Chunk / 16);
        ASSERT_NE(Block, 0u);
    }
    void TearDown() override {
        DosFreeMemory(Block);
        FsReset();
        Splices = SpliceWatch{};
    }

    // A volume on A: of `count` bytes; answers them.
    std::string MakeVolume(const char* name, size_t count, uint32_t seed) {
        const std::string bytes = Bytes(count, seed);
        WriteHostFile(Folder.Path + "/a/" + name, bytes);
        return bytes;
    }
    DosHandle Open(const char* path, uint8_t mode = OpenRead) {
        DosHandle h = 0;
        EXPECT_EQ(DosOpenFile(path, mode, &h), DosOk) << path;
        return h;
    }
    DosHandle Create(const char* path) {
        DosHandle h = 0;
        EXPECT_EQ(DosCreateFile(path, 0, &h), DosOk) << path;
        return h;
    }
    uint16_t Read(DosHandle h, uint16_t offset, uint16_t count) {
        uint16_t done = 0;
        EXPECT_EQ(DosReadFileFar(h, Block, offset, count, &done), DosOk);
        return done;
    }
    void Write(DosHandle h, uint16_t offset, uint16_t count) {
        uint16_t done = 0;
        EXPECT_EQ(DosWriteFileFar(h, Block, offset, count, &done), DosOk);
        EXPECT_EQ(done, count);
    }
    void Close(DosHandle h) { EXPECT_EQ(DosCloseFile(h), DosOk); }
    // Copies `count` bytes of the volume (all that is left: -1) as the volume reader does,
    // a chunk at a time.
    void Copy(DosHandle volume, DosHandle output, int64_t count = -1) {
        while (count != 0) {
            const auto want = static_cast<uint16_t>(count < 0 || count > Chunk ? Chunk : count);
            const uint16_t done = Read(volume, 0, want);
            if (done == 0)
                break;
            Write(output, 0, done);
            if (count > 0)
                count -= done;
        }
    }
    std::string BlockBytes(uint16_t offset = 0, uint16_t count = Chunk) {
        std::string near(count, '\0');
        FarCopyToNear(near.data(), Block, offset, count);
        return near;
    }
    std::string Output(const char* name) { return ReadHostFile(Folder.Path + "/c/" + name); }

    TempFolder Folder;
    FarBlock Block = 0;
};

// ---- copies -------------------------------------------------------------------------------

TEST_F(PipedCopy, CopiesAVolumeOfAnySize) {
    // Around the pipe's 512 KB stretches and the write-behind's megabytes, and a volume shorter
    // than a read worth piping.
    for (const size_t size : {size_t{3 << 20} + 12345, size_t{1} << 20, size_t{9} * Chunk,
                              size_t{(512 << 10) + 1}, size_t{2 * Chunk + 100}, size_t{5000}}) {
        SCOPED_TRACE(size);
        Splices = SpliceWatch{};
        const std::string volume = MakeVolume("VOLUME.001", size, static_cast<uint32_t>(size));
        const DosHandle in = Open("A:\\VOLUME.001");
        const DosHandle out = Create("C:\\TEMP.EXE");
        Copy(in, out);
        Close(out);
        Close(in);
        EXPECT_TRUE(Output("TEMP.EXE") == volume);
        if (size > Chunk) {
            EXPECT_GE(Splices.ToFiles, static_cast<int64_t>(size - Chunk)) << "it was piped";
        }
    }
}

// The file layer keeps a volume's position itself: after each way of moving it, a far read's
// block, looked at, holds the bytes from there (it is filled in from where the record says they
// lie), and the member gets the same.
TEST_F(PipedCopy, TheBlockHoldsTheBytesWhereverTheVolumeWasMovedTo) {
    const std::string volume = MakeVolume("VOLUME.001", 5 * Chunk + 777, 9);
    const DosHandle in = Open("A:\\VOLUME.001");
    const DosHandle out = Create("C:\\TEMP.EXE");
    std::string expected;
    const auto farRead = [&](size_t at, uint16_t count) {
        EXPECT_EQ(Read(in, 0, count), count);
        EXPECT_TRUE(BlockBytes(0, count) == volume.substr(at, count)) << at;
        Write(out, 0, count);
        expected += volume.substr(at, count);
    };
    char near[11];
    uint16_t done = 0;
    EXPECT_EQ(DosReadFile(in, near, sizeof near, &done), DosOk);
    farRead(11, Chunk);
    uint32_t position = 0;
    EXPECT_EQ(DosSeekFile(in, SeekFromStart, 3 * Chunk + 5, &position), DosOk);
    farRead(3 * Chunk + 5, 40000);
    EXPECT_EQ(DosSeekFile(in, SeekFromCurrent, -70000, &position), DosOk);
    farRead(position, Chunk);
    EXPECT_EQ(DosSeekFile(in, SeekFromEnd, -(Chunk + 300), &position), DosOk);
    farRead(position, Chunk);
    Close(out);
    Close(in);
    EXPECT_TRUE(Output("TEMP.EXE") == expected);
}

// A member that goes on on the next volume, and the next member after it, as the installer
// copies a set: the volume closed and the next opened between two writes to the member, and
// the member closed and the next created between two reads of the volume.
TEST_F(PipedCopy, CopiesAcrossVolumesAndMembers) {
    const std::string first = MakeVolume("VOLUME.001", 700001, 1);
    const std::string second = MakeVolume("VOLUME.002", 2500000, 2);
    DosHandle in = Open("A:\\VOLUME.001");
    DosHandle out = Create("C:\\FIRST.EXE");
    Copy(in, out);
    Close(in);
    in = Open("A:\\VOLUME.002");
    Copy(in, out, 1234567);
    Close(out);
    out = Create("C:\\TEMP.EXE");
    Copy(in, out);
    Close(out);
    Close(in);
    EXPECT_TRUE(Output("FIRST.EXE") == first + second.substr(0, 1234567));
    EXPECT_TRUE(Output("TEMP.EXE") == second.substr(1234567));
    EXPECT_GT(Splices.ToFiles, 3000000) << "it was piped";
}

// Blocks read and never written (a chunk read again, a volume left, a member ended), between
// blocks that are: none of their bytes reaches a file.
TEST_F(PipedCopy, ABlockReadAndNeverWrittenGoesNowhere) {
    const std::string volume = MakeVolume("VOLUME.001", 20 * Chunk, 3);
    DosHandle in = Open("A:\\VOLUME.001");
    const DosHandle out = Create("C:\\TEMP.EXE");
    Copy(in, out, 10 * Chunk); // 640,000 bytes held, past the first stretch
    Read(in, 0, Chunk);        // dropped: the next read fills the whole block again
    Copy(in, out, Chunk);
    Read(in, 0, Chunk); // dropped with the volume
    Close(in);
    in = Open("A:\\VOLUME.001");
    Copy(in, out, 2 * Chunk);
    Close(out);
    Read(in, 0, Chunk); // no file to go to
    Close(in);
    const std::string expected = volume.substr(0, 10 * Chunk) + volume.substr(11 * Chunk, Chunk) +
                                 volume.substr(0, 2 * Chunk);
    EXPECT_TRUE(Output("TEMP.EXE") == expected);
}

// A pipe with no room for the whole block: the rest of it is read the plain way, and the file
// still gets the block's bytes in their order, whether it takes them from the block's memory or
// from the pipe.
TEST_F(PipedCopy, APipeWithoutRoomForTheBlock) {
    const std::string volume = MakeVolume("VOLUME.001", 4 * Chunk, 7);
    const DosHandle in = Open("A:\\VOLUME.001");
    const DosHandle out = Create("C:\\TEMP.EXE");
    Copy(in, out, Chunk);
    Splices.PipeRoom = 30000;
    ASSERT_EQ(Read(in, 0, Chunk), Chunk);
    EXPECT_TRUE(BlockBytes(20000, 20000) == volume.substr(Chunk + 20000, 20000));
    Write(out, 0, Chunk);
    Splices.PipeRoom = 30000;
    Copy(in, out, Chunk); // written before anything looks at the block
    Splices.PipeRoom = -1;
    Copy(in, out);
    Close(out);
    Close(in);
    EXPECT_TRUE(Output("TEMP.EXE") == volume);
}

// The last read of a volume is short: the block keeps past its end what the read before left.
TEST_F(PipedCopy, AShortReadKeepsTheRestOfTheBlock) {
    const std::string volume = MakeVolume("VOLUME.001", 100000, 8);
    const DosHandle in = Open("A:\\VOLUME.001");
    ASSERT_EQ(Read(in, 0, Chunk), Chunk);
    ASSERT_EQ(Read(in, 0, Chunk), 100000 - Chunk);
    EXPECT_TRUE(BlockBytes() ==
                volume.substr(Chunk) + volume.substr(100000 - Chunk, 2 * Chunk - 100000));
    Close(in);
}

// A member's last piece, shorter than the block, goes over the head of the piece before it; the
// block keeps that piece's tail unread until it is looked at, also once the volume is closed,
// and changed or made again (each member reopens its volume and deletes its file).
TEST_F(PipedCopy, TheTailOfTheLastPieceButOneOutlivesTheVolume) {
    struct Case {
        const char* Name;
        size_t Last;    // the last piece: piped from 16 KB on, read plainly below
        int Afterwards; // 0 looked at at once, 1 after the volume's close, 2 after it is made again
    };
    uint32_t seed = 10;
    for (const Case c : {Case{"piped", 20000, 0}, Case{"piped, closed", 20000, 1},
                         Case{"piped, made again", 20000, 2}, Case{"plain", 4608, 1},
                         Case{"plain, made again", 4608, 2}}) {
        SCOPED_TRACE(c.Name);
        // the next member's bytes after this one's, as the reader asks for this one's only
        const std::string volume = MakeVolume("VOLUME.001", Chunk + c.Last + 1000, ++seed);
        const DosHandle in = Open("A:\\VOLUME.001");
        const DosHandle out = Create("C:\\TEMP.EXE");
        Copy(in, out, Chunk + c.Last);
        Close(out);
        if (c.Afterwards >= 1)
            Close(in);
        if (c.Afterwards == 2) {
            const DosHandle again = Create("A:\\VOLUME.001");
            uint16_t done = 0;
            EXPECT_EQ(DosWriteFile(again, "new", 3, &done), DosOk);
            Close(again);
        }
        EXPECT_TRUE(Output("TEMP.EXE") == volume.substr(0, Chunk + c.Last));
        EXPECT_TRUE(BlockBytes() ==
                    volume.substr(Chunk, c.Last) + volume.substr(c.Last, Chunk - c.Last));
        if (c.Afterwards == 0)
            Close(in);
    }
}

// A child program started in the middle of a copy (the installer runs each member) finds the
// member's bytes in its file, and may change the volume without changing the block.
TEST_F(PipedCopy, AChildProgramSeesTheFilesAsDosWouldLeaveThem) {
    const std::string volume = MakeVolume("VOLUME.001", 5 * Chunk, 6);
    const DosHandle in = Open("A:\\VOLUME.001");
    const DosHandle out = Create("C:\\TEMP.EXE");
    Copy(in, out, 3 * Chunk); // held in the pipe
    ASSERT_EQ(Read(in, 0, Chunk), Chunk);
    ChildLaunch launch;
    launch.Program = "/bin/sh";
    launch.Arguments = {"-c", "wc -c < c/TEMP.EXE > COUNT && printf new > a/VOLUME.001"};
    launch.WorkingDirectory = Folder.Path;
    ASSERT_EQ(RunChild(launch), 0);
    EXPECT_EQ(std::stoi(ReadHostFile(Folder.Path + "/COUNT")), 3 * Chunk);
    EXPECT_TRUE(BlockBytes() == volume.substr(3 * Chunk, Chunk));
    Write(out, 0, Chunk);
    Close(out);
    Close(in);
    EXPECT_TRUE(Output("TEMP.EXE") == volume.substr(0, 4 * Chunk));
}

// ---- the block's memory -------------------------------------------------------------------

// What happens to the block, its volume or its memory after its piped read: before its write, or
// after it while its bytes still wait in the pipe. `block` is what the block holds as DOS sees
// it, changed by the case where the block changes.
using BlockAction = void (*)(struct BlockSeen* test, std::string* block);

struct BlockCase {
    const char* Name;
    BlockAction Meanwhile;
};

enum class Moment {
    BeforeTheWrite,
    LookedAtBeforeTheWrite, // and the block's memory looked at then
    AfterTheWrite,
    LookedAtAfterTheWrite,
};

struct BlockSeen : PipedCopy, ::testing::WithParamInterface<std::tuple<BlockCase, Moment>> {
    using PipedCopy::Block;
    using PipedCopy::BlockBytes;
    using PipedCopy::Close;
    using PipedCopy::Create;
    using PipedCopy::Folder;
    using PipedCopy::Read;
    std::string Volume;
    DosHandle In = 0;
    DosHandle Other = 0; // the volume opened for writing too, before the read
};

void PrintTo(const BlockCase& c, std::ostream* out) {
    *out << c.Name;
}

void PrintTo(Moment moment, std::ostream* out) {
    *out << static_cast<int>(moment);
}

// Other bytes over part of the volume, through a handle of its own opened before the read (an
// open writes out what is held, the pipe's bytes too); closed, so that they reach the file.
void ChangeVolume(BlockSeen* test, std::string*) {
    uint32_t position = 0;
    EXPECT_EQ(DosSeekFile(test->Other, SeekFromStart, 1000, &position), DosOk);
    const std::string bytes(10000, 'x');
    uint16_t done = 0;
    EXPECT_EQ(DosWriteFile(test->Other, bytes.data(), 10000, &done), DosOk);
    test->Close(test->Other);
}

void RecreateVolume(BlockSeen* test, std::string*) {
    const DosHandle created = test->Create("A:\\VOLUME.001");
    uint16_t done = 0;
    EXPECT_EQ(DosWriteFile(created, "new", 3, &done), DosOk);
    test->Close(created);
}

const BlockCase BlockCases[] = {
    {"CopiedToNear",
     [](BlockSeen* test, std::string* block) {
         EXPECT_TRUE(test->BlockBytes(30000, 5000) == block->substr(30000, 5000));
     }},
    {"ByteRead",
     [](BlockSeen* test, std::string* block) {
         EXPECT_EQ(FarReadByte(test->Block, Chunk - 1), static_cast<uint8_t>((*block)[Chunk - 1]));
     }},
    {"StretchChangedFromNear",
     [](BlockSeen* test, std::string* block) {
         const std::string change(5000, 'n');
         FarCopyFromNear(test->Block, 40000, change.data(), 5000);
         block->replace(40000, 5000, change);
     }},
    {"StretchReadAgain",
     [](BlockSeen* test, std::string* block) {
         EXPECT_EQ(test->Read(test->In, 30000, 20000), 20000);
         block->replace(30000, 20000, test->Volume.substr(Chunk, 20000));
     }},
    // The same bytes to a second file: they are in the pipe for one write only.
    {"WrittenToAnotherFile",
     [](BlockSeen* test, std::string* block) {
         const DosHandle second = test->Create("C:\\SECOND.EXE");
         uint16_t done = 0;
         EXPECT_EQ(DosWriteFileFar(second, test->Block, 0, Chunk, &done), DosOk);
         test->Close(second);
         EXPECT_TRUE(ReadHostFile(test->Folder.Path + "/c/SECOND.EXE") == *block);
     }},
    {"VolumeSeekedTo",
     [](BlockSeen* test, std::string*) {
         uint32_t position = 0;
         EXPECT_EQ(DosSeekFile(test->In, SeekFromStart, 7, &position), DosOk);
     }},
    {"VolumeReadNear",
     [](BlockSeen* test, std::string*) {
         char field[4];
         uint16_t done = 0;
         EXPECT_EQ(DosReadFile(test->In, field, 4, &done), DosOk);
     }},
    {"VolumeClosed", [](BlockSeen* test, std::string*) { test->Close(test->In); }},
    // Its pages leave the page cache once the file is gone and no handle holds it.
    {"VolumeClosedAndRemoved",
     [](BlockSeen* test, std::string*) {
         test->Close(test->In);
         test->Close(test->Other);
         EXPECT_EQ(unlink((test->Folder.Path + "/a/VOLUME.001").c_str()), 0);
     }},
    {"VolumeChanged", ChangeVolume},
    {"VolumeCreatedAgain", RecreateVolume},
    // A block freed and another taken in its place is memory DOS gave out afresh.
    {"BlockFreedAndTakenAgain",
     [](BlockSeen* test, std::string* block) {
         const FarBlock freed = test->Block;
         DosFreeMemory(test->Block);
         test->Block = DosAllocateMemory(Chunk / 16);
         if (test->Block != freed)
             GTEST_SKIP() << "the new block is elsewhere (a sanitizer's allocator)";
         *block = std::string(Chunk, '\0');
         EXPECT_TRUE(test->BlockBytes() == *block);
     }},
};

TEST_P(BlockSeen, TheFileGetsWhatTheBlockHeld) {
    const auto& [c, moment] = GetParam();
    Volume = MakeVolume("VOLUME.001", 3 * Chunk, 4);
    In = Open("A:\\VOLUME.001");
    Other = Open("A:\\VOLUME.001", OpenReadWrite);
    const DosHandle out = Create("C:\\TEMP.EXE");
    ASSERT_EQ(Read(In, 0, Chunk), Chunk);
    ASSERT_GT(Splices.FromFiles, 0) << "the read went into the pipe";
    std::string block = Volume.substr(0, Chunk);
    std::string written;
    const bool after = moment == Moment::AfterTheWrite || moment == Moment::LookedAtAfterTheWrite;
    if (after) {
        Write(out, 0, Chunk);
        written = block;
    }
    c.Meanwhile(this, &block);
    if (IsSkipped())
        return;
    if (moment == Moment::LookedAtBeforeTheWrite || moment == Moment::LookedAtAfterTheWrite) {
        EXPECT_TRUE(BlockBytes() == block) << "the block's memory";
    }
    if (!after) {
        Write(out, 0, Chunk);
        written = block;
    }
    Close(out);
    DosCloseFile(In); // some cases closed them already
    DosCloseFile(Other);
    EXPECT_TRUE(Output("TEMP.EXE") == written) << "the file";
}

std::string BlockCaseName(const ::testing::TestParamInfo<BlockSeen::ParamType>& info) {
    static const char* const moments[] = {"BeforeTheWrite", "LookedAtBeforeTheWrite",
                                          "AfterTheWrite", "LookedAtAfterTheWrite"};
    return std::string(std::get<0>(info.param).Name) +
           moments[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(
    Meanwhile, BlockSeen,
    ::testing::Combine(::testing::ValuesIn(BlockCases),
                       ::testing::Values(Moment::BeforeTheWrite, Moment::LookedAtBeforeTheWrite,
                                         Moment::AfterTheWrite, Moment::LookedAtAfterTheWrite)),
    BlockCaseName);

// ---- file systems without splice ----------------------------------------------------------

struct RefusingCase {
    const char* Name;
    const char* Refusing; // the folder whose files take no splice
};

class WithoutSplice : public PipedCopy, public ::testing::WithParamInterface<RefusingCase> {};

void PrintTo(const RefusingCase& c, std::ostream* out) {
    *out << c.Name;
}

// The member's file refuses once bytes wait in the pipe for it, past a stretch and at the close.
TEST_P(WithoutSplice, TheCopyGoesThePlainWay) {
    Splices.RefusingFolder = Folder.Path + "/" + GetParam().Refusing;
    const std::string volume = MakeVolume("VOLUME.001", 1500001, 5);
    const DosHandle in = Open("A:\\VOLUME.001");
    DosHandle out = Create("C:\\FIRST.EXE");
    Copy(in, out, 200000); // held in the pipe until the close
    Close(out);
    out = Create("C:\\TEMP.EXE");
    Copy(in, out);
    Close(out);
    Close(in);
    EXPECT_TRUE(Output("FIRST.EXE") == volume.substr(0, 200000));
    EXPECT_TRUE(Output("TEMP.EXE") == volume.substr(200000));
    EXPECT_EQ(Splices.ToFiles, 0);
}

INSTANTIATE_TEST_SUITE_P(Refusing, WithoutSplice,
                         ::testing::Values(RefusingCase{"TheVolume", "a"},
                                           RefusingCase{"TheMember", "c"}),
                         [](const auto& p) { return std::string(p.param.Name); });

} // namespace
