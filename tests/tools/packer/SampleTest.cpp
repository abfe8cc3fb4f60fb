// The sample distributions as the build leaves them under build/sample/.
#include "tests/tools/ToolTest.h"
#include "tests/tools/packer/ReferenceReader.h"
#include "tools/packer/MemberArchive.h"
#include "tools/packer/VolumeSet.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

const std::string Sample = SAMPLE_DIR;

std::vector<std::string> ReadVolumes(const std::string& folder, const std::string& base,
                                     bool diskFolders) {
    std::vector<std::string> volumes;
    for (size_t v = 0;; ++v) {
        const std::string path = folder + (diskFolders ? "/disk" + std::to_string(v + 1) : "") +
                                 "/" + VolumeFileName(base, v);
        if (!HostFileExists(path))
            return volumes;
        volumes.push_back(ReadHostFile(path));
    }
}

TEST(SampleFloppies, SpreadTheSetOverThreeOrMoreDisks) {
    const std::vector<std::string> volumes = ReadVolumes(Sample + "/floppy", "QUARN", true);
    ASSERT_GE(volumes.size(), 3u);
    for (size_t v = 0; v < volumes.size(); ++v) {
        const std::string disk = Sample + "/floppy/disk" + std::to_string(v + 1);
        std::vector<std::string> expected = {VolumeFileName("QUARN", v)};
        if (v == 0) {
            for (const std::string& name : ListTree(disk))
                if (name.size() == 11 && name.rfind("INST", 0) == 0)
                    expected.push_back(name); // the catalogues, and the installer when built
            if (HostFileExists(disk + "/install"))
                expected.push_back("install");
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ListTree(disk), expected) << "one volume to a disk";
        EXPECT_TRUE(ReadHostFile(Sample + "/floppy/all/" + VolumeFileName("QUARN", v)) ==
                    volumes[v]);
    }
    EXPECT_TRUE(HostFileExists(Sample + "/floppy/disk1/INSTENG.DIP"));
    EXPECT_FALSE(HostFileExists(Sample + "/floppy/all/" + VolumeFileName("QUARN", volumes.size())));
}

TEST(SampleCds, CarryTheirMarkers) {
    EXPECT_TRUE(HostFileExists(Sample + "/cd/CD.txt"));
    EXPECT_FALSE(HostFileExists(Sample + "/cd/svga.txt"));
    EXPECT_FALSE(HostFileExists(Sample + "/cd/patch.txt"));
    EXPECT_TRUE(HostFileExists(Sample + "/cd-patch/svga.txt"));
    EXPECT_TRUE(HostFileExists(Sample + "/cd-patch/patch.txt"));
    EXPECT_FALSE(HostFileExists(Sample + "/cd-patch/CD.txt"));
    for (const char* medium : {"cd", "cd-patch"})
        EXPECT_TRUE(HostFileExists(Sample + "/" + medium + "/INSTENG.DIP")) << medium;
}

TEST(SampleMedia, CarryInstallersStampedForTheSample) {
    const std::string trailer =
        std::string("\x76\x98\x34\x12", 4) + "Varlo sample distribution 1.0" + " ";
    for (const char* copy :
         {"floppy/disk1/install", "floppy/all/install", "cd/cdinstall", "cd-patch/cdinstall"}) {
        const std::string program = ReadHostFile(Sample + "/" + copy);
        ASSERT_GT(program.size(), trailer.size()) << copy;
        EXPECT_EQ(program.substr(program.size() - trailer.size()), trailer) << copy;
    }
}

TEST(SampleMedia, DosFloppiesComeAsImagesWithTheirDisksFiles) {
    if (!HostFileExists(Sample + "/dos/floppy/disk1.img"))
        GTEST_SKIP() << "no DOS floppy images: the DOS programs or mtools are missing";
    EXPECT_TRUE(HostFileExists(Sample + "/dos/floppy/disk1/INSTALL.COM"));
    for (size_t n = 1; HostFileExists(Sample + "/dos/floppy/disk" + std::to_string(n)); ++n) {
        const std::string image = Sample + "/dos/floppy/disk" + std::to_string(n) + ".img";
        const ToolRun listing = RunTool({"/usr/bin/env", "mdir", "-b", "-i", image, "::/"}, "/");
        ASSERT_EQ(listing.ExitCode, 0) << image << listing.Errors;
        for (const std::string& name : ListTree(Sample + "/dos/floppy/disk" + std::to_string(n)))
            EXPECT_NE(listing.Output.find("::/" + name + "\n"), std::string::npos) << name;
    }
}

struct SampleSet {
    const char* Expected; // its folder under expected/
    const char* Medium;
    const char* Base;
    bool DiskFolders;
    size_t Members;
};

void PrintTo(const SampleSet& c, std::ostream* out) {
    *out << c.Expected;
}

class SampleSets : public ::testing::TestWithParam<SampleSet> {};

// Installs a set as the installer does: each member in turn as TEMP.EXE, run, its list checked
// and removed.
TEST_P(SampleSets, InstallTheirExpectedFiles) {
    const SampleSet& set = GetParam();
    const std::vector<std::string> volumes =
        ReadVolumes(Sample + "/" + set.Medium, set.Base, set.DiskFolders);
    ASSERT_FALSE(volumes.empty());
    std::vector<std::string> members;
    std::string fault;
    ASSERT_TRUE(ReadWholeSet(volumes, &members, &fault)) << fault;
    ASSERT_EQ(members.size(), set.Members);
    TempFolder install;
    for (size_t m = 0; m < members.size(); ++m) {
        const std::string program = install.Path + "/TEMP.EXE";
        WriteHostFile(program, members[m]);
        chmod(program.c_str(), 0755);
        const ToolRun run = RunTool({program, "-d", "-o"}, install.Path);
        ASSERT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
        const std::string list =
            install.Path + "/" + VerificationListName(static_cast<unsigned>(m + 1));
        const std::string lines = ReadHostFile(list);
        ASSERT_FALSE(lines.empty());
        for (size_t start = 0; start < lines.size();) {
            const size_t end = lines.find("\r\n", start);
            ASSERT_NE(end, std::string::npos) << "every line ends in CR LF";
            EXPECT_TRUE(HostFileExists(install.Path + "/" + lines.substr(start, end - start)));
            start = end + 2;
        }
        std::remove(list.c_str());
        std::remove(program.c_str());
    }
    const std::string expected = Sample + "/expected/" + set.Expected;
    ASSERT_EQ(ListTree(install.Path), ListTree(expected));
    for (const std::string& name : ListTree(expected)) {
        if (name.back() != '/') {
            EXPECT_TRUE(ReadHostFile(install.Path + "/" + name) ==
                        ReadHostFile(expected + "/" + name))
                << name;
        }
    }
    struct stat info {};
    ASSERT_EQ(stat((install.Path + "/varlo.exe").c_str(), &info), 0);
    EXPECT_NE(info.st_mode & 0100, 0u) << "the game runs";
}

INSTANTIATE_TEST_SUITE_P(Sets, SampleSets,
                         ::testing::Values(SampleSet{"floppy", "floppy", "QUARN", true, 3},
                                           SampleSet{"floppy", "floppy/all", "QUARN", false, 3},
                                           SampleSet{"cd-INSTCD", "cd", "INSTCD", false, 1},
                                           SampleSet{"cd-INSTVGA", "cd", "INSTVGA", false, 3},
                                           SampleSet{"cd-INSTSVGA", "cd", "INSTSVGA", false, 3},
                                           SampleSet{"cd-patch", "cd-patch", "QUARN", false, 1}),
                         [](const ::testing::TestParamInfo<SampleSet>& c) {
                             std::string name = c.param.Expected + std::string(c.param.Medium);
                             name.erase(std::remove_if(name.begin(), name.end(),
                                                       [](char ch) { return !std::isalnum(ch); }),
                                        name.end());
                             return name;
                         });

TEST(SampleGame, ShowsTheStampAtItsEnd) {
    TempFolder folder;
    const std::string game = folder.Path + "/varlo.exe";
    WriteHostFile(game, ReadHostFile(Sample + "/programs/varlo.exe"));
    chmod(game.c_str(), 0755);
    const ToolRun bare = RunTool({game}, folder.Path);
    EXPECT_EQ(bare.ExitCode, 1);
    EXPECT_NE(bare.Output.find("no stamp"), std::string::npos) << bare.Output;

    std::string block = "Sample stamp, thirty bytes.";
    block += std::string("\x00\x01\xFF", 3);
    WriteHostFile(game, ReadHostFile(game) + std::string("\x76\x98\x34\x12", 4) + block);
    chmod(game.c_str(), 0755);
    const ToolRun stamped = RunTool({game}, folder.Path);
    EXPECT_EQ(stamped.ExitCode, 0);
    EXPECT_NE(stamped.Output.find("stamp: 53 61 6D 70 6C 65 20"), std::string::npos)
        << stamped.Output;
    EXPECT_NE(stamped.Output.find(" 2E 00 01 FF\n"), std::string::npos) << stamped.Output;
    EXPECT_NE(stamped.Output.find("stamp text: \"Sample stamp, thirty bytes....\""),
              std::string::npos)
        << stamped.Output;
}

TEST(SampleCdLetter, RecordsTheLetterInItsDirectory) {
    TempFolder folder;
    const std::string tool = Sample + "/programs/cdletter.exe";
    const ToolRun run = RunTool({tool, "D"}, folder.Path);
    EXPECT_EQ(run.ExitCode, 0) << run.Errors;
    EXPECT_EQ(ReadHostFile(folder.Path + "/CDLETTER.TXT"), "D\r\n");
    for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
             {tool}, {tool, "DE"}, {tool, "1"}, {tool, "D", "E"}}) {
        TempFolder empty;
        EXPECT_EQ(RunTool(wrong, empty.Path).ExitCode, 2);
        EXPECT_FALSE(HostFileExists(empty.Path + "/CDLETTER.TXT"));
    }
}

} // namespace
