// The pictures of all golden screens, their page, and the check that they are up to date.
#include "tools/screenshot/Gallery.h"
#include "tests/support/HostFiles.h"
#include "tests/tools/screenshot/ScreenText.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace {

namespace fs = std::filesystem;

// Sets up a small tree of golden screens and captions in a scratch folder. The members are public
// because a test body, being in a derived class, could not reach protected ones through a plain
// Gallery&.
class Gallery : public ::testing::Test {
  public: // the cases below change the folders through these
    // Also called again by hand for each case of the out-of-date test. It rewrites its own files
    // but deletes nothing, so files that a case added stay.
    void SetUp() override {
        // The third entry is a font name, which the page is expected to mention.
        Paths = {(Folder / "screens").string(), (Folder / "docs").string(), "testfont"};
        std::string error;
        ASSERT_TRUE(ParseConsoleFont(ReversedTestFont(false), &Font, &error)) << error;
        Write("screens/form/confirm.screen", ScreenText("cursor 1,26 shape FF,FF", {}));
        Write("screens/form/entry.screen",
              ScreenText("cursor 9,16 shape 0B,0C", {{9, 16, 'C', 0x71}}));
        Write("screens/engine/disk-prompt.screen",
              ScreenText("cursor 1,26 shape FF,FF", {{40, 12, 'A', 0x4F}}));
        // The order differs from the order by name, one caption has no screen, and
        // engine/disk-prompt has no caption, so the page test covers all three situations.
        Write("docs/screens/captions.txt", "# in the order of a run\n"
                                           "form/entry  The options form as it opens.\n"
                                           "gone/screen A screen not yet written.\n"
                                           "form/confirm The confirmation.\n");
    }
    void Write(const std::string& path, const std::string& content) {
        WriteHostFile((Folder / path).string(), content);
    }
    std::string Read(const std::string& path) { return ReadHostFile((Folder / path).string()); }
    // For runs that must succeed; a test that expects errors calls RegenerateGallery itself. The
    // log receives what the run reported.
    void Regenerate(std::vector<std::string>* log = nullptr) {
        std::vector<std::string> lines, errors;
        EXPECT_TRUE(RegenerateGallery(Paths, Font, &lines, &errors));
        // The streamed part is evaluated only when the check fails, so front() is never called on
        // an empty list. The same holds for the similar checks below.
        EXPECT_TRUE(errors.empty()) << errors.front();
        if (log != nullptr)
            *log = lines;
    }

    // Must be declared before Folder, which is initialised from its path; members are initialised
    // in the order of declaration.
    TempFolder Scratch{"screenshot"};
    fs::path Folder = Scratch.Path;
    GalleryPaths Paths;
    ConsoleFont Font;
};

TEST_F(Gallery, PageListsCaptionedScreensInTheirOrderThenTheRestByName) {
    Regenerate();
    EXPECT_TRUE(fs::exists(Folder / "docs/screens/form-entry.png"));
    EXPECT_TRUE(fs::exists(Folder / "docs/screens/form-confirm.png"));
    EXPECT_TRUE(fs::exists(Folder / "docs/screens/engine-disk-prompt.png"));
    const std::string page = Read("docs/screens.md");
    const size_t entry = page.find("## form/entry\n\nThe options form as it opens.\n\n"
                                   "![form/entry](screens/form-entry.png)\n");
    const size_t confirm = page.find("## form/confirm\n\nThe confirmation.\n\n"
                                     "![form/confirm](screens/form-confirm.png)\n");
    // Without a caption the text is made from the last part of the name: disk-prompt becomes "Disk
    // prompt." In picture names the slash turns into a hyphen.
    const size_t disk = page.find("## engine/disk-prompt\n\nDisk prompt.\n\n"
                                  "![engine/disk-prompt](screens/engine-disk-prompt.png)\n");
    ASSERT_NE(entry, std::string::npos) << page;
    ASSERT_NE(confirm, std::string::npos) << page;
    ASSERT_NE(disk, std::string::npos) << page;
    EXPECT_LT(entry, confirm);
    // By name alone engine would come before form, so this shows that captioned screens go first.
    EXPECT_LT(confirm, disk);
    // A caption whose screen does not exist is passed over without a trace on the page.
    EXPECT_EQ(page.find("gone/screen"), std::string::npos);
    EXPECT_NE(page.find("testfont"), std::string::npos);
    EXPECT_NE(page.find(RegenerateCommand), std::string::npos);
}

TEST_F(Gallery, CheckNamesWhatIsOutOfDateAndRegeneratingMendsIt) {
    // A picture that cannot be read counts as missing, while a changed caption or an edited page
    // leaves the pictures valid and is reported against screens.md.
    const struct {
        const char* What;
        std::function<void(Gallery&)> Change;
        const char* Complaint;
    } cases[] = {
        {"a cell of a screen changed",
         [](Gallery& g) {
             g.Write("screens/form/entry.screen",
                     ScreenText("cursor 9,16 shape 0B,0C", {{9, 16, 'D', 0x71}}));
         },
         "form-entry.png does not show"},
        {"the cursor moved",
         [](Gallery& g) {
             g.Write("screens/form/entry.screen",
                     ScreenText("cursor 10,16 shape 0B,0C", {{9, 16, 'C', 0x71}}));
         },
         "form-entry.png does not show"},
        {"a new screen",
         [](Gallery& g) {
             g.Write("screens/finish/done.screen", ScreenText("cursor 1,1 shape 0B,0C", {}));
         },
         "finish/done has no picture"},
        {"a screen removed",
         [](Gallery& g) { fs::remove(g.Folder / "screens/form/confirm.screen"); },
         "form-confirm.png has no golden screen"},
        {"a picture damaged", [](Gallery& g) { g.Write("docs/screens/form-confirm.png", "PNG"); },
         "form/confirm has no picture"},
        {"a caption changed",
         [](Gallery& g) { g.Write("docs/screens/captions.txt", "form/confirm Confirm.\n"); },
         "screens.md does not list the screens"},
        {"the page edited by hand",
         [](Gallery& g) { g.Write("docs/screens.md", g.Read("docs/screens.md") + "More.\n"); },
         "screens.md does not list the screens"},
    };
    for (const auto& c : cases) {
        // Puts back the files that the previous case changed or removed. The regeneration after it
        // brings pictures and page in line, so the check must start out empty and a later
        // complaint comes from this case's change.
        SetUp();
        Regenerate();
        ASSERT_TRUE(CheckGallery(Paths, Font).empty()) << c.What;
        c.Change(*this);
        std::string problems;
        // One change can raise several problems, as a new screen lacks a picture and is also
        // absent from the page, so all are joined and searched for the expected one.
        for (const std::string& problem : CheckGallery(Paths, Font))
            problems += problem + "\n";
        EXPECT_NE(problems.find(c.Complaint), std::string::npos) << c.What << ": " << problems;
        Regenerate();
        // An empty result after the removed screen also proves that regenerating deletes a picture
        // that has lost its screen.
        const std::vector<std::string> after = CheckGallery(Paths, Font);
        EXPECT_TRUE(after.empty()) << c.What << ": " << after.front();
    }
}

// The first run brings everything up to date, so the second must find nothing to report.
TEST_F(Gallery, RegeneratingAgainWritesNothing) {
    Regenerate();
    std::vector<std::string> log;
    Regenerate(&log);
    EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(Gallery, ABrokenScreenFailsBothCommandsNamingTheFile) {
    Write("screens/form/entry.screen", "cursor 1,1\n");
    std::vector<std::string> log, errors;
    EXPECT_FALSE(RegenerateGallery(Paths, Font, &log, &errors));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("form/entry.screen: line 1"), std::string::npos) << errors[0];
    // No earlier run made this picture, so it shows that one bad screen does not keep the others
    // from being drawn.
    EXPECT_TRUE(fs::exists(Folder / "docs/screens/form-confirm.png"));
    const std::vector<std::string> problems = CheckGallery(Paths, Font);
    ASSERT_FALSE(problems.empty());
    // The unreadable screen comes first in the list, ahead of whatever else is out of date.
    EXPECT_NE(problems[0].find("form/entry.screen: line 1"), std::string::npos) << problems[0];
}

// Runs the built program rather than the library, to check its exit codes and its advice. The
// fixture's Font is not passed on to it.
TEST_F(Gallery, ProgramCheckFailsTellingHowToRegenerate) {
    const auto run = [&](const std::string& mode, std::string* errors) {
        const fs::path log = Folder / "stderr.txt";
        // The quotes keep paths with spaces whole. Normal output is dropped, and each run
        // overwrites the error log.
        const std::string command = std::string("'") + SCREENSHOT_PROGRAM + "' " + mode + " '" +
                                    Paths.Screens + "' '" + Paths.Docs + "' >/dev/null 2> '" +
                                    log.string() + "'";
        const int status = std::system(command.c_str());
        *errors = Read("stderr.txt");
        // system returns a wait status, not the exit code. A run that did not exit normally gives
        // -1, which matches none of the expected codes.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string errors;
    // Nothing has been generated yet, so the check must fail. After --all has written the pictures
    // and the page, the same check must pass.
    EXPECT_EQ(run("--check", &errors), 1);
    EXPECT_NE(errors.find("form/entry has no picture"), std::string::npos) << errors;
    EXPECT_NE(errors.find(std::string("run `") + RegenerateCommand + "`"), std::string::npos)
        << errors;
    EXPECT_EQ(run("--all", &errors), 0) << errors;
    EXPECT_EQ(run("--check", &errors), 0) << errors;
}

} // namespace
