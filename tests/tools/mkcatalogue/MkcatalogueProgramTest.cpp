// The program the build runs for each catalogue source.
#include "tests/support/HostFiles.h"
#include "tools/mkcatalogue/CatalogueSource.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class MkcatalogueProgram : public ::testing::Test {
  protected:
    static void Write(const fs::path& path, const std::string& content) {
        WriteHostFile(path.string(), content);
    }
    static std::string Read(const fs::path& path) { return ReadHostFile(path.string()); }
    // The exit code of the program on `source`, its error lines in `errors`.
    int Run(const fs::path& source, const fs::path& output, std::string* errors) {
        const fs::path log = Folder / "stderr.txt";
        const std::string command = std::string("'") + MKCATALOGUE_PROGRAM + "' '" +
                                    source.string() + "' '" + output.string() + "' 2> '" +
                                    log.string() + "'";
        const int status = std::system(command.c_str());
        *errors = Read(log);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static std::string ValidSource() {
        std::string source;
        for (int id : RequiredMessages())
            source += std::to_string(id) + " Text\n";
        return source;
    }

    TempFolder Scratch{"mkcatalogue"};
    fs::path Folder = Scratch.Path;
};

TEST_F(MkcatalogueProgram, WritesWhatTheCompilerBuilds) {
    Write(Folder / "eng.txt", ValidSource());
    std::string errors;
    ASSERT_EQ(Run(Folder / "eng.txt", Folder / "INSTENG.DIP", &errors), 0) << errors;
    const CatalogueBuild build = CompileCatalogue(ValidSource(), "eng.txt");
    EXPECT_EQ(Read(Folder / "INSTENG.DIP"), std::string(build.File.begin(), build.File.end()));
    EXPECT_FALSE(fs::exists(Folder / "INSTENG.DIP.tmp"));
}

// A refused source must fail the build and leave no catalogue behind that could ship.
TEST_F(MkcatalogueProgram, RefusesABrokenSourceAndWritesNothing) {
    Write(Folder / "fre.txt", "# heading\n" + ValidSource() + "4 Twice\n");
    std::string errors;
    EXPECT_EQ(Run(Folder / "fre.txt", Folder / "INSTFRE.DIP", &errors), 1);
    const size_t lines = RequiredMessages().size() + 2;
    EXPECT_NE(errors.find("fre.txt:" + std::to_string(lines) + ": message 4 is given twice"),
              std::string::npos)
        << errors;
    EXPECT_FALSE(fs::exists(Folder / "INSTFRE.DIP"));
    EXPECT_FALSE(fs::exists(Folder / "INSTFRE.DIP.tmp"));
}

// The names in the folder, sorted, but for the log of the program's errors.
std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != "stderr.txt")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(MkcatalogueProgram, RefusesAnOutputThatIsTheSourceAndWritesNothing) {
    struct Case {
        const char* Name;
        std::string Output; // relative to the folder
        std::string Link;   // made before the run: a symbolic or a hard link
        bool Hard;
    };
    const Case cases[] = {
        {"the same name", "eng.txt", "", false},
        {"another path to it", "sub/../eng.txt", "", false},
        {"a symbolic link to it", "INSTENG.DIP", "INSTENG.DIP", false},
        {"a hard link to it", "INSTENG.DIP", "INSTENG.DIP", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(Folder);
        fs::create_directories(Folder / "sub");
        Write(Folder / "eng.txt", ValidSource());
        if (!c.Link.empty()) {
            if (c.Hard)
                fs::create_hard_link(Folder / "eng.txt", Folder / c.Link);
            else
                fs::create_symlink("eng.txt", Folder / c.Link);
        }
        const std::vector<std::string> before = Entries(Folder);
        std::string errors;
        EXPECT_EQ(Run(Folder / "eng.txt", Folder / c.Output, &errors), 1);
        EXPECT_NE(errors.find("is the source"), std::string::npos) << errors;
        EXPECT_EQ(Read(Folder / "eng.txt"), ValidSource());
        EXPECT_EQ(Entries(Folder), before);
    }
}

// The file written on the way to the output has a name of its own, so it never replaces the
// source or a file of the user's beside the output.
TEST_F(MkcatalogueProgram, WritesThroughATemporaryThatReplacesNothing) {
    Write(Folder / "INSTENG.DIP.tmp", ValidSource());
    std::string errors;
    ASSERT_EQ(Run(Folder / "INSTENG.DIP.tmp", Folder / "INSTENG.DIP", &errors), 0) << errors;
    EXPECT_EQ(Read(Folder / "INSTENG.DIP.tmp"), ValidSource());
    EXPECT_EQ(Entries(Folder), (std::vector<std::string>{"INSTENG.DIP", "INSTENG.DIP.tmp"}));
}

TEST_F(MkcatalogueProgram, ReportsASourceItCannotRead) {
    std::string errors;
    EXPECT_EQ(Run(Folder / "none.txt", Folder / "INSTNON.DIP", &errors), 1);
    EXPECT_NE(errors.find("cannot read"), std::string::npos) << errors;
    EXPECT_FALSE(fs::exists(Folder / "INSTNON.DIP"));
}

} // namespace
