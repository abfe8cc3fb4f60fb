// The DOS sample's CD as the ISO 9660 image the packer writes (build/sample/dos/cd.iso),
// mounted as DOSBox mounts a CD image, `imgmount d FILE -t iso`: DOS reads its level 1 names,
// and CDINSTAL.COM installs from it every file of the install type's set, byte for byte, with
// the stamp the packer gave it.
#include "screen/Keyboard.h"
#include "tests/dos/DosBox.h"
#include "tests/dos/PackedGame.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

struct ImageCase {
    const char* Name;
    KeyCode TypeKey;
    const char* Set; // under expected/
    bool ToolRuns;   // cdletter notes the drive letter
};

void PrintTo(const ImageCase& c, std::ostream* out) {
    *out << c.Name;
}

class DosCdImage : public PackedMediaTest, public ::testing::WithParamInterface<ImageCase> {
  protected:
    void SetUp() override {
        InstallerTest::SetUp();
        SetUpMedia(DOS_SAMPLE_DIR, "the DOS sample's media");
        if (IsSkipped())
            return;
        UseEnglishCatalogue();
        if (!fs::exists(Media + "/cd.iso"))
            GTEST_SKIP() << "the build wrote no " << Media << "/cd.iso";
    }
};

TEST_P(DosCdImage, CdEditionInstallsFromTheImage) {
    const ImageCase& c = GetParam();
    // The image holds the CD folder as it was packed, the stamped installer too.
    const std::string installer = ReadHostFile(Media + "/cd/CDINSTAL.COM");
    ASSERT_GT(installer.size(), 34u);
    Trailer = installer.substr(installer.size() - 34);
    const std::string images = MakeDrive('Y');
    fs::copy_file(Media + "/cd.iso", images + "/CD.ISO");

    DosBoxRun run;
    run.Drives = {{'Y', images, "", ""}, {'C', C, "", ""}};
    run.Commands = {"imgmount d y:\\cd.iso -t iso", "dir d:\\ > c:\\dir.out",
                    "d:", "cdinstal > c:\\closing.out"};
    run.After = {"varlo > c:\\varlo.out"};
    run.Script = {ScriptKey(KeySpace), ScriptKey(c.TypeKey), ScriptKey(KeyEnter),
                  ScriptKey(KeyEnter), ScriptKey(KeyEnter),  ScriptKey('y'),
                  ScriptScreen,        ScriptKey(KeyEnter)};
    const DosBoxResult result = RunInDosBox(run);
    ASSERT_TRUE(result.Finished) << result.Problem;
    EXPECT_EQ(result.ExitCode, 0);
    ExpectScriptRan(result);
    ASSERT_FALSE(result.Screens.empty());
    ExpectCapturedScreen("sequence/finish-done-cd", result.Screens[0]);

    const std::string listing = ReadHostFile(C + "/DIR.OUT");
    for (const char* name : {"CDINSTAL COM", "INSTENG  DIP", "INSTCD   001", "CD       TXT"})
        EXPECT_NE(listing.find(name), std::string::npos) << name << " in\n" << listing;
    EXPECT_EQ(ReadHostFile(C + "/CLOSING.OUT"),
              Text(MessageInstalledCd) + "\r\n" + Text(MessageHowToPlay) + "\r\n");

    std::map<std::string, std::string> expected =
        FilesUnder(Media + "/expected/" + std::string(c.Set));
    ASSERT_TRUE(expected.count("VARLO.EXE"));
    expected["VARLO.EXE"] += Trailer;
    if (c.ToolRuns)
        expected["CDLETTER.TXT"] = "D\r\n";
    ExpectFiles(FilesUnder(C + "/QUARN/TQ"), expected);
    EXPECT_EQ(ReadHostFile(C + "/VARLO.OUT"),
              StampedGameOutput("Varlo, the sample game of the installer", Trailer));
}

INSTANTIATE_TEST_SUITE_P(Images, DosCdImage,
                         ::testing::Values(ImageCase{"Standard", '1', "cd-INSTCD", true},
                                           ImageCase{"FullSvga", '2', "cd-INSTSVGA", false}),
                         [](const auto& p) { return std::string(p.param.Name); });

} // namespace
