// The packer's memory does not grow with the game: files deflated a piece at a time, what memory
// does not hold waiting in working files, members too large for the volume format refused; and
// a medium read back costs neither memory nor writes for its size: each file beside the
// installer read only as far as the installer reads it, a CD image read where it lies.
#include "base/GameSettings.h"
#include "tests/tools/ToolTest.h"
#include "tests/tools/packer/ReferenceMember.h"
#include "tools/packer/DeflateFiles.h"
#include "tools/packer/MemberWriter.h"
#include "tools/packer/VolumeSet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::vector<ArchiveEntry> Collected(const std::string& folder) {
    std::vector<ArchiveEntry> entries;
    FolderSummary summary;
    std::string error;
    EXPECT_TRUE(CollectFolder(folder, &entries, &summary, &error)) << error;
    return entries;
}

// Files larger than the memory the deflating may take, on several processors, among small ones
// that fit: the member is the one libzip writes, its checksum block sealed over it, wherever it
// starts in its file.
TEST(MemberWriter, GivesLibzipsArchiveWhenMemoryHoldsLittle) {
    TempFolder work;
    WriteHostFile(work.Path + "/game/SOUND.RAW", Noise(700000, 3));
    WriteHostFile(work.Path + "/game/MUSIC.RAW", Noise(300000, 4));
    std::string text;
    while (text.size() < 500000)
        text += "The tide comes in at " + std::to_string(text.size() % 97) + ".\r\n";
    WriteHostFile(work.Path + "/game/STORY.TXT", text);
    for (int f = 0; f < 20; ++f)
        WriteHostFile(work.Path + "/game/LEVELS/L" + std::to_string(f) + ".MAP",
                      Noise(static_cast<size_t>(f) * 900, static_cast<uint32_t>(f)));
    WriteHostFile(work.Path + "/game/EMPTY.TXT", "");
    const std::vector<ArchiveEntry> entries = Collected(work.Path + "/game");
    const std::string stub = "#!/bin/sh\nexit 0\n";

    WorkFile file;
    std::string error;
    ASSERT_TRUE(OpenWorkFile(work.Path, &file, &error)) << error;
    const std::string before = "an earlier member";
    ASSERT_TRUE(WriteAt(file.Descriptor, 0, before.data(), before.size()));
    DeflateSettings settings;
    settings.WorkFolder = work.Path;
    settings.MemoryBudget = 200000; // a few pieces: the large files move out of memory
    MemberOutput output;
    output.File = file.Descriptor;
    output.Start = before.size();
    bool overLimit = true;
    ASSERT_TRUE(BuildMember(stub, entries, 2, settings, &output, &overLimit, &error)) << error;
    EXPECT_FALSE(overLimit);
    std::string member(output.Length, '\0');
    ASSERT_TRUE(ReadAt(file.Descriptor, output.Start, member.data(), member.size()));
    EXPECT_TRUE(member == SealedReference(stub, entries, 2, DefaultDeflateLevel))
        << "the members differ";
    std::string written(before.size(), '\0');
    ASSERT_TRUE(ReadAt(file.Descriptor, 0, written.data(), written.size()));
    EXPECT_EQ(written, before) << "the block goes into this member, not the file's start";
    for (const std::string& name : ListTree(work.Path))
        EXPECT_EQ(name.rfind("game/", 0), 0u) << name << ": the working files have no names";
}

struct RefusedCase {
    const char* Name;
    int64_t Limit;    // over the deflated file's bytes
    bool ChangedFile; // the file is not the size it was collected with
    const char* Says;
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.Name;
}

class MemberRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(MemberRefused, IsNotFinished) {
    const RefusedCase& c = GetParam();
    TempFolder work;
    WriteHostFile(work.Path + "/game/SOUND.RAW", Noise(400000, 9));
    std::vector<ArchiveEntry> entries = Collected(work.Path + "/game");
    DeflatedFiles deflated;
    std::string error;
    ASSERT_TRUE(DeflateFiles(entries, DeflateSettings{}, &deflated, &error)) << error;
    if (c.ChangedFile)
        WriteHostFile(work.Path + "/game/SOUND.RAW", Noise(1000, 9));
    WorkFile file;
    ASSERT_TRUE(OpenWorkFile(work.Path, &file, &error)) << error;
    DeflateSettings settings;
    settings.WorkFolder = work.Path;
    if (!c.ChangedFile)
        settings.Limit =
            static_cast<uint64_t>(static_cast<int64_t>(deflated.Files[0].CompressedSize) + c.Limit);
    MemberOutput output;
    output.File = file.Descriptor;
    bool overLimit = false;
    EXPECT_FALSE(WriteMember("stub", entries, "ZIP1.VER", settings, &output, &overLimit, &error));
    EXPECT_EQ(overLimit, !c.ChangedFile);
    EXPECT_NE(error.find(c.Says), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemberRefused,
    ::testing::Values(RefusedCase{"its_files_deflate_past_the_limit", -1, false, ""},
                      RefusedCase{"its_archive_passes_the_limit", 0, false, ""},
                      RefusedCase{"a_file_changed_since_its_folder_was_read", 0, true,
                                  "SOUND.RAW changed while it was packed: 400000 bytes when its "
                                  "folder was read, 1000 now"}),
    [](const ::testing::TestParamInfo<RefusedCase>& c) { return std::string(c.param.Name); });

// A folder for files of holes: a tmpfs reads them back at memory's speed where a disk's file
// system takes a second a GB, and neither keeps a byte of them.
std::string SparseFolder(const TempFolder& fallback) {
    std::error_code failure;
    if (fs::is_directory("/dev/shm", failure) && access("/dev/shm", W_OK) == 0) {
        const std::string folder = "/dev/shm/packer-sparse-" + std::to_string(getpid());
        fs::create_directories(folder, failure);
        if (!failure)
            return folder;
    }
    return fallback.Sub("sparse");
}

// A file of `size` bytes that takes no room but for `head` at its start and `tail` at its end, or
// false where the file system cannot make one.
bool WriteSparseFile(const std::string& path, uint64_t size, const std::string& head = "",
                     const std::string& tail = "") {
    fs::create_directories(fs::path(path).parent_path());
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
    struct stat info {};
    const bool made = file >= 0 && ftruncate(file, static_cast<off_t>(size)) == 0 &&
                      WriteAt(file, 0, head.data(), head.size()) &&
                      WriteAt(file, size - tail.size(), tail.data(), tail.size()) &&
                      fstat(file, &info) == 0 && info.st_blocks < 64;
    if (file >= 0)
        close(file);
    return made;
}

// A file larger than a member's archive records is refused before a file of the game is
// deflated or anything is written, naming it and the limit.
TEST(PackerRefuses, AFileTooLargeForTheFormatBeforeWritingAnything) {
    TempFolder work;
    const std::string sparse = SparseFolder(work);
    WriteHostFile(sparse + "/first/README.TXT", "The first member.\r\n");
    const std::string large = sparse + "/second/DATA/HUGE.DAT";
    if (!WriteSparseFile(large, MaxPackedFileBytes + 1))
        GTEST_SKIP() << "no sparse files here";
    const ToolRun run = RunTool({PACKER_PATH, "--cd", "out/cd", "--programs", TEST_DIST_DIR,
                                 sparse + "/first", sparse + "/second"},
                                work.Path);
    fs::remove_all(sparse);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Errors, "packer: " + large +
                              ": 4294967295 bytes, more than the 4294967294 a member's archive "
                              "can record for a file\n");
    EXPECT_EQ(run.Output, "") << "nothing is packed";
    EXPECT_FALSE(HostFileExists(work.Path + "/out")) << "nothing is written";
}

// The peak resident memory of a packer run, as the benchmarks' runner reads it (bench_timed
// --peak follows the program from before its exec and reads its VmHWM as it exits), and the
// bytes it wrote.
struct Traced {
    uint64_t PeakKilobytes = UINT64_MAX;
    uint64_t Written = UINT64_MAX;
    std::string Output; // the program's own
};

Traced TracedRun(const std::vector<std::string>& command, const std::string& folder,
                 int exitCode = 0) {
    const std::string output = folder + "/traced.out";
    // A sanitizer build's leak check stops the program with ptrace of its own, which a traced
    // program cannot take.
    const char* options = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> traced = {
        "/usr/bin/env",
        "ASAN_OPTIONS=" + (options != nullptr ? std::string(options) + ":" : "") + "detect_leaks=0",
        BENCH_TIMED_PATH,
        "--peak",
        "--stdout",
        output,
        "--"};
    traced.insert(traced.end(), command.begin(), command.end());
    const ToolRun run = RunTool(traced, folder);
    EXPECT_EQ(run.ExitCode, 0) << run.Errors;
    EXPECT_NE(run.Output.find("status=" + std::to_string(exitCode)), std::string::npos)
        << run.Output << ReadHostFile(output);
    Traced figures;
    figures.Output = ReadHostFile(output);
    const size_t peak = run.Output.find("peak="), written = run.Output.find("written=");
    if (peak != std::string::npos && written != std::string::npos) {
        figures.PeakKilobytes = std::stoull(run.Output.substr(peak + 5));
        figures.Written = std::stoull(run.Output.substr(written + 8));
    }
    return figures;
}

uint64_t PeakKilobytes(const std::vector<std::string>& command, const std::string& folder) {
    return TracedRun(command, folder).PeakKilobytes;
}

// The bound of the packer's memory: 64 MB, and 2 MB for each processor it uses.
uint64_t BoundKilobytes() {
    return (64 << 10) + (2 << 10) * UsableProcessors();
}

// 4 GiB in four members of four files each, of holes: the game costs no room, its volumes some
// MB; the packer's memory stays below its bound, 64 MB and 2 MB for each processor it uses.
TEST(PackerMemory, StaysBoundedForAFourGigabyteGame) {
#if INSTALLER_SANITIZED
    GTEST_SKIP() << "the sanitizers' own memory is no measure of the packer's";
#endif
    TempFolder work;
    const std::string sparse = SparseFolder(work);
    std::vector<std::string> command = {PACKER_PATH, "--level", "1", "-s", "cd", "-o", "out"};
    for (int m = 1; m <= 4; ++m) {
        const std::string member = sparse + "/M" + std::to_string(m);
        WriteHostFile(member + "/README.TXT", "Member " + std::to_string(m) + ".\r\n");
        for (int f = 1; f <= 4; ++f)
            if (!WriteSparseFile(member + "/DATA/PART" + std::to_string(f) + ".DAT", 256u << 20))
                GTEST_SKIP() << "no sparse files here";
        command.push_back(member);
    }
    const uint64_t peak = PeakKilobytes(command, work.Path);
    fs::remove_all(sparse);
    EXPECT_LT(peak, BoundKilobytes())
        << "KB at the peak, on " << UsableProcessors() << " processors";
    std::cout << "the packer's peak for a 4 GiB game: " << peak << " KB on " << UsableProcessors()
              << " processors\n";
    uint64_t packed = 0;
    for (const std::string& name : ListTree(work.Path + "/out"))
        packed += fs::file_size(work.Path + "/out/" + name);
    EXPECT_GT(packed, 1000000u) << "four members of 1 GiB of zeros";
    EXPECT_LT(packed, 32000000u) << "a few MB at level 1";
}

// A CD whose catalogue, settings and installer are each 3 GiB of holes: --check and --list read
// each only as far as the installer would (its program in pieces, for the settings' signature
// near its end and the stamp at it), name the catalogue and the settings larger than their kinds
// can be, and stay within the bound.
TEST(ReadingBack, TakesNoMemoryForHugeFilesBesideTheInstaller) {
#if INSTALLER_SANITIZED
    GTEST_SKIP() << "the sanitizers' own memory is no measure of the packer's";
#endif
    TempFolder work;
    const std::string sparse = SparseFolder(work);
    WriteHostFile(sparse + "/game/README.TXT", "The game.\r\n");
    ASSERT_EQ(
        RunTool({PACKER_PATH, "--cd", "cd", "--programs", TEST_DIST_DIR, "game"}, sparse).ExitCode,
        0);
    constexpr uint64_t Huge = 3ull << 30;
    const std::string stamp =
        std::string("\x76\x98\x34\x12", 4) + "Tide edition" + std::string(18, ' ');
    if (!WriteSparseFile(sparse + "/cd/INSTFRE.DIP", Huge) ||
        !WriteSparseFile(sparse + "/cd/GAME.CFG", Huge, GAME_SETTINGS_SIGNATURE "1\r\n") ||
        !WriteSparseFile(sparse + "/cd/cdinstall", Huge,
                         "\x7F"
                         "ELF",
                         GAME_SETTINGS_SIGNATURE + std::string(1000, '\0') + stamp))
        GTEST_SKIP() << "no sparse files here";
    const Traced check = TracedRun({PACKER_PATH, "--check", "cd"}, sparse, 1);
    const Traced list = TracedRun({PACKER_PATH, "--list", "cd"}, sparse, 1);
    fs::remove_all(sparse);
    for (const Traced& run : {check, list}) {
        EXPECT_LT(run.PeakKilobytes, BoundKilobytes()) << run.Output;
        EXPECT_NE(run.Output.find("fault: INSTFRE.DIP the installer reads no catalogue of "
                                  "3221225472 bytes: it must hold 1 to 65535\n"),
                  std::string::npos)
            << run.Output;
        EXPECT_NE(run.Output.find("fault: GAME.CFG: the settings file is larger than 2048 bytes "
                                  "(the installer refuses to start)\n"),
                  std::string::npos)
            << run.Output;
        EXPECT_EQ(run.Output.find("earlier packer"), std::string::npos)
            << "the signature near the installer's end is found: " << run.Output;
    }
    EXPECT_NE(list.Output.find("installer cdinstall: 3221225472 bytes, stamp \"Tide edition\"\n"),
              std::string::npos)
        << list.Output;
    std::cout << "--check's peak beside files of 3 GiB: " << check.PeakKilobytes << " KB, --list's "
              << list.PeakKilobytes << " KB\n";
}

// An image is read where it lies: neither --list nor --check writes a copy of it anywhere, and
// each tells what the CD folder it was made of tells.
TEST(ReadingBack, WritesNothingOfACdImage) {
    TempFolder work;
    WriteHostFile(work.Path + "/game/SOUND.RAW", Noise(3000000, 5));
    WriteHostFile(work.Path + "/game/README.TXT", "The game.\r\n");
    ASSERT_EQ(RunTool({PACKER_PATH, "--cd", "cd", "--iso", "game.iso", "--programs", TEST_DIST_DIR,
                       "game"},
                      work.Path)
                  .ExitCode,
              0);
    for (const char* command : {"--list", "--check"}) {
        const Traced image = TracedRun({PACKER_PATH, command, "game.iso"}, work.Path);
        const Traced folder = TracedRun({PACKER_PATH, command, "cd"}, work.Path);
        EXPECT_LT(image.Written, folder.Written + 4096)
            << command << " writes " << image.Written << " bytes for the image, " << folder.Written
            << " for its folder";
#if !INSTALLER_SANITIZED // the sanitizers' own memory is no measure of the packer's
        EXPECT_LT(image.PeakKilobytes, BoundKilobytes()) << command;
#endif
    }
}

} // namespace
