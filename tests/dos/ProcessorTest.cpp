// On a processor older than a 386 the DOS programs refuse to start, under DOSBox-X with the
// processor it emulates set to an 8086 or a 286 (Debian's DOSBox and the newer one emulate none
// below a 386): the installers say so with their catalogue's text, the unpacking program with its
// fixed line, each ends with exit code 4, and nothing on any drive changes.
#include "base/Catalogue.h"
#include "tests/dos/DosBox.h"
#include "tests/dos/PackedGame.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

struct ProcessorCase {
    const char* Name;
    const char* CpuType;
    const char* Medium;  // the sample's medium on A:, or "" for the unpacking program alone
    const char* Command; // run on A:
    const char*
        Catalogue; // the catalogue whose message the installer shows, or "" for the fixed line
};

void PrintTo(const ProcessorCase& c, std::ostream* out) {
    *out << c.Name;
}

class DosProcessorTest : public PackedMediaTest,
                         public ::testing::WithParamInterface<ProcessorCase> {
  protected:
    void SetUp() override {
        InstallerTest::SetUp();
        SetUpMedia(DOS_SAMPLE_DIR, "the DOS sample's media");
    }
};

TEST_P(DosProcessorTest, RefusesWithItsMessageAndChangesNothing) {
    const ProcessorCase& c = GetParam();
    std::string a;
    if (*c.Medium != '\0') {
        a = Medium('A', c.Medium,
                   std::string(c.Command).find("cdinstal") == 0 ? "CDINSTAL.COM" : "INSTALL.COM");
    } else {
        a = MakeDrive('A');
        fs::copy_file(DosProgramPath("UNPACKER.EXE"), a + "/TEMP.EXE");
    }
    const std::map<std::string, std::string> before = FilesUnder(a);
    DosBoxRun run;
    run.Build = DosBoxBuild::X;
    run.CpuType = c.CpuType;
    run.Feeder = false; // it needs a 386 as well
    run.Drives = {{'A', a, "", ""}, {'C', C, "", ""}};
    run.Commands = {"a:", std::string(c.Command) + " > c:\\out.txt"};
    const DosBoxResult result = RunInDosBox(run);
    ASSERT_TRUE(result.Finished) << result.Problem;

    std::string expected = "This program needs a 386 processor or later.\r\n";
    if (*c.Catalogue != '\0') {
        UseCatalogue(a + "/" + c.Catalogue);
        ASSERT_NE(GetMessage(MessageNeedsProcessor), nullptr);
        expected = std::string(GetMessage(MessageNeedsProcessor)) + "\r\n";
    }
    EXPECT_EQ(result.ExitCode, 4);
    EXPECT_EQ(ReadHostFile(C + "/OUT.TXT"), expected);
    fs::remove(C + "/OUT.TXT");
    EXPECT_TRUE(FilesUnder(C).empty()) << "nothing lands on C:";
    ExpectFiles(FilesUnder(a), before);
}

INSTANTIATE_TEST_SUITE_P(
    Processors, DosProcessorTest,
    ::testing::Values(
        ProcessorCase{"FloppyOn8086", "8086", "floppy/disk1", "install", "INSTENG.DIP"},
        ProcessorCase{"FloppyOn286InFrench", "286", "floppy/disk1", "install fre", "INSTFRE.DIP"},
        ProcessorCase{"CdOn286", "286", "cd", "cdinstal", "INSTENG.DIP"},
        ProcessorCase{"CdOn8086InGerman", "8086", "cd", "cdinstal GER", "INSTGER.DIP"},
        // An unknown code falls back to English, as the installer's own start-up does.
        ProcessorCase{"FloppyOn286UnknownLanguage", "286", "floppy/disk1", "install xyz",
                      "INSTENG.DIP"},
        ProcessorCase{"UnpackerOn8086", "8086", "", "temp -d -o", ""},
        ProcessorCase{"UnpackerOn286", "286", "", "temp -d -o", ""}),
    [](const auto& p) { return std::string(p.param.Name); });

} // namespace
