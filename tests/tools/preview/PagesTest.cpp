// packer --preview: the pages of the sample's floppies, one per language, show every screen in
// the order a player meets them, each picture the screen its tests keep; and the page opens in
// a browser as a person opens it.
#include "tests/support/Screens.h"
#include "tests/tools/ToolTest.h"
#include "tools/screenshot/ConsoleFont.h"
#include "tools/screenshot/Png.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The cases share one run of the packer through two static pointers, set before the first case and
// freed after the last. The cases only read the output, so they can run in any order. Setup does
// not check the run, so each case begins by asserting its exit code and prints the tool's errors
// if it failed.
class PreviewPages : public ::testing::Test {
  protected:
    // One preview for every case: the sample's floppies, their disk folders' parent, in English
    // and German only, which keeps it short under the sanitizers.
    static void SetUpTestSuite() {
        Out = new TempFolder("preview-pages");
        const fs::path floppy = Out->Path + "/floppy";
        // The sample is copied because the catalogues of three languages are deleted next, and the
        // sample itself must stay whole for the other tests.
        fs::copy(std::string(SAMPLE_DIR) + "/floppy", floppy, fs::copy_options::recursive);
        for (const char* language : {"FRE", "ITA", "SPA"})
            fs::remove(floppy / "disk1" / ("INST" + std::string(language) + ".DIP"));
        // This has to come after the deletions: the catalogues left on disk1 decide which
        // languages get a page.
        Run = new ToolRun(RunTool(
            {PACKER_PATH, "--preview", Out->Path + "/screens", floppy.string()}, Out->Path));
    }
    static void TearDownTestSuite() {
        delete Run;
        delete Out;
    }
    // Valid only between setup and teardown, since it reads the shared folder's path.
    static std::string At(const std::string& name) { return Out->Path + "/screens/" + name; }

    inline static TempFolder* Out = nullptr;
    inline static ToolRun* Run = nullptr;
};

// Gives the first capture group of each match, in the order of the text, so a pattern must hold at
// least one group. No match gives an empty list.
std::vector<std::string> Matches(const std::string& text, const std::string& pattern) {
    std::vector<std::string> found;
    // The iterator keeps a pointer to the expression, so it must be a named object that outlives
    // the loop.
    const std::regex expression(pattern);
    for (std::sregex_iterator it(text.begin(), text.end(), expression), end; it != end; ++it)
        found.push_back((*it)[1]);
    return found;
}

// Draws a stored text screen with the preview's font and reduces it to plain colours, the form in
// which ReadPng gives the packer's pictures. The checks are EXPECT because ASSERT cannot be used
// in a function that returns a value; a failed load is recorded and the drawing still goes on.
DecodedImage GoldenPicture(const std::string& name) {
    ConsoleFont font;
    std::string error;
    EXPECT_TRUE(LoadConsoleFont(PREVIEW_FONT, &font, &error)) << error;
    VideoModel video;
    EXPECT_TRUE(
        ParseScreen(ReadHostFile(std::string(TEST_SOURCE_DIR) + "/screens/" + name + ".screen"),
                    &video, &error))
        << error;
    return PictureColours(DrawScreen(video, font));
}

bool SameColours(const DecodedImage& a, const DecodedImage& b) {
    // The pixel counts are compared too, so the loop below can index both lists by the length of
    // one.
    if (a.Width != b.Width || a.Height != b.Height || a.Pixels.size() != b.Pixels.size())
        return false;
    for (size_t i = 0; i < a.Pixels.size(); ++i)
        if (a.Pixels[i].Red != b.Pixels[i].Red || a.Pixels[i].Green != b.Pixels[i].Green ||
            a.Pixels[i].Blue != b.Pixels[i].Blue)
            return false;
    return true;
}

TEST_F(PreviewPages, ShowEachLanguagesScreensInTheOrderAPlayerMeetsThem) {
    ASSERT_EQ(Run->ExitCode, 0) << Run->Errors;
    // 18 screens for each of the two languages left, 2 x 18 = 36. A change to the list of names
    // below changes this number as well.
    EXPECT_NE(Run->Output.find("preview: 36 screens in 2 languages"), std::string::npos)
        << Run->Output;
    EXPECT_EQ(Matches(ReadHostFile(At("index.html")), "href=\"([^\"]+)\""),
              (std::vector<std::string>{"eng.html", "ger.html"}));
    const std::string page = ReadHostFile(At("ger.html"));
    std::vector<std::string> shown;
    // The picture paths are relative to the page, which lies directly in the screens folder, so
    // At() resolves them as a browser would.
    for (const std::string& picture : Matches(page, "<img src=\"([^\"]+)\"")) {
        shown.push_back(picture);
        DecodedImage image;
        std::string error;
        ASSERT_TRUE(ReadPng(At(picture), &image, &error)) << error;
        // 80 columns of 8 dots make 640, and 25 rows of 16 dots make 400.
        EXPECT_EQ(image.Width, 640);
        EXPECT_EQ(image.Height, 400);
    }
    std::vector<std::string> expected;
    for (const char* name :
         {"welcome", "welcome-windows", "source", "source-error", "destination",
          "destination-error", "path", "question", "directory-failed", "not-writable", "no-room",
          "copying", "unpacking", "disk-prompt", "wrong-disk", "failed", "done", "cancelled"})
        expected.push_back(std::string("ger/floppy-") + name + ".png");
    // Comparing whole lists catches a missing, extra or misplaced screen. The confirmation is
    // absent from the list, and the page has to say why, which is checked last.
    EXPECT_EQ(shown, expected);
    EXPECT_NE(page.find("<figcaption>1. The welcome screen</figcaption>"), std::string::npos);
    EXPECT_NE(page.find("A floppy is never confirmed as the destination: the game needs "
                        "8649670 bytes"),
              std::string::npos)
        << "the screen the sample's players never meet is named";
}

TEST_F(PreviewPages, PicturesAreTheGoldenScreensDrawn) {
    ASSERT_EQ(Run->ExitCode, 0) << Run->Errors;
    for (const auto& [picture, golden] :
         {std::pair{"eng/floppy-welcome.png", "sequence/welcome"},
          std::pair{"eng/floppy-question.png", "form/question-focused"},
          std::pair{"eng/floppy-disk-prompt.png", "e2e/disk-prompt-floppy"},
          std::pair{"eng/floppy-failed.png", "sequence/finish-failed-floppy"}}) {
        DecodedImage image;
        std::string error;
        ASSERT_TRUE(ReadPng(At(picture), &image, &error)) << error;
        // The goldens come from several folders of the tests' screens, so the pictures are held to
        // the same files as the installers' screens.
        EXPECT_TRUE(SameColours(image, GoldenPicture(golden))) << picture << " is not " << golden;
    }
}

// A CD image is previewed as the installer on it reads it.
TEST(ImagePreview, ShowsTheScreensOfTheCdInIt) {
    TempFolder out("preview-image");
    const ToolRun run = RunTool(
        {PACKER_PATH, "--preview", out.Path + "/screens", std::string(SAMPLE_DIR) + "/cd.iso"},
        out.Path);
    ASSERT_EQ(run.ExitCode, 0) << run.Errors;
    EXPECT_NE(ReadHostFile(out.Path + "/screens/eng.html").find("cd.iso</h2>"), std::string::npos);
    DecodedImage image;
    std::string error;
    ASSERT_TRUE(ReadPng(out.Path + "/screens/eng/cd-install-type.png", &image, &error)) << error;
    EXPECT_TRUE(SameColours(image, GoldenPicture("sequence/install-type")));
}

// Where the picture stands in the screenshot at its own size, or {-1, -1}.
std::pair<int, int> FindPicture(const DecodedImage& shot, const DecodedImage& picture) {
    // Only the three colours count.
    const auto same = [](const Rgb& a, const Rgb& b) {
        return a.Red == b.Red && a.Green == b.Green && a.Blue == b.Blue;
    };
    // The bounds keep the picture wholly inside the screenshot, so a picture larger than the shot
    // is never compared and gives {-1, -1}. The scan goes row by row, and the topmost match wins,
    // then the leftmost.
    for (int y = 0; y + picture.Height <= shot.Height; ++y)
        for (int x = 0; x + picture.Width <= shot.Width; ++x) {
            // One differing pixel ends both inner loops, so most positions cost only a few
            // comparisons.
            bool all = true;
            for (int row = 0; all && row < picture.Height; ++row)
                for (int column = 0; all && column < picture.Width; ++column)
                    all = same(shot.Pixels[(y + row) * shot.Width + x + column],
                               picture.Pixels[row * picture.Width + column]);
            if (all)
                return {x, y};
        }
    return {-1, -1};
}

// Looks for the first name in every folder of PATH before trying the second. An empty result means
// neither was found, and the caller skips its test.
std::string FindChromium() {
    for (const char* name : {"chromium", "chromium-browser"}) {
        const char* path = std::getenv("PATH");
        std::string folders = path != nullptr ? path : "/usr/bin:/bin";
        // With "/a:/b" (size 5) the first end is 2, giving "/a"; start becomes 3, no colon is
        // left, so end is 5, giving "/b"; start becomes 6 and the loop ends. The min turns npos
        // into the size, without which end + 1 would wrap to 0 and the loop would never finish.
        for (size_t start = 0; start <= folders.size();) {
            const size_t end = std::min(folders.find(':', start), folders.size());
            const std::string candidate = folders.substr(start, end - start) + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0)
                return candidate;
            start = end + 1;
        }
    }
    return "";
}

// The German page as a person opens it from the disk: the first two screens, one under the
// other, each at its own size, in one headless Chromium.
TEST_F(PreviewPages, OpenInABrowserWithTheirPicturesShown) {
    ASSERT_EQ(Run->ExitCode, 0) << Run->Errors;
    const std::string chromium = FindChromium();
    if (chromium.empty())
        GTEST_SKIP() << "no chromium on PATH (scripts/install-dependencies installs it)";
    // A fresh profile keeps the run apart from the user's own browser settings; the screenshot
    // goes into the same folder.
    TempFolder profile("preview-chromium");
    // The scale factor of 1 makes one picture pixel one screenshot pixel, which the exact search
    // needs. The window of 800 by 1300 must hold two pictures of 640 by 400 with the page's text
    // around them.
    std::vector<std::string> command = {chromium,
                                        "--headless",
                                        "--disable-gpu",
                                        "--disable-quic",
                                        "--no-first-run",
                                        "--disable-background-networking",
                                        "--disable-component-update",
                                        "--disable-sync",
                                        "--user-data-dir=" + profile.Path + "/profile",
                                        "--hide-scrollbars",
                                        "--force-device-scale-factor=1",
                                        "--window-size=800,1300",
                                        "--screenshot=" + profile.Path + "/shot.png",
                                        "file://" + At("ger.html")};
    if (geteuid() == 0)
        command.insert(command.begin() + 1, "--no-sandbox"); // it will not start as root without
    const ToolRun browser = RunTool(command, profile.Path);
    ASSERT_EQ(browser.ExitCode, 0) << browser.Errors;
    DecodedImage shot, first, second;
    std::string error;
    ASSERT_TRUE(ReadPng(profile.Path + "/shot.png", &shot, &error)) << error;
    ASSERT_TRUE(ReadPng(At("ger/floppy-welcome.png"), &first, &error)) << error;
    ASSERT_TRUE(ReadPng(At("ger/floppy-welcome-windows.png"), &second, &error)) << error;
    const auto [x1, y1] = FindPicture(shot, first);
    const auto [x2, y2] = FindPicture(shot, second);
    // Checking y is enough, as FindPicture gives both coordinates or -1 for both.
    ASSERT_GE(y1, 0) << "the welcome screen is not on the page as drawn";
    ASSERT_GE(y2, 0) << "the second screen is not on the page as drawn";
    EXPECT_EQ(x2, x1);
    // With y1 at 100 the first picture fills rows 100 to 499, so the second must start at 501 or
    // lower, leaving a gap of at least one row.
    EXPECT_GT(y2, y1 + first.Height) << "the second screen stands below the first";
}

} // namespace
