// The signals that end the installer take the way out first (the writes still gathered written
// out, the children killed, the terminal given back), and on the main thread; the others end
// nothing. Which signals end a process by default is asked of the kernel here, not copied from
// the code: a child is sent each one with its default action and watched.
#include "platform/common/DosFileSystem.h"
#include "platform/host/HostSignals.h"
#include "tests/support/HostFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const std::string Gathered(1000, 'g'); // less than the file layer writes out before the close

// A child that makes no core file whatever signal ends it.
pid_t ForkQuietly() {
    const pid_t child = fork();
    if (child == 0) {
        const rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
    }
    return child;
}

// A child with the installer's signal handlers and C:\OUT.DAT on `folder`, with bytes written
// that are still gathered in memory; in the child it answers 0, as fork does.
pid_t ForkWithBytesGathered(const TempFolder& folder) {
    const pid_t child = ForkQuietly();
    if (child != 0)
        return child;
    InstallSignalHandlers();
    FsReset();
    FsMapDrive(2, folder.Path);
    FsSelectDisk(2);
    DosHandle h;
    uint16_t done = 0;
    if (FsCreateFile("C:\\OUT.DAT", 0, &h) != DosOk ||
        FsWriteFile(h, Gathered.data(), static_cast<uint16_t>(Gathered.size()), &done) != DosOk ||
        done != Gathered.size() || !ReadHostFile(folder.Path + "/OUT.DAT").empty())
        _exit(3);
    return 0;
}

// Waits for the child to end; one that has not within seconds (a handler that never ends the
// program) is killed, and the wait fails.
bool Ended(pid_t child, int* status) {
    for (int i = 0; i < 1000; ++i) {
        if (waitpid(child, status, WNOHANG) == child)
            return true;
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, status, 0);
    return false;
}

// The child ended by `signalNumber`, after the way out wrote what it had gathered in `folder`.
void ExpectEndedByTheWayOut(int status, int signalNumber, const TempFolder& folder) {
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signalNumber) << "the caller sees how the program ended";
    EXPECT_EQ(ReadHostFile(folder.Path + "/OUT.DAT"), Gathered) << "the way out was taken";
}

// Whether the signal's default action ends a process: one that stops it does not, nor one that
// is ignored.
bool EndsByDefault(int signalNumber) {
    const pid_t child = ForkQuietly();
    if (child == 0) {
        signal(signalNumber, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signalNumber);
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        raise(signalNumber);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, WUNTRACED);
    if (WIFSTOPPED(status)) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return false;
    }
    return WIFSIGNALED(status) && WTERMSIG(status) == signalNumber;
}

class EverySignal : public ::testing::TestWithParam<int> {};

TEST_P(EverySignal, EndsTheProgramOnlyByTheWayOut) {
    const int signalNumber = GetParam();
    if (LeftToTheSanitizers(signalNumber))
        GTEST_SKIP() << "the sanitizer takes it";
    // A closed output pipe and a file-size limit make a write fail; they end nothing.
    const bool ends =
        EndsByDefault(signalNumber) && signalNumber != SIGPIPE && signalNumber != SIGXFSZ;

    TempFolder folder;
    const pid_t child = ForkWithBytesGathered(folder);
    if (child == 0) {
        kill(getpid(), signalNumber);
        _exit(0); // the signal did not end the program
    }
    int status = 0;
    ASSERT_TRUE(Ended(child, &status)) << "the program did not end";
    if (!ends) {
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        return;
    }
    ExpectEndedByTheWayOut(status, signalNumber, folder);
}

// Every signal a program can be sent but SIGKILL, which no handler takes, and those that stop
// it, which the installer leaves to the shell's job control.
std::vector<int> SignalsToSend() {
    std::vector<int> signals;
    for (int signalNumber = 1; signalNumber < 32; ++signalNumber)
        if (signalNumber != SIGKILL && signalNumber != SIGSTOP && signalNumber != SIGTSTP &&
            signalNumber != SIGTTIN && signalNumber != SIGTTOU)
            signals.push_back(signalNumber);
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber)
        signals.push_back(signalNumber);
    return signals;
}

std::string SignalName(const ::testing::TestParamInfo<int>& info) {
    if (info.param >= SIGRTMIN)
        return "RTMIN" + std::to_string(info.param - SIGRTMIN);
    const char* name = sigabbrev_np(info.param);
    return name != nullptr ? name : std::to_string(info.param);
}

INSTANTIATE_TEST_SUITE_P(Signals, EverySignal, ::testing::ValuesIn(SignalsToSend()), SignalName);

// A fault of the processor's cannot wait for the critical part to end: returning from the
// handler would only fault again, for ever.
TEST(ProcessorFault, InACriticalSectionTakesTheWayOutAtOnce) {
    if (LeftToTheSanitizers(SIGSEGV))
        GTEST_SKIP() << "the sanitizer reports it";
    TempFolder folder;
    const pid_t child = ForkWithBytesGathered(folder);
    if (child == 0) {
        BeginCritical();
        void* barred = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (barred == MAP_FAILED)
            _exit(5);
        *static_cast<volatile int*>(barred) = 1;
        _exit(4);
    }
    int status = 0;
    ASSERT_TRUE(Ended(child, &status)) << "the program did not end";
    ExpectEndedByTheWayOut(status, SIGSEGV, folder);
}

// A signal that comes while the screen's presenter thread is inside a critical part (drawing) is
// taken when that part ends, and the way out is then taken on the main thread, which may be in
// the middle of a file call: the presenter only asks for it and goes on. Here the main thread
// holds the signal off until the presenter has come back and said so.
TEST(FatalSignalInACriticalSectionOfAnotherThread, EndsTheProgramOnTheMainThread) {
    TempFolder folder;
    int reports[2];
    ASSERT_EQ(pipe(reports), 0);
    const pid_t child = ForkWithBytesGathered(folder);
    if (child == 0) {
        close(reports[0]);
        int back[2];
        if (pipe(back) != 0)
            _exit(3);
        std::atomic<int> step{0};
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &old); // as the presenter is started
        std::thread presenter([&] {
            BeginCritical();
            step = 1;
            while (step != 2)
                usleep(1000);
            EndCritical();
            const char came = 'c';
            if (write(back[1], &came, 1) != 1)
                _exit(4);
            for (;;)
                pause();
        });
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        while (step != 1)
            usleep(1000);
        kill(getpid(), SIGTERM); // taken by the main thread, which must wait for the presenter
        if (!FatalSignalPending())
            _exit(5);
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &term, nullptr);
        step = 2;
        pollfd came{back[0], POLLIN, 0};
        if (poll(&came, 1, 5000) == 1) {
            const char said = 'c';
            if (write(reports[1], &said, 1) != 1)
                _exit(6);
        }
        pthread_sigmask(SIG_UNBLOCK, &term, nullptr); // the signal sent again, if it was
        for (;;)
            pause(); // as a file call blocked on a stalled disk
    }
    close(reports[1]);
    int status = 0;
    ASSERT_TRUE(Ended(child, &status)) << "the program did not end";
    char said = 0;
    EXPECT_EQ(read(reports[0], &said, 1), 1) << "the presenter came back from its critical part";
    close(reports[0]);
    ExpectEndedByTheWayOut(status, SIGTERM, folder);
}

} // namespace
