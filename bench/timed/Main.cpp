// One run of a command, timed from here rather than from Python, whose own start of a child
// costs more than some of the programs measured take: the clock starts just before the spawn
// and stops when the child has been reaped. Prints one line of figures.
//
//   bench_timed [--cores LIST] [--stdout FILE] [--remove FILE] [--cwd DIR] [--peak]
//               -- COMMAND...
//
//   --cores LIST   run on these processors only (as taskset -c takes them: 0-3,8), without a
//                  taskset process of its own inside the timing
//   --stdout FILE  the command's standard output, created or emptied before the clock starts
//   --remove FILE  delete FILE after the command, timed on its own (remove=): the deletion
//                  without the start of an rm process, so the peer is never slowed by it
//   --peak         instead of timing it, follow the command with ptrace from before its exec
//                  and read its peak resident memory as it exits (peak=KB); the kernel's own
//                  figure for a child would also hold the pages it shared with this program
//                  before the exec; and the bytes it passed to write calls, its standard
//                  output's among them (written=BYTES): what it wrote to its working files
//
// The line: wall=SECONDS remove=SECONDS cpu=SECONDS status=CODE [peak=KB written=BYTES], cpu as
// the kernel counts it for the child and whatever it waited for.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

// "0-3,8" into the set; false on anything else.
bool ParseCores(const char* text, cpu_set_t* set) {
    CPU_ZERO(set);
    while (*text != '\0') {
        char* end;
        const long first = std::strtol(text, &end, 10);
        long last = first;
        if (end == text || first < 0)
            return false;
        if (*end == '-') {
            text = end + 1;
            last = std::strtol(text, &end, 10);
            if (end == text || last < first)
                return false;
        }
        if (last >= CPU_SETSIZE)
            return false;
        for (long cpu = first; cpu <= last; ++cpu)
            CPU_SET(static_cast<int>(cpu), set);
        if (*end == ',')
            ++end;
        else if (*end != '\0')
            return false;
        text = end;
    }
    return CPU_COUNT(set) > 0;
}

// A figure of the file /proc/<pid>/<file>, on its line "<key> <value>", or -1.
long long ProcFigure(pid_t pid, const char* file, const char* key) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/%s", static_cast<int>(pid), file);
    FILE* in = std::fopen(path, "r");
    if (in == nullptr)
        return -1;
    char line[256];
    long long value = -1;
    const size_t length = std::strlen(key);
    while (std::fgets(line, sizeof line, in) != nullptr)
        if (std::strncmp(line, key, length) == 0 && std::sscanf(line + length, "%lld", &value) == 1)
            break;
    std::fclose(in);
    return value;
}

// Starts the command stopped under ptrace, so that nothing of it runs untraced, and reaps it;
// its peak is read at the exit stop, while its memory is still there.
pid_t RunTraced(char** command, int out, int* status, rusage* usage, long long* peak,
                long long* written) {
    const pid_t child = fork();
    if (child == 0) {
        if (out >= 0)
            dup2(out, 1);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        raise(SIGSTOP);
        execvp(command[0], command);
        _exit(127);
    }
    if (child < 0)
        return -1;
    bool started = false;
    for (;;) {
        if (wait4(child, status, 0, usage) < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (!WIFSTOPPED(*status))
            return child;
        const int event = *status >> 16;
        int passed = 0;
        if (!started) {
            started = true;
            ptrace(PTRACE_SETOPTIONS, child, nullptr,
                   reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC |
                                           PTRACE_O_EXITKILL));
        } else if (event == PTRACE_EVENT_EXIT) {
            *peak = ProcFigure(child, "status", "VmHWM:");
            *written = ProcFigure(child, "io", "wchar:");
        } else if (event == 0) {
            passed = WSTOPSIG(*status); // a signal on its way: deliver it
        }
        ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(static_cast<long>(passed)));
    }
}

int Usage() {
    std::fprintf(stderr, "usage: bench_timed [--cores LIST] [--stdout FILE] [--remove FILE] "
                         "[--cwd DIR] [--peak] -- COMMAND...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const char* output = nullptr;
    const char* removed = nullptr;
    const char* folder = nullptr;
    bool traced = false;
    int at = 1;
    while (at < argc && std::strcmp(argv[at], "--") != 0) {
        const char* option = argv[at++];
        if (std::strcmp(option, "--peak") == 0) {
            traced = true;
            continue;
        }
        if (at >= argc)
            return Usage();
        const char* value = argv[at++];
        if (std::strcmp(option, "--cores") == 0) {
            cpu_set_t set;
            if (!ParseCores(value, &set))
                return Usage();
            if (sched_setaffinity(0, sizeof set, &set) != 0) {
                std::perror("bench_timed: sched_setaffinity");
                return 1;
            }
        } else if (std::strcmp(option, "--stdout") == 0) {
            output = value;
        } else if (std::strcmp(option, "--remove") == 0) {
            removed = value;
        } else if (std::strcmp(option, "--cwd") == 0) {
            folder = value;
        } else {
            return Usage();
        }
    }
    if (at + 1 >= argc)
        return Usage();
    char** command = argv + at + 1;
    if (folder != nullptr && chdir(folder) != 0) {
        std::perror(folder);
        return 1;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int out = -1;
    if (output != nullptr) {
        out = open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (out < 0) {
            std::perror(output);
            return 1;
        }
        posix_spawn_file_actions_adddup2(&actions, out, 1);
    }

    int status;
    rusage usage;
    long long peak = -1, written = -1;
    const double start = Now();
    if (traced) {
        if (RunTraced(command, out, &status, &usage, &peak, &written) < 0) {
            std::perror("bench_timed: traced run");
            return 1;
        }
    } else {
        pid_t child;
        const int error = posix_spawnp(&child, command[0], &actions, nullptr, command, environ);
        if (error != 0) {
            std::fprintf(stderr, "bench_timed: %s: %s\n", command[0], std::strerror(error));
            return 1;
        }
        while (wait4(child, &status, 0, &usage) < 0) {
            if (errno != EINTR) {
                std::perror("bench_timed: wait4");
                return 1;
            }
        }
    }
    const double wall = Now() - start;
    posix_spawn_file_actions_destroy(&actions);
    if (out >= 0)
        close(out);

    double removing = 0;
    if (removed != nullptr) {
        const double before = Now();
        if (unlink(removed) != 0) {
            std::perror(removed);
            return 1;
        }
        removing = Now() - before;
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("wall=%.6f remove=%.6f cpu=%.6f status=%d", wall, removing,
                Seconds(usage.ru_utime) + Seconds(usage.ru_stime), code);
    if (traced)
        std::printf(" peak=%lld written=%lld", peak, written);
    std::printf("\n");
    return 0;
}
