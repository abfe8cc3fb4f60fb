// The packer's volumes are byte for byte those it has always made: each member the archive libzip
// alone writes of its folders, the members cut into volumes as the set's plan says. For the
// sample's media and the second game's as the build packs them (host and DOS, floppies, one
// folder, CDs), and a game of many files in nested folders packed here.
#include "tests/tools/ToolTest.h"
#include "tests/tools/packer/ReferenceMember.h"
#include "tests/tools/packer/VolumeFiles.h"
#include "tools/packer/Manifest.h"
#include "tools/packer/SetReader.h"
#include "tools/packer/VolumeSet.h"

#include <gtest/gtest.h>

#include <random>
#include <sys/stat.h>

namespace {

const std::string Sample = SAMPLE_DIR;

// One set of volumes the build left, with what is needed to work out its bytes again. Name becomes
// part of the test's name, so it may hold only letters, digits and underscores and must differ
// from case to case.
struct PackedSetCase {
    const char* Name;
    const char* Manifest; // under build/sample/
    const char* Set;
    const char* Medium; // the folder of the volumes under build/sample/
    bool DiskFolders;
    bool Dos;
    VolumeSizes Sizes; // as the build packs it; a set in one volume takes any that holds it
};

// googletest calls this when it names a case's parameter. Without it the struct would be printed
// as raw bytes, pointers among them, which change from run to run.
void PrintTo(const PackedSetCase& c, std::ostream* out) {
    *out << c.Name;
}

constexpr VolumeSizes OneVolume{VolumeSizeCd, VolumeSizeCd};

// The volumes a set of these members is cut into.
void ExpectVolumes(const std::vector<std::string>& volumes, const std::vector<std::string>& members,
                   VolumeSizes sizes) {
    // The ASSERT lines return from this function only, not from the test that calls it. The count
    // is settled before the loop, so indexing both vectors by v stays in range.
    std::string error;
    const std::vector<std::string> expected = CutVolumeSet(members, sizes, &error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(volumes.size(), expected.size());
    // The volumes are compared to a bool first, since EXPECT_EQ would print both of them, binary
    // and long, when they differ.
    for (size_t v = 0; v < volumes.size(); ++v)
        EXPECT_TRUE(volumes[v] == expected[v]) << "volume " << v + 1 << " differs";
}

// The suite's cases run as "Media/PackedBytes", so the plain TEST further down can bear the name
// PackedBytes without clashing with this fixture.
class PackedBytes : public ::testing::TestWithParam<PackedSetCase> {};

TEST_P(PackedBytes, AreLibzipsArchivesCutByThePlan) {
    const PackedSetCase& c = GetParam();
    const std::string manifestPath = Sample + "/" + c.Manifest;
    if (!HostFileExists(manifestPath))
        GTEST_SKIP() << "no " << c.Manifest << ": the sample or the DOS programs are not built";
    GameManifest manifest;
    std::vector<std::string> errors;
    ASSERT_TRUE(ReadManifest(manifestPath, &manifest, &errors));
    // The manifest's own members stand unless a type set bears the name the case asks for, and
    // then that set's members take their place.
    std::vector<ManifestMember> folders = manifest.Members;
    for (const ManifestSet& type : manifest.TypeSets)
        if (type.Name == c.Set)
            folders = type.Members;
    // Each member begins with the unpacking program, so a DOS set must be worked out with the DOS
    // program and a host set with the host's.
    const std::string stub =
        ReadHostFile(c.Dos ? std::string(TEST_DIST_DIR) + "/dos/UNPACKER.EXE" : UNPACKER_PATH);
    // With no program in front, every member would come out as a bare archive and each volume
    // would be reported as different, which would hide the cause.
    ASSERT_FALSE(stub.empty());

    std::vector<std::string> members;
    // Members count from 1, and the number goes into the member's bytes through the name of its
    // list. The level must be the one the packer took from the same manifest, for another one
    // deflates to other bytes.
    for (size_t m = 0; m < folders.size(); ++m)
        members.push_back(ReferenceMember(stub, folders[m].Folders, static_cast<unsigned>(m + 1),
                                          manifest.Level.value_or(DefaultDeflateLevel)));
    const std::vector<std::string> volumes =
        ReadVolumes(Sample + "/" + c.Medium, c.Set, c.DiskFolders);
    ASSERT_FALSE(volumes.empty());
    // OneVolume stands for whatever size the build used, which changes nothing while the set fits
    // one volume. Once it needs a second, the cut depends on the true size and the case has to
    // give it. Testing First is enough, as the other cases give 60000 or 24000 there.
    if (c.Sizes.First == OneVolume.First) {
        ASSERT_EQ(volumes.size(), 1u) << "the case takes the set for one volume";
    }
    ExpectVolumes(volumes, members, c.Sizes);
}

// The sizes the build packs with (sample/CMakeLists.txt, sample/dos/CMakeLists.txt).
INSTANTIATE_TEST_SUITE_P(
    Media, PackedBytes,
    ::testing::Values(
        PackedSetCase{"floppies", "varlo.toml", "QUARN", "floppy", true, false, {60000, 60000}},
        PackedSetCase{
            "one_folder", "varlo.toml", "QUARN", "floppy/all", false, false, {60000, 60000}},
        PackedSetCase{"cd_type1", "varlo.toml", "INSTCD", "cd", false, false, OneVolume},
        PackedSetCase{"cd_type2", "varlo.toml", "INSTVGA", "cd", false, false, OneVolume},
        PackedSetCase{"cd_type3", "varlo.toml", "INSTSVGA", "cd", false, false, OneVolume},
        PackedSetCase{"patch_cd", "varlo-patch.toml", "QUARN", "cd-patch", false, false, OneVolume},
        PackedSetCase{
            "dos_floppies", "dos/varlo.toml", "QUARN", "dos/floppy", true, true, {24000, 24000}},
        PackedSetCase{"dos_one_folder",
                      "dos/varlo.toml",
                      "QUARN",
                      "dos/floppy/all",
                      false,
                      true,
                      {24000, 24000}},
        PackedSetCase{"dos_cd_type2", "dos/varlo.toml", "INSTVGA", "dos/cd", false, true,
                      OneVolume},
        PackedSetCase{"dos_patch_cd", "dos/varlo-patch.toml", "QUARN", "dos/cd-patch", false, true,
                      OneVolume},
        PackedSetCase{"second_game_floppies",
                      "brackwater/game/brackwater.toml",
                      "BRACK",
                      "brackwater/floppy",
                      true,
                      false,
                      {60000, VolumeSize1440k}},
        PackedSetCase{"second_game_one_folder",
                      "brackwater/game/brackwater.toml",
                      "BRACK",
                      "brackwater/floppy/all",
                      false,
                      false,
                      {60000, VolumeSize1440k}},
        PackedSetCase{"second_game_cd", "brackwater/game/brackwater.toml", "BRACK", "brackwater/cd",
                      false, false, OneVolume},
        PackedSetCase{"dos_second_game_floppy", "dos/brackwater/game/brackwater.toml", "BRACK",
                      "dos/brackwater/floppy", true, true, OneVolume},
        PackedSetCase{"dos_second_game_cd", "dos/brackwater/game/brackwater.toml", "BRACK",
                      "dos/brackwater/cd", false, true, OneVolume}),
    [](const ::testing::TestParamInfo<PackedSetCase>& c) { return std::string(c.param.Name); });

// A floppy image holds its disk's files as they are.
TEST(PackedBytes, DosFloppyImagesHoldTheirDisksVolumes) {
    const std::string floppy = Sample + "/dos/floppy";
    if (!HostFileExists(floppy + "/disk1.img"))
        GTEST_SKIP() << "no DOS floppy images: the DOS programs or mtools are missing";
    // Disks are taken from 1 up to the first image that is missing. The check above makes sure
    // that there is at least one, so the loop cannot pass without comparing anything.
    for (size_t n = 1; HostFileExists(floppy + "/disk" + std::to_string(n) + ".img"); ++n) {
        // Disks count from 1 and volumes from 0: disk1.img holds volume 0 of the set.
        const std::string volume = VolumeFileName("QUARN", n - 1);
        // mtype writes a file of the image given with -i to its standard output, "::" being the
        // root of that image. Without -t it leaves line ends alone, so the output can be compared
        // byte for byte.
        const ToolRun copy = RunTool({"/usr/bin/env", "mtype", "-i",
                                      floppy + "/disk" + std::to_string(n) + ".img", "::" + volume},
                                     "/");
        ASSERT_EQ(copy.ExitCode, 0) << copy.Errors;
        EXPECT_TRUE(copy.Output ==
                    ReadHostFile(floppy + "/disk" + std::to_string(n) + "/" + volume))
            << volume;
    }
}

// A game of many files in nested folders, some larger than a piece the packer reads, some empty,
// over volumes that members span, at the levels that libzip marks apart.
class NestedGame : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        // The seed is fixed and the standard lays down what mt19937 yields, so the sizes and texts
        // are the same in each run. Another call of random() in between would shift all that
        // follow.
        std::mt19937 random(5);
        for (int m = 1; m <= 3; ++m) {
            for (int f = 0; f < 60; ++f) {
                std::string path = "M" + std::to_string(m);
                // File 10 lies 10 % 6 = 4 folders deep, and 10 % 3 = 1 marks them:
                // D0_1/D1_1/D2_1/D3_1. Files 4 and 16 share those folders.
                for (int depth = 0; depth < f % 6; ++depth)
                    path += "/D" + std::to_string(depth) + "_" + std::to_string(f % 3);
                // Files 0, 17, 34 and 51 are empty, 23 and 46 have 300000 bytes, and the rest have
                // up to 8999. File 0 divides by both numbers, and the test for empty comes first.
                const size_t size = f % 17 == 0 ? 0 : f % 23 == 0 ? 300000 : random() % 9000;
                std::string bytes =
                    f % 4 == 0 ? Noise(size, static_cast<uint32_t>(random())) : std::string();
                // Whole lines are added until the size is reached or passed, and the resize then
                // cuts the last one. An empty file never enters the loop.
                while (bytes.size() < size)
                    bytes += "Level " + std::to_string(random() % 90) + " of the tides.\r\n";
                bytes.resize(size);
                WriteHostFile(Work.Path + "/" + path + "/F" + std::to_string(f) + ".DAT", bytes);
            }
        }
    }
    TempFolder Work;
};

TEST_P(NestedGame, PacksToLibzipsArchivesCutByThePlan) {
    const std::string level = std::to_string(GetParam());
    const ToolRun run = RunTool({PACKER_PATH, "--level", level, "-s", "100000", "-f", "40000", "-o",
                                 "out", "M1", "M2", "M3"},
                                Work.Path);
    ASSERT_EQ(run.ExitCode, 0) << run.Errors;
    // No --stub is given above, so the packer has to put this same program in front of its
    // members.
    const std::string stub = ReadHostFile(UNPACKER_PATH);
    std::vector<std::string> members;
    for (unsigned m = 1; m <= 3; ++m)
        members.push_back(
            ReferenceMember(stub, {Work.Path + "/M" + std::to_string(m)}, m, GetParam()));
    const std::vector<std::string> volumes = ReadVolumes(Work.Path + "/out", "QUARN", false);
    // Three members in more than three volumes mean that at least one member runs on from one
    // volume into the next, which is what this game is for.
    ASSERT_GT(volumes.size(), 3u);
    // The first volume's size comes first here, so this is -f 40000 and then -s 100000.
    ExpectVolumes(volumes, members, {40000, 100000});
}

INSTANTIATE_TEST_SUITE_P(Levels, NestedGame, ::testing::Values(1, 6, 9));

} // namespace
