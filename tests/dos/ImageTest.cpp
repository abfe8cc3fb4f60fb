// The floppy images the packer makes, as DOSBox takes them: the image of disk 1 mounted as drive
// A: with imgmount, INSTALL.COM started from it, and the game installed with the stamp given to
// the packer.
#include "tests/dos/DosBox.h"
#include "tests/dos/PackedGame.h"
#include "tests/support/InstallerTest.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

const std::string Stamp = "Quarn on a floppy image";

class DosImageTest : public InstallerTest, public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        InstallerTest::SetUp();
        std::string missing = PackedInstallUnavailable();
        if (missing.empty() && !OnPath("mformat"))
            missing = "mtools is not installed";
        if (!missing.empty())
            GTEST_SKIP() << missing;
    }
};

TEST_P(DosImageTest, InstallsTheGameFromTheImageOfDiskOne) {
    const std::string game = Root + "/game";
    const std::vector<std::pair<std::string, std::string>> files = {
        {"m1/VARLO.EXE", "MZ" + std::string(20000, 'v')},
        {"m1/README.TXT", "Varlo, a game to be installed.\r\n"},
        {"m2/DATA/LEVEL1.MAP", std::string(30000, '#')}};
    for (const auto& [name, bytes] : files) {
        fs::create_directories(fs::path(game + "/" + name).parent_path());
        WriteHostFile(game + "/" + name, bytes);
    }
    // The DOS programs' folder as the build lays it out: the catalogues, and dos/ below.
    const std::string programs =
        fs::path(DosProgramPath("INSTALL.COM")).parent_path().parent_path();
    const std::string command = std::string(INSTALLER_PACKER) + " --dos --programs '" + programs +
                                "' --floppies '" + Root + "/floppies' --image " + GetParam() +
                                " --stamp '" + Stamp + "' '" + game + "/m1' '" + game +
                                "/m2' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ASSERT_TRUE(fs::exists(Root + "/floppies/disk1.img"));
    ASSERT_FALSE(fs::exists(Root + "/floppies/disk2")) << "the game fits on one disk";
    const std::string c = MakeDrive('C');

    DosBoxRun run;
    run.Drives = {{'Y', Root + "/floppies", "", ""}, {'C', c, "", ""}};
    run.Commands = {"imgmount a y:\\disk1.img -t floppy", "a:", "install"};
    // Welcome, the three fields and the question, the end.
    run.Script = {ScriptKey(KeySpace), ScriptKey(KeyEnter), ScriptKey(KeyEnter),
                  ScriptKey(KeyEnter), ScriptKey('y'),      ScriptKey(KeySpace)};
    const DosBoxResult result = RunInDosBox(run);
    ASSERT_TRUE(result.Finished) << result.Problem;
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.WordsUsed, result.ScriptWords);

    const std::string installed = c + "/QUARN/TQ";
    const std::string trailer =
        std::string("\x76\x98\x34\x12", 4) + Stamp + std::string(30 - Stamp.size(), ' ');
    for (const auto& [name, bytes] : files) {
        const std::string target = installed + "/" + name.substr(3);
        EXPECT_TRUE(ReadHostFile(target) == (name == "m1/VARLO.EXE" ? bytes + trailer : bytes))
            << target;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, DosImageTest, ::testing::Values("1.44m", "720k"),
                         [](const ::testing::TestParamInfo<const char*>& c) {
                             return std::string(c.param) == "720k" ? "Image720k" : "Image144m";
                         });

} // namespace

// DOSBox 0.74 takes one floppy image at a time: the disks of the sample's floppy set, mounted one
// after the other as the README says (imgmount, then imgmount -u to change the disk), each give
// the files of their disk folder.
TEST(DosSampleImages, MountOneAtATimeWithImgmount) {
    std::string missing = DosBoxUnavailable();
    const std::string sample = std::string(DOS_SAMPLE_DIR) + "/floppy";
    if (missing.empty() && !fs::exists(sample + "/disk1.img"))
        missing = "the DOS sample's floppy images were not built (mtools)";
    if (!missing.empty())
        GTEST_SKIP() << missing;
    char pattern[] = "/tmp/dosbox-images-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    const std::string copies = made;
    DosBoxRun run;
    run.Drives = {{'Y', sample, "", ""}, {'E', copies, "", ""}};
    int disks = 0;
    for (; fs::exists(sample + "/disk" + std::to_string(disks + 1) + ".img"); ++disks) {
        const std::string n = std::to_string(disks + 1);
        fs::create_directories(copies + "/DISK" + n);
        run.Commands.push_back("imgmount a y:\\disk" + n + ".img -t floppy");
        run.Commands.push_back("copy a:\\*.* e:\\disk" + n);
        // Its message goes to NUL: DOSBox-X's WebAssembly build writing it on the console now
        // and then stops in a trap of its own (docs/dos.md).
        run.Commands.push_back("imgmount -u a > nul");
    }
    ASSERT_GE(disks, 2);
    const DosBoxResult result = RunInDosBox(run);
    ASSERT_TRUE(result.Finished) << result.Problem;
    for (int n = 1; n <= disks; ++n) {
        const std::string disk = sample + "/disk" + std::to_string(n);
        size_t files = 0;
        for (const auto& entry : fs::directory_iterator(disk)) {
            const std::string name = entry.path().filename().string();
            const std::string copy = copies + "/DISK" + std::to_string(n) + "/" + name;
            EXPECT_TRUE(ReadHostFile(copy) == ReadHostFile(entry.path().string())) << copy;
            ++files;
        }
        EXPECT_EQ(static_cast<size_t>(
                      std::distance(fs::directory_iterator(copies + "/DISK" + std::to_string(n)),
                                    fs::directory_iterator())),
                  files);
    }
    std::error_code ignored;
    fs::remove_all(copies, ignored);
}
