// The preview of the screens: the sample's screens are the golden ones its tests already keep,
// a catalogue of texts longer than every room stays inside the boxes and rows, and the packer's
// pages show the pictures in order.
#include "base/GameSettings.h"
#include "platform/common/VideoModel.h"
#include "tests/support/Screens.h"
#include "tests/tools/ToolTest.h"
#include "tools/mkcatalogue/CatalogueSource.h"
#include "tools/screenshot/ConsoleFont.h"
#include "tools/screenshot/Png.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

struct Preview {
    std::map<std::string, VideoModel> Screens; // by "ENG/welcome"
    std::vector<std::string> Order;            // as screens.txt lists them
    std::vector<std::string> Notes;
};

// Runs the edition's preview program over an installer's folder.
Preview Draw(const char* program, const std::string& folder, int volumes = 1) {
    TempFolder out("preview-test");
    const ToolRun run =
        RunTool({program, "--volumes", std::to_string(volumes), folder, out.Path}, out.Path);
    EXPECT_EQ(run.ExitCode, 0) << run.Errors;
    Preview preview;
    std::istringstream index(ReadHostFile(out.Path + "/screens.txt"));
    for (std::string line; std::getline(index, line);) {
        std::istringstream words(line);
        std::string kind, language, name;
        words >> kind;
        if (kind == "note") {
            preview.Notes.push_back(line.substr(5));
            continue;
        }
        words >> language >> name;
        VideoModel video;
        ResetVideo(video);
        std::string error;
        const std::string file = out.Path + "/" + language + "/" + name + ".screen";
        EXPECT_TRUE(ReadScreenFile(ReadHostFile(file), &video, &error)) << file << ": " << error;
        preview.Screens[language + "/" + name] = video;
        preview.Order.push_back(language + "/" + name);
    }
    return preview;
}

// What a person sees differs: the cells, or a cursor that shows. The host's terminal parks a
// hidden cursor elsewhere than the simulated machine does.
std::string SeenDifference(const VideoModel& golden, VideoModel shown) {
    if (!VideoCursorVisible(golden) && !VideoCursorVisible(shown)) {
        shown.CursorRow = golden.CursorRow;
        shown.CursorColumn = golden.CursorColumn;
        shown.CursorFirstLine = golden.CursorFirstLine;
        shown.CursorLastLine = golden.CursorLastLine;
    }
    return DescribeScreenDifference(golden, shown);
}

VideoModel Golden(const std::string& name) {
    VideoModel video;
    std::string error;
    const std::string path = std::string(TEST_SOURCE_DIR) + "/screens/" + name + ".screen";
    EXPECT_TRUE(ParseScreen(ReadHostFile(path), &video, &error)) << path << ": " << error;
    return video;
}

struct GoldenPair {
    const char* Shown;  // "ENG/welcome" of the preview
    const char* Golden; // the tests' screen
};

void ExpectGolden(const Preview& preview, const std::vector<GoldenPair>& pairs) {
    for (const GoldenPair& pair : pairs) {
        const auto shown = preview.Screens.find(pair.Shown);
        ASSERT_NE(shown, preview.Screens.end()) << "the preview has no " << pair.Shown;
        const std::string difference = SeenDifference(Golden(pair.Golden), shown->second);
        EXPECT_TRUE(difference.empty()) << pair.Shown << " is not " << pair.Golden << ":\n"
                                        << difference;
    }
}

std::string Sample(const std::string& medium) {
    return std::string(SAMPLE_DIR) + "/" + medium;
}

TEST(SamplePreview, FloppyScreensAreTheGoldenOnes) {
    const Preview preview = Draw(PREVIEW_INSTALL, Sample("floppy/disk1"), 4);
    ExpectGolden(preview, {{"ENG/welcome", "sequence/welcome"},
                           {"ENG/welcome-windows", "sequence/welcome-windows"},
                           {"ENG/source", "form/entry"},
                           {"ENG/source-error", "form/source-error"},
                           {"ENG/destination", "form/destination-focused"},
                           {"ENG/destination-error", "form/destination-error"},
                           {"ENG/path", "form/path-focused"},
                           {"ENG/question", "form/question-focused"},
                           {"ENG/disk-prompt", "e2e/disk-prompt-floppy"},
                           {"ENG/wrong-disk", "e2e/wrong-disk-floppy"},
                           {"ENG/failed", "sequence/finish-failed-floppy"},
                           {"ENG/done", "sequence/finish-done"},
                           {"ENG/cancelled", "sequence/finish-cancelled"},
                           {"FRE/welcome", "e2e/welcome-floppy-fre"}});
    EXPECT_EQ(preview.Order.size(), 5 * 18u) << "five languages, no confirmation: 8.6 MB";
}

TEST(SamplePreview, CdScreensAreTheGoldenOnes) {
    const Preview preview = Draw(PREVIEW_CDINSTALL, Sample("cd"));
    ExpectGolden(preview, {{"ENG/welcome", "e2e/welcome-cd"},
                           {"ENG/install-type", "sequence/install-type"},
                           {"ENG/failed", "sequence/finish-failed-cd"},
                           {"ENG/done", "e2e/done-cd"},
                           {"ENG/cancelled", "sequence/finish-cancelled"}});
    EXPECT_EQ(preview.Screens.count("ENG/disk-prompt"), 0u) << "the CD's sets are one volume";
    EXPECT_EQ(preview.Notes,
              (std::vector<std::string>{"A floppy is never confirmed as the destination: the game "
                                        "needs 3000000 bytes, more than a floppy holds.",
                                        "No disk is asked for: the game's set is one volume."}));
}

// A game of its own: its title, texts and settings.
TEST(SamplePreview, TheSecondGamesScreensAreItsGoldenOnes) {
    ExpectGolden(Draw(PREVIEW_INSTALL, Sample("brackwater/floppy/disk1"), 2),
                 {{"ENG/welcome", "e2e/brackwater-welcome-floppy"},
                  {"ENG/done", "e2e/brackwater-done-floppy"}});
    const Preview cd = Draw(PREVIEW_CDINSTALL, Sample("brackwater/cd"));
    ExpectGolden(cd, {{"ENG/install-type", "e2e/brackwater-install-type"},
                      {"ENG/done", "e2e/brackwater-done-cd"}});
    EXPECT_EQ(cd.Screens.count("ENG/confirm"), 1u) << "the game fits a floppy";
}

// A file the installer reads that is a FIFO (a medium made by hand, a folder of a test): the
// preview refuses it at once, where opening it would wait for a writer that never comes.
TEST(HostilePreview, RefusesAFileThatIsNoRegularFile) {
    for (const char* name : {"GAME.CFG", "INSTENG.DIP", "CD.txt"}) {
        TempFolder medium("preview-fifo");
        fs::copy_file(std::string(TEST_DIST_DIR) + "/INSTENG.DIP", medium.Path + "/INSTENG.DIP",
                      fs::copy_options::overwrite_existing);
        fs::remove(medium.Path + "/" + name);
        ASSERT_EQ(mkfifo((medium.Path + "/" + name).c_str(), 0644), 0);
        TempFolder out("preview-fifo-out");
        const ToolRun run =
            RunTool({"/usr/bin/timeout", "20", PREVIEW_CDINSTALL, medium.Path, out.Path}, out.Path);
        EXPECT_EQ(run.ExitCode, 1) << name << " (124: it waited for 20 s)\n" << run.Errors;
        EXPECT_NE(run.Errors.find(name + std::string(" is not a regular file")), std::string::npos)
            << run.Errors;
    }
}

// A catalogue of a code the installer does not know is never read: its language argument falls
// back to English. The preview shows only the languages a player can choose.
TEST(HostilePreview, ShowsOnlyTheLanguagesTheInstallerReads) {
    TempFolder medium("preview-languages");
    for (const char* name : {"INSTENG.DIP", "INSTXYZ.DIP", "INST\x1b" "c_.DIP"})
        fs::copy_file(std::string(TEST_DIST_DIR) + "/INSTFRE.DIP", medium.Path + "/" + name);
    const Preview preview = Draw(PREVIEW_CDINSTALL, medium.Path);
    ASSERT_FALSE(preview.Order.empty());
    for (const std::string& shown : preview.Order)
        EXPECT_EQ(shown.rfind("ENG/", 0), 0u) << shown;
}

// A medium made by hand with a file of 1 GB, holes all through: the preview reads of it what
// the installer reads (the first 2049 bytes of GAME.CFG, nothing of a marker, a catalogue only
// below 64 KB), for each of its screens, and no file of its run may grow past 16 MB.
struct HugeFile {
    const char* Name;
    const char* Start; // its first bytes
    int ExitCode;
    const char* Said; // on the standard error
};

TEST(HostilePreview, ReadsOfAHugeFileWhatTheInstallerReads) {
    const HugeFile cases[] = {
        {"GAME.CFG", "", 0, ""}, // another program's, which the installer does not read
        {"GAME.CFG", GAME_SETTINGS_SIGNATURE "1\r\n", 1, "larger than 2048 bytes"},
        {"CD.txt", "", 0, ""},
        {"INSTFRE.DIP", "", 1, "INSTFRE.DIP is larger than the 65535 bytes"},
    };
    for (const HugeFile& huge : cases) {
        TempFolder medium("preview-huge"), out("preview-huge-out");
        fs::copy_file(std::string(TEST_DIST_DIR) + "/INSTENG.DIP", medium.Path + "/INSTENG.DIP");
        WriteHostFile(medium.Path + "/" + huge.Name, huge.Start);
        fs::resize_file(medium.Path + "/" + huge.Name, 1u << 30);
        const ToolRun run = RunTool(
            {"/usr/bin/prlimit", "--fsize=16777216", PREVIEW_CDINSTALL, medium.Path, out.Path},
            out.Path);
        EXPECT_EQ(run.ExitCode, huge.ExitCode) << huge.Name << ": " << run.Errors;
        EXPECT_NE(run.Errors.find(huge.Said), std::string::npos) << run.Errors;
    }
}

// ---- texts longer than their room ---------------------------------------------------------

// Message N's text of 199 characters: its number, then the alphabet over and over; a format
// keeps its placeholders at the front, a text the floppy edition shows raw holds none.
std::string Overlong(int id) {
    std::string text = std::to_string(id) + (id == 17   ? " %lu "
                                             : id == 32 ? " %c "
                                             : id == 52 ? " %d %c "
                                             : id == 67 ? " %s %u "
                                             : id == 68 ? " %s "
                                                        : " ");
    for (char c = 'a'; text.size() < LongestMessageText; c = c == 'z' ? 'a' : c + 1)
        text += c;
    return text;
}

// An installer's folder with English whose every text is over-long, and the settings of a game
// that fits a floppy, so that the confirmation comes too.
std::string OverlongMedium(const TempFolder& folder) {
    std::string source;
    for (int id : RequiredMessages())
        source += std::to_string(id) + " " + Overlong(id) + "\n";
    const CatalogueBuild build = CompileCatalogue(source, "eng.txt", RoomsIgnored);
    EXPECT_TRUE(build.Errors.empty());
    WriteHostFile(folder.Path + "/INSTENG.DIP", std::string(build.File.begin(), build.File.end()));
    WriteHostFile(folder.Path + "/GAME.CFG", GAME_SETTINGS_SIGNATURE "1\r\nSPACE=100000\r\n");
    return folder.Path;
}

bool FrameGlyph(uint8_t c) {
    return c >= 0xB0 && c <= 0xDF;
}

class OverlongTexts : public ::testing::TestWithParam<const char*> {};

// Every frame, shade and shadow of the screen with today's texts stands where it stood, whatever
// the texts; the goldens show where each text is cut.
TEST_P(OverlongTexts, StayInsideTheirBoxesAndRows) {
    const bool cd = std::string(GetParam()) == PREVIEW_CDINSTALL;
    TempFolder medium("overlong");
    const Preview overlong = Draw(GetParam(), OverlongMedium(medium), 2);
    TempFolder plain("plain");
    fs::copy_file(std::string(TEST_DIST_DIR) + "/INSTENG.DIP", plain.Path + "/INSTENG.DIP");
    WriteHostFile(plain.Path + "/GAME.CFG", GAME_SETTINGS_SIGNATURE "1\r\nSPACE=100000\r\n");
    const Preview today = Draw(GetParam(), plain.Path, 2);
    ASSERT_EQ(overlong.Order, today.Order);
    for (const std::string& name : today.Order) {
        const VideoModel& before = today.Screens.at(name);
        const VideoModel& after = overlong.Screens.at(name);
        for (int cell = 0; cell < VideoColumns * VideoRows; ++cell) {
            if (!FrameGlyph(before.Cells[cell].Character))
                continue;
            ASSERT_EQ(after.Cells[cell].Character, before.Cells[cell].Character)
                << name << ", row " << cell / VideoColumns + 1 << " column "
                << cell % VideoColumns + 1 << ":\n"
                << RenderScreen(after);
        }
    }
    // The goldens: each room once, and what the CD edition shows of its own.
    const std::vector<const char*> goldens =
        cd ? std::vector<const char*>{"install-type", "failed", "done"}
           : std::vector<const char*>{"welcome",     "welcome-windows", "question", "confirm",
                                      "disk-prompt", "failed",          "done"};
    for (const char* name : goldens)
        ExpectScreen(std::string("overlong/") + (cd ? "cd-" : "floppy-") + name,
                     overlong.Screens.at(std::string("ENG/") + name));
}

INSTANTIATE_TEST_SUITE_P(Editions, OverlongTexts,
                         ::testing::Values(PREVIEW_INSTALL, PREVIEW_CDINSTALL),
                         [](const ::testing::TestParamInfo<const char*>& edition) {
                             return std::string(edition.param) == PREVIEW_CDINSTALL ? "Cd"
                                                                                    : "Floppy";
                         });

} // namespace
