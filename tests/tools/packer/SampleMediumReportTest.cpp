// packer --check and --list on the media the build lays out under build/sample/: every one of
// them passes, and the listing shows the members as the packer reported them when it packed.
#include "tests/tools/ToolTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const std::string Sample = SAMPLE_DIR;

bool IsDiskFolder(const fs::path& folder) {
    return std::regex_match(folder.filename().string(), std::regex("disk[1-9][0-9]*"));
}

// Every medium below `root`: a folder that holds an installer or a volume file, or the parent of
// disk folders (whose disks are not media of their own).
std::vector<std::string> FindMedia(const std::string& root) {
    const std::regex volume("[^.]{1,8}\\.[0-9]{3}");
    std::vector<std::string> media;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_directory())
            continue;
        const fs::path folder = entry.path();
        bool holds = false, disks = false;
        for (const fs::directory_entry& child : fs::directory_iterator(folder)) {
            const std::string name = child.path().filename().string();
            disks = disks || (child.is_directory() && name == "disk1");
            holds =
                holds || (child.is_regular_file() &&
                          (std::regex_match(name, volume) || name == "install" ||
                           name == "cdinstall" || name == "INSTALL.COM" || name == "CDINSTAL.COM"));
        }
        if (disks || (holds && !IsDiskFolder(folder)))
            media.push_back(fs::relative(folder, root).string());
    }
    std::sort(media.begin(), media.end());
    return media;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(SampleMediaCheck, PassesEveryMediumTheBuildLaysOut) {
    const std::vector<std::string> media = FindMedia(Sample);
    for (const char* expected : {"cd", "cd-patch", "floppy", "floppy/all", "brackwater/cd",
                                 "brackwater/floppy", "brackwater/floppy/all"})
        EXPECT_NE(std::find(media.begin(), media.end(), expected), media.end()) << expected;
    if (fs::exists(Sample + "/dos/floppy")) {
        for (const char* expected : {"dos/cd", "dos/cd-patch", "dos/floppy", "dos/floppy/all",
                                     "dos/brackwater/cd", "dos/brackwater/floppy"})
            EXPECT_NE(std::find(media.begin(), media.end(), expected), media.end()) << expected;
    }
    for (const std::string& medium : media) {
        const ToolRun run = RunTool({PACKER_PATH, "--check", Sample + "/" + medium}, Sample);
        EXPECT_EQ(run.ExitCode, 0) << medium << "\n" << run.Output << run.Errors;
        EXPECT_EQ(Lines(run.Output).back().rfind("all good: ", 0), 0u) << run.Output;
    }
}

// The packer's line for a member, "SET member N (ZIPN.VER): FOLDERS, counts; member size",
// without its folders, as --list writes it: set and number, then the counts and the size.
std::map<std::string, std::string> PackedMembers(const std::string& report) {
    const std::regex packed("(\\S+ member \\d+ \\(ZIP\\d+\\.VER\\)): .*, (\\d+ files?, \\d+ "
                            "folders?, \\d+ bytes?; member \\d+ bytes?)");
    std::map<std::string, std::string> members;
    std::smatch match;
    for (const std::string& line : Lines(report))
        if (std::regex_match(line, match, packed))
            members[match[1]] = match[2];
    return members;
}

std::map<std::string, std::string> ListedMembers(const std::string& listing) {
    const std::regex listed(
        "  (\\S+ member \\d+ \\(ZIP\\d+\\.VER\\)): (.*; member \\d+ bytes?) at .*");
    std::map<std::string, std::string> members;
    std::smatch match;
    for (const std::string& line : Lines(listing))
        if (std::regex_match(line, match, listed))
            members[match[1]] = match[2];
    return members;
}

// The files --list names under a member's line: "SIZE  NAME", "-  FOLDER/".
std::vector<std::string> ListedFiles(const std::string& listing, const std::string& member) {
    std::vector<std::string> files;
    bool in = false;
    for (const std::string& line : Lines(listing)) {
        if (line.rfind("  " + member + ":", 0) == 0) {
            in = true;
            continue;
        }
        if (!in || line.rfind("    ", 0) != 0)
            in = false;
        else
            files.push_back(std::regex_replace(line, std::regex("^ +"), ""));
    }
    return files;
}

std::vector<std::string> Sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

// What a staged member folder holds, as --list writes it, in order.
std::vector<std::string> StagedFiles(const std::string& folder) {
    std::vector<std::string> files;
    for (const std::string& name : ListTree(folder))
        files.push_back((name.back() == '/' ? std::string("-")
                                            : std::to_string(fs::file_size(folder + "/" + name))) +
                        "  " + name);
    return Sorted(files);
}

TEST(SampleMediaList, ShowsTheMembersFilesAndSizesAsPacked) {
    // The sample packed again as the build packs it, into a folder of the test's own, for the
    // packer's report.
    TempFolder work;
    const ToolRun pack = RunTool({PACKER_PATH, "--programs", TEST_DIST_DIR, Sample + "/varlo.toml",
                                  "-s", "60000", "-f", "60000", "--stub", UNPACKER_PATH,
                                  "--floppies", work.Path + "/floppy", "--cd", work.Path + "/cd"},
                                 Sample);
    ASSERT_EQ(pack.ExitCode, 0) << pack.Errors;
    const std::map<std::string, std::string> packed = PackedMembers(pack.Output);
    ASSERT_EQ(packed.size(), 10u) << pack.Output;

    std::map<std::string, std::string> listed;
    for (const char* medium : {"floppy", "cd"}) {
        const ToolRun list = RunTool({PACKER_PATH, "--list", Sample + "/" + medium}, Sample);
        ASSERT_EQ(list.ExitCode, 0) << list.Output;
        listed.merge(ListedMembers(list.Output));
        EXPECT_EQ(Sorted(ListedFiles(list.Output, "QUARN member 2 (ZIP2.VER)")),
                  medium == std::string("floppy") ? StagedFiles(Sample + "/stage/floppy/member2")
                                                  : std::vector<std::string>{});
        EXPECT_EQ(Sorted(ListedFiles(list.Output, "INSTCD member 1 (ZIP1.VER)")),
                  medium == std::string("cd") ? StagedFiles(Sample + "/stage/cd-INSTCD/member1")
                                              : std::vector<std::string>{});
    }
    EXPECT_EQ(listed, packed);
}

} // namespace
