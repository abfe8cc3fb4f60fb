#include "platform/host/ChildProcess.h"

#include "platform/common/DosFileSystem.h"
#include "platform/common/RegularFile.h"
#include "platform/host/ConsoleOutput.h"
#include "platform/host/HostScreen.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t RunningGroup = 0;

void WriteErrno(int fd, int error) {
    const ssize_t ignored = write(fd, &error, sizeof error);
    (void)ignored;
}

// execve of a file the kernel refuses for want of an execute bit: the same bytes from a memory
// file. A script keeps its descriptor open across the exec, since its interpreter reads it
// through /dev/fd.
void ExecuteCopy(const char* path, char* const* argv) {
    const int source = OpenRegularFile(path, O_RDONLY | O_CLOEXEC, 0);
    if (source < 0)
        return;
    char magic[2] = {0, 0};
    const bool script = pread(source, magic, 2, 0) == 2 && magic[0] == '#' && magic[1] == '!';
    const int copy = memfd_create("program", script ? 0 : MFD_CLOEXEC);
    if (copy < 0)
        return;
    struct stat info;
    if (fstat(source, &info) != 0)
        return;
    off_t offset = 0;
    while (offset < info.st_size)
        if (sendfile(copy, source, &offset, static_cast<size_t>(info.st_size - offset)) <= 0)
            return;
    close(source);
    fexecve(copy, argv, environ);
}

// What the child needs before its exec. It runs in the installer's memory (see RunChild), so it
// only reads this and makes system calls.
struct ChildStart {
    const ChildLaunch* Launch;
    char* const* Argv;
    const int* Fds;
    int Report;
    bool HandlersCleared; // by the kernel as it made the child: only our own ignoring is left
};

bool OursToDefault(int sig) {
    return sig == SIGPIPE || sig == SIGXFSZ || sig == SIGINT || sig == SIGTERM || sig == SIGHUP ||
           sig == SIGQUIT || sig == SIGWINCH;
}

// The signals the installer handles, or ignores for itself, are the default again in the child;
// a handler of the installer's must never run there, in the installer's memory. Where the kernel
// has cleared the handlers already, only the installer's own signals are left to set.
void DefaultSignals(bool handlersCleared) {
    for (int sig = 1; sig < NSIG; ++sig) {
        if (handlersCleared) {
            if (OursToDefault(sig))
                signal(sig, SIG_DFL);
            continue;
        }
        struct sigaction current;
        if (sig == SIGKILL || sig == SIGSTOP || sigaction(sig, nullptr, &current) != 0)
            continue;
        if (OursToDefault(sig) || (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN))
            signal(sig, SIG_DFL);
    }
}

[[noreturn]] int StartInChild(void* start) {
    const ChildStart& c = *static_cast<const ChildStart*>(start);
    // A session of its own has no controlling terminal: a child that opens /dev/tty (stty, a
    // password prompt) is refused instead of stopped for touching the installer's terminal.
    setsid();
    prctl(PR_SET_PDEATHSIG, SIGKILL); // should the installer die unannounced
    DefaultSignals(c.HandlersCleared);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int target = 0; target < 3; ++target) {
        if (c.Fds[target] != target && dup2(c.Fds[target], target) < 0) {
            WriteErrno(c.Report, errno);
            _exit(127);
        }
        fcntl(target, F_SETFD, 0);
    }
    if (chdir(c.Launch->WorkingDirectory.c_str()) != 0) {
        WriteErrno(c.Report, errno);
        _exit(127);
    }
    execv(c.Launch->Program.c_str(), c.Argv);
    int error = errno;
    if (error == EACCES) {
        ExecuteCopy(c.Launch->Program.c_str(), c.Argv);
        error = errno;
    }
    WriteErrno(c.Report, error);
    _exit(127);
}

#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
// clone3's arguments, as the kernel reads them (the first version's 64 bytes), and its flag that
// resets every handled signal in the child: the 64 questions and the resets of DefaultSignals,
// made in the child while the installer waits, are then its own few.
struct CloneArguments {
    uint64_t Flags, PidFd, ChildTid, ParentTid, ExitSignal, Stack, StackSize, Tls;
};
constexpr uint64_t CloneClearSignalHandlers = 0x100000000ull;

// clone3 has no wrapper in the C library: the child comes back from the call on its new stack,
// where it calls StartInChild with its start in a register the call keeps, and never returns.
long CloneClearingHandlers(ChildStart* start, unsigned char* stack, size_t size) {
    CloneArguments arguments{};
    arguments.Flags = CLONE_VM | CLONE_VFORK | CloneClearSignalHandlers;
    arguments.ExitSignal = SIGCHLD;
    arguments.Stack = reinterpret_cast<uint64_t>(stack);
    arguments.StackSize = size;
    register ChildStart* startInChild asm("r12") = start;
    register int (*entry)(void*) asm("r13") = StartInChild;
    long result;
    asm volatile("syscall\n\t"
                 "testq %%rax, %%rax\n\t"
                 "jnz 1f\n\t"
                 "movq %%r12, %%rdi\n\t"
                 "callq *%%r13\n\t"
                 "ud2\n"
                 "1:"
                 : "=a"(result)
                 : "a"(static_cast<long>(SYS_clone3)), "D"(&arguments), "S"(sizeof arguments),
                   "r"(startInChild), "r"(entry)
                 : "rcx", "r11", "memory");
    return result;
}

// Answers false where the call fails, and from then on, so that the child is made by clone: a
// kernel older than 5.5 has no call (ENOSYS) or no flag (EINVAL), and a sandbox's system call
// filter may refuse it (EPERM) where it lets clone through.
bool ClonedClearingHandlers(ChildStart* start, unsigned char* stack, size_t size, pid_t* child) {
    static bool known = true;
    if (!known)
        return false;
    start->HandlersCleared = true;
    const long made = CloneClearingHandlers(start, stack, size);
    if (made < 0) {
        known = false;
        start->HandlersCleared = false;
        return false;
    }
    *child = static_cast<pid_t>(made);
    return true;
}
#elif !defined(__SANITIZE_THREAD__)
bool ClonedClearingHandlers(ChildStart*, unsigned char*, size_t, pid_t*) {
    return false;
}
#endif

// The child shares the installer's memory until its exec (CLONE_VM | CLONE_VFORK), so starting it
// copies nothing of the installer's and leaves none of its pages to be copied on the next write;
// the installer's thread waits meanwhile. It runs on a stack of its own, with every signal held
// off until it has made them its own.
pid_t StartChild(ChildStart* start) {
    alignas(16) static unsigned char stack[64 * 1024];
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
#ifdef __SANITIZE_THREAD__
    // ThreadSanitizer keeps each thread's state, the signal handlers too, in memory that a child
    // in the installer's memory would change with every call it makes: under it the child gets a
    // copy, as fork makes.
    (void)stack;
    const pid_t child = fork();
    if (child == 0)
        StartInChild(start);
#else
    pid_t child;
    if (!ClonedClearingHandlers(start, stack, sizeof stack, &child))
        child = clone(StartInChild, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD, start);
#endif
    const int error = errno;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = error;
    return child;
}

// Takes what a child wrote to a held output; answers false once the pipe is done.
bool Collect(int pipe, int fd) {
    char buffer[4096];
    const ssize_t n = read(pipe, buffer, sizeof buffer);
    if (n > 0) {
        HoldChildOutput(fd, buffer, static_cast<size_t>(n));
        return true;
    }
    return n < 0 && (errno == EINTR || errno == EAGAIN);
}

// Waits for the child, meanwhile taking its held output and drawing a resized screen. The
// pipes are read until the child has ended; a grandchild that keeps them open is not waited for.
// A child that stops would be waited for without end: it is killed with its group, and so it
// ends as a failed one.
void Wait(pid_t child, int pipes[3]) {
    for (;;) {
        pollfd watched[2];
        int fdOf[2];
        int count = 0;
        for (int fd = 1; fd <= 2; ++fd) {
            if (pipes[fd] >= 0) {
                watched[count] = pollfd{pipes[fd], POLLIN, 0};
                fdOf[count++] = fd;
            }
        }
        int status;
        const pid_t ended = waitpid(child, &status, WUNTRACED | (count > 0 ? WNOHANG : 0));
        if (ended == child && WIFSTOPPED(status)) {
            KillChildren();
            continue;
        }
        if (ended == child || (ended < 0 && errno != EINTR))
            break;
        if (ended < 0) {
            PresentScreen();
            continue;
        }
        if (count == 0)
            continue;
        if (poll(watched, static_cast<nfds_t>(count), 100) < 0) {
            PresentScreen();
            continue;
        }
        for (int i = 0; i < count; ++i) {
            if (watched[i].revents == 0)
                continue;
            if (!Collect(watched[i].fd, fdOf[i])) {
                close(pipes[fdOf[i]]);
                pipes[fdOf[i]] = -1;
            }
        }
    }
    for (int fd = 1; fd <= 2; ++fd) {
        if (pipes[fd] < 0)
            continue;
        fcntl(pipes[fd], F_SETFL, O_NONBLOCK);
        char buffer[4096];
        ssize_t n;
        while ((n = read(pipes[fd], buffer, sizeof buffer)) > 0)
            HoldChildOutput(fd, buffer, static_cast<size_t>(n));
        close(pipes[fd]);
    }
}

} // namespace

int RunChild(const ChildLaunch& launch) {
    FsFlushWrites(); // the child finds the files as the installer's writes left them
    FsAwaitDeletionsIfTight(launch.WorkingDirectory.c_str()); // and their room, where it counts
    std::vector<std::string> texts;
    texts.push_back(launch.Program);
    texts.insert(texts.end(), launch.Arguments.begin(), launch.Arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    int fds[3] = {launch.Input, launch.Output, launch.Error};
    int pipes[3] = {-1, -1, -1}; // our ends of the held outputs
    int opened[3] = {-1, -1, -1};
    if (fds[0] < 0)
        fds[0] = opened[0] = open("/dev/null", O_RDONLY | O_CLOEXEC);
    for (int fd = 1; fd <= 2; ++fd) {
        if (fds[fd] != ChildConsole)
            continue;
        fds[fd] = fd;
        int ends[2];
        if (OutputHeld(fd) && pipe2(ends, O_CLOEXEC) == 0) {
            pipes[fd] = ends[0];
            fds[fd] = opened[fd] = ends[1];
        }
    }
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return errno;

    ChildStart start{&launch, argv.data(), fds, report[1], false};
    const pid_t child = StartChild(&start);
    const int forkError = errno;
    close(report[1]);
    for (int fd : opened)
        if (fd >= 0)
            close(fd);
    if (child < 0) {
        close(report[0]);
        for (int fd : pipes)
            if (fd >= 0)
                close(fd);
        return forkError;
    }
    RunningGroup = child;

    int startError = 0;
    while (read(report[0], &startError, sizeof startError) < 0 && errno == EINTR) {
    }
    close(report[0]);
    const bool held[3] = {false, pipes[1] >= 0, pipes[2] >= 0};
    Wait(child, pipes);
    RunningGroup = 0;
    for (int fd = 1; fd <= 2; ++fd)
        if (held[fd])
            EndChildOutput(fd);
    return startError;
}

// The child leads a group of its own once it has made its session; until then (right after the
// fork) it is killed by its process id.
void KillChildren() {
    const pid_t group = RunningGroup;
    if (group > 0) {
        kill(-group, SIGKILL);
        kill(group, SIGKILL);
    }
}
