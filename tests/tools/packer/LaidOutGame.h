// A small game laid out on media by the packer as a publisher runs it, with the build's own
// installers and catalogues, so that what --list and --check read back is a real medium.
#pragma once

#include "tests/tools/ToolTest.h"
#include "tools/packer/StrippedCopy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

class LaidOutGame : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteHostFile(At("game/program/VARLO.EXE"), Noise(9000, 1));
        WriteHostFile(At("game/program/README.TXT"), "Welcome.\r\n");
        WriteHostFile(At("game/data/LEVELS/LEVEL1.MAP"), Noise(30000, 2));
    }
    std::string At(const std::string& name) const { return Work.Path + "/" + name; }
    // The packer in the test's folder, with the build's programs and the host's (or, with
    // `dos`, the DOS) unpacking program.
    ToolRun Pack(std::vector<std::string> arguments, bool dos = false) const {
        arguments.insert(arguments.begin(),
                         {PACKER_PATH, "--programs", TEST_DIST_DIR, "--stub",
                          dos ? std::string(TEST_DIST_DIR) + "/dos/UNPACKER.EXE" : UNPACKER_PATH});
        if (dos)
            arguments.push_back("--dos");
        return RunTool(arguments, Work.Path);
    }
    ToolRun Packer(const std::vector<std::string>& arguments) const {
        std::vector<std::string> words = {PACKER_PATH};
        words.insert(words.end(), arguments.begin(), arguments.end());
        return RunTool(words, Work.Path);
    }
    // The installer as the packer puts it on a medium, without its symbols: a build with the
    // sanitizers makes it larger than any real disk.
    static uint64_t InstallerOnAMedium() {
        std::string stripped, error;
        EXPECT_TRUE(StrippedProgram(ReadHostFile(std::string(TEST_DIST_DIR) + "/install"),
                                    &stripped, &error))
            << error;
        return stripped.size();
    }
    // A floppy with some room beside the installer.
    static uint64_t FloppyRoom() { return InstallerOnAMedium() + 1000000; }
    static bool InstallerFitsAFloppy() { return InstallerOnAMedium() < 1000000; }
    static bool DosProgramsBuilt() {
        return HostFileExists(std::string(TEST_DIST_DIR) + "/dos/CDINSTAL.COM") &&
               HostFileExists(std::string(TEST_DIST_DIR) + "/dos/UNPACKER.EXE");
    }
    TempFolder Work;
};
