// The command interpreter of the host, with real child programs: small scripts and a copy of a
// real executable, written without execute permission as a DOS program would be.
#include "platform/Platform.h"
#include "platform/common/DosFileSystem.h"
#include "platform/host/HostSignals.h"
#include "tests/support/HostFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

// Whether the process of the id written in `pid` has ended (or is a zombie) within ten seconds:
// a killed one ends at once, and the ones the tests leave behind would live for thirty, so a
// slow machine is given time without the test taking it when all goes well.
bool EndsSoon(const std::string& pid) {
    if (pid.empty())
        return false;
    const std::string stat = "/proc/" + pid.substr(0, pid.find('\n')) + "/stat";
    for (int i = 0; i < 500; ++i) {
        const std::string state = ReadHostFile(stat);
        if (state.empty() || state.find(") Z") != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class CommandInterpreter : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* comspec = std::getenv("COMSPEC"))
            SavedComspec = comspec;
        unsetenv("COMSPEC");
        FsReset();
        Disk = Folder.Sub("disk");
        FsMapDrive(2, Disk);
        FsSelectDisk(2);
    }
    void TearDown() override {
        if (!SavedComspec.empty())
            setenv("COMSPEC", SavedComspec.c_str(), 1);
        else
            unsetenv("COMSPEC");
        FsReset();
    }

    TempFolder Folder;
    std::string Disk;
    std::string SavedComspec;
};

TEST_F(CommandInterpreter, RunsTheUnpackLineInTheCurrentDirectoryWithItsOutputRedirected) {
    Folder.Sub("disk/quarn/tq");
    WriteHostFile(Disk + "/quarn/tq/TEMP.EXE",
                  "#!/bin/sh\necho \"args:$*\"\npwd\necho noise >&2\n");
    ASSERT_EQ(FsChangeDirectory("\\QUARN\\TQ"), DosOk);
    ASSERT_EQ(DosRunCommandLine("temp -d -o > temp.log"), DosOk);
    const std::string folder = std::filesystem::canonical(Disk + "/quarn/tq").string();
    EXPECT_EQ(ReadHostFile(Disk + "/quarn/tq/temp.log"), "args:-d -o\n" + folder + "\n");
}

// The installer's line names the member with its extension: a TEMP.COM beside it, which a bare
// "temp" would find first, stays unrun.
TEST_F(CommandInterpreter, TheUnpackLineRunsTempExeWhateverTempComThereIs) {
    WriteHostFile(Disk + "/TEMP.EXE", "#!/bin/sh\necho member\n");
    WriteHostFile(Disk + "/TEMP.COM", "#!/bin/sh\necho other\n");
    ASSERT_EQ(DosRunCommandLine("temp.exe -d -o > temp.log"), DosOk);
    EXPECT_EQ(ReadHostFile(Disk + "/temp.log"), "member\n");
    ASSERT_EQ(DosRunCommandLine("temp -d -o > temp.log"), DosOk);
    EXPECT_EQ(ReadHostFile(Disk + "/temp.log"), "other\n") << "a bare name tries .COM first";
}

TEST_F(CommandInterpreter, AnExecutableWithoutExecutePermissionRunsFromACopy) {
    WriteHostFile(Disk + "/ECHO.EXE", ReadHostFile("/bin/echo"));
    ASSERT_EQ(DosRunCommandLine("echo hello world >out.txt"), DosOk);
    EXPECT_EQ(ReadHostFile(Disk + "/out.txt"), "hello world\n");
}

// as the installer writes each member: the program runs from its own file, not a copy in memory
TEST_F(CommandInterpreter, AProgramWrittenThroughDosRunsAsItLies) {
    const std::string script = "#!/bin/sh\necho \"$0\"\n";
    DosHandle file;
    uint16_t done;
    ASSERT_EQ(FsCreateFile("TEMP.EXE", FileAttrNormal, &file), DosOk);
    ASSERT_EQ(FsWriteFile(file, script.data(), static_cast<uint16_t>(script.size()), &done), DosOk);
    ASSERT_EQ(FsCloseFile(file), DosOk);
    ASSERT_EQ(DosRunCommandLine("temp > out.txt"), DosOk);
    EXPECT_EQ(ReadHostFile(Disk + "/out.txt"),
              std::filesystem::canonical(Disk).string() + "/TEMP.EXE\n");
}

TEST_F(CommandInterpreter, AppendsReadsAndDiscardsThroughRedirections) {
    WriteHostFile(Disk + "/copy.com", "#!/bin/sh\ncat\necho done\n");
    WriteHostFile(Disk + "/in.txt", "line\n");
    ASSERT_EQ(DosRunCommandLine("copy <IN.TXT >log"), DosOk);
    ASSERT_EQ(DosRunCommandLine("copy < in.txt >> LOG"), DosOk);
    EXPECT_EQ(ReadHostFile(Disk + "/log"), "line\ndone\nline\ndone\n");
    ASSERT_EQ(DosRunCommandLine("copy <in.txt >NUL"), DosOk);
    EXPECT_FALSE(std::filesystem::exists(Disk + "/NUL"));
    EXPECT_FALSE(std::filesystem::exists(Disk + "/nul"));
}

TEST_F(CommandInterpreter, NoPieceOfTheLineReachesAShell) {
    WriteHostFile(Disk + "/args", "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done\n");
    ASSERT_EQ(DosRunCommandLine("args $(touch made) `touch made2`;touch made3 & \"a b\" >out"),
              DosOk);
    EXPECT_EQ(ReadHostFile(Disk + "/out"),
              "[$(touch]\n[made)]\n[`touch]\n[made2`;touch]\n[made3]\n[&]\n[a b]\n");
    for (const char* made : {"made", "made2", "made3"})
        EXPECT_FALSE(std::filesystem::exists(Disk + "/" + made)) << made;
}

TEST_F(CommandInterpreter, ARedirectionStaysOnItsDrive) {
    WriteHostFile(Disk + "/prog", "#!/bin/sh\necho escaped\n");
    ASSERT_EQ(DosRunCommandLine("prog > ..\\outside.txt"), DosOk);
    EXPECT_FALSE(std::filesystem::exists(Folder.Path + "/outside.txt"));
}

TEST_F(CommandInterpreter, AMissingProgramIsNotAFailureOfTheInterpreter) {
    EXPECT_EQ(DosRunCommandLine("nosuchprogram -x > out"), DosOk);
    EXPECT_FALSE(std::filesystem::exists(Disk + "/out"));
    EXPECT_EQ(DosRunCommandLine("prog | more"), DosOk);
}

// A session of its own leaves the child no controlling terminal to stop on.
TEST_F(CommandInterpreter, TheChildRunsInASessionAndProcessGroupOfItsOwnWithoutATerminal) {
    WriteHostFile(Disk + "/group", "#!/bin/sh\nset -- $(cat /proc/$$/stat)\necho \"$1 $5 $6 $7\"\n"
                                   "read line && echo read\n");
    ASSERT_EQ(DosRunCommandLine("group >out"), DosOk);
    std::istringstream out(ReadHostFile(Disk + "/out"));
    long pid = 0, group = 0, session = 0, terminal = -1;
    std::string more;
    out >> pid >> group >> session >> terminal >> more;
    EXPECT_GT(pid, 0);
    EXPECT_EQ(pid, group);
    EXPECT_NE(group, static_cast<long>(getpgrp()));
    EXPECT_EQ(session, pid);
    EXPECT_EQ(terminal, 0);
    EXPECT_EQ(more, ""); // its standard input is empty
}

// A stopped child would be waited for without end: it ends as a failed one, with its group.
TEST_F(CommandInterpreter, AChildThatStopsIsKilledWithItsGroup) {
    WriteHostFile(Disk + "/stops",
                  "#!/bin/sh\nsleep 30 &\necho $! > pid\nkill -STOP $$\necho on\n");
    ASSERT_EQ(DosRunCommandLine("stops > out"), DosOk);
    EXPECT_EQ(ReadHostFile(Disk + "/out"), "");
    EXPECT_TRUE(EndsSoon(ReadHostFile(Disk + "/pid"))) << "the child's group still runs";
}

TEST_F(CommandInterpreter, ComspecGetsSlashCAndTheLineAsItsTwoArguments) {
    const std::string shell = Folder.Path + "/shell";
    WriteHostFile(shell, "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > seen\n");
    setenv("COMSPEC", shell.c_str(), 1);
    ASSERT_EQ(DosRunCommandLine("cdletter D >NUL"), DosOk);
    EXPECT_EQ(ReadHostFile(Disk + "/seen"), "[/C]\n[cdletter D >NUL]\n");
    setenv("COMSPEC", (Folder.Path + "/missing").c_str(), 1);
    EXPECT_EQ(DosRunCommandLine("cdletter D >NUL"), DosErrorFileNotFound);
}

// The child starts as if the installer had never touched a signal: its handlers and its own
// ignoring undone, nothing held off, and what it was started ignoring still ignored.
TEST_F(CommandInterpreter, TheChildStartsWithTheSignalsTheInstallerWasStartedWith) {
    // cat sets no handler of its own, which grep (for its stack's overflow) would
    WriteHostFile(Disk + "/signals", "#!/bin/sh\nexec cat /proc/self/status\n");
    EXPECT_EXIT(
        {
            signal(SIGTTOU, SIG_IGN); // as a shell would leave it for a program in the background
            InstallSignalHandlers();  // which ignores SIGPIPE and SIGXFSZ for the installer
            std::exit(DosRunCommandLine("signals > out") == DosOk ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    std::istringstream status(ReadHostFile(Disk + "/out"));
    std::string seen, line;
    while (std::getline(status, line))
        if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigIgn:", 0) == 0 ||
            line.rfind("SigCgt:", 0) == 0)
            seen += line + "\n";
    char expected[128];
    std::snprintf(expected, sizeof expected,
                  "SigBlk:\t%016llx\nSigIgn:\t%016llx\nSigCgt:\t%016llx\n", 0ull,
                  1ull << (SIGTTOU - 1), 0ull);
    EXPECT_EQ(seen, expected);
}

// A sandbox's filter, an old kernel: clone3 refused with `error`, everything else let through.
bool RefuseClone3(int error) {
#ifdef SYS_clone3
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(error)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
    (void)error;
    return true;
#endif
}

class RefusedClone3 : public CommandInterpreter, public ::testing::WithParamInterface<int> {};

// Where the kernel's quicker start is refused, a child is still started, and with the same
// signals as where it is not.
TEST_P(RefusedClone3, TheChildStartsAllTheSame) {
    WriteHostFile(Disk + "/signals", "#!/bin/sh\nexec cat /proc/self/status\n");
    EXPECT_EXIT(
        {
            if (!RefuseClone3(GetParam()))
                std::exit(2);
            InstallSignalHandlers();
            const bool first = DosRunCommandLine("signals > out") == DosOk;
            const bool second = DosRunCommandLine("signals > again") == DosOk;
            std::exit(first && second ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    for (const char* name : {"/out", "/again"}) {
        const std::string status = ReadHostFile(Disk + name);
        EXPECT_NE(status.find("SigCgt:\t0000000000000000\n"), std::string::npos) << name;
        EXPECT_NE(status.find("SigBlk:\t0000000000000000\n"), std::string::npos) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Errors, RefusedClone3, ::testing::Values(EPERM, ENOSYS, EINVAL),
                         [](const ::testing::TestParamInfo<int>& error) {
                             return std::string(error.param == EPERM    ? "Permission"
                                                : error.param == ENOSYS ? "NoCall"
                                                                        : "NoFlag");
                         });

// The child tells the installer to end while it runs, as a user's kill or a closed terminal
// would; the installer must take the child along and end by that signal.
TEST_F(CommandInterpreter, AFatalSignalKillsTheRunningChildAndEndsTheInstallerByIt) {
    WriteHostFile(Disk + "/linger", "#!/bin/sh\necho $$ > pid\nkill -TERM $PPID\nsleep 30\n");
    EXPECT_EXIT(
        {
            InstallSignalHandlers();
            DosRunCommandLine("linger");
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_TRUE(EndsSoon(ReadHostFile(Disk + "/pid"))) << "the child still runs";
}

} // namespace
