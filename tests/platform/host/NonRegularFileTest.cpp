// FIFOs where the host's command interpreter opens files: the redirections of the unpack line
// and the program COMSPEC names. None may hold the installer; an output redirection replaces the
// FIFO with a file, as creating a file does. The test program ends (and fails) if a call waits.
#include "platform/common/DosFileSystem.h"
#include "platform/host/CommandInterpreter.h"
#include "tests/support/HostFiles.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

class SpecialFileRedirection : public ::testing::Test {
  protected:
    void SetUp() override {
        FsReset();
        Disk = Folder.Sub("disk");
        FsMapDrive(2, Disk);
        FsSelectDisk(2);
        WriteHostFile(Disk + "/TEMP.EXE", "#!/bin/sh\necho unpacked \"$*\"\n");
    }
    void TearDown() override { FsReset(); }
    bool IsFifo(const std::string& name) const {
        struct stat info {};
        return lstat((Disk + "/" + name).c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
    }

    TempFolder Folder;
    std::string Disk;
    Watchdog Guard{10, "the command interpreter waited on a FIFO\n"};
};

TEST_F(SpecialFileRedirection, AnOutputFifoIsReplacedByTheLog) {
    for (const char* line : {"temp -d -o > temp.log", "temp -d -o >> temp.log"}) {
        SCOPED_TRACE(line);
        std::filesystem::remove(Disk + "/temp.log");
        ASSERT_EQ(mkfifo((Disk + "/temp.log").c_str(), 0644), 0);
        ASSERT_EQ(RunOwnInterpreter(line), DosOk);
        EXPECT_FALSE(IsFifo("temp.log"));
        EXPECT_EQ(ReadHostFile(Disk + "/temp.log"), "unpacked -d -o\n");
    }
}

TEST_F(SpecialFileRedirection, AnInputFifoIsNotFoundAndNothingRuns) {
    ASSERT_EQ(mkfifo((Disk + "/answers").c_str(), 0644), 0);
    ASSERT_EQ(RunOwnInterpreter("temp < answers > out.txt"), DosOk);
    EXPECT_FALSE(std::filesystem::exists(Disk + "/out.txt"));
    EXPECT_TRUE(IsFifo("answers"));
}

TEST_F(SpecialFileRedirection, AComspecThatIsAFifoCannotBeStarted) {
    ASSERT_EQ(mkfifo((Folder.Path + "/shell").c_str(), 0755), 0);
    EXPECT_EQ(RunNamedInterpreter(Folder.Path + "/shell", "temp -d -o > temp.log"),
              DosErrorFileNotFound);
}

} // namespace
