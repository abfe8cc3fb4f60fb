// One run of a command, timed from here rather than from Python, whose own start of a child
// costs more than some of the programs measured take: the clock starts just before the spawn
// and stops when the child has been reaped. Prints one line of figures.
//
//   bench_timed [--cores LIST] [--stdout FILE] [--remove FILE] [--cwd DIR] -- COMMAND...
//
//   --cores LIST   run on these processors only (as taskset -c takes them: 0-3,8), without a
//                  taskset process of its own inside the timing
//   --stdout FILE  the command's standard output, created or emptied before the clock starts
//   --remove FILE  delete FILE after the command, timed on its own (remove=): the deletion
//                  without the start of an rm process, so the peer is never slowed by it
//
// The line: wall=SECONDS remove=SECONDS cpu=SECONDS maxrss=KB status=CODE, cpu and maxrss as
// the kernel counts them for the child and whatever it waited for.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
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

int Usage() {
    std::fprintf(stderr, "usage: bench_timed [--cores LIST] [--stdout FILE] [--remove FILE] "
                         "[--cwd DIR] -- COMMAND...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const char* output = nullptr;
    const char* removed = nullptr;
    const char* folder = nullptr;
    int at = 1;
    for (; at < argc && std::strcmp(argv[at], "--") != 0; at += 2) {
        if (at + 1 >= argc)
            return Usage();
        if (std::strcmp(argv[at], "--cores") == 0) {
            cpu_set_t set;
            if (!ParseCores(argv[at + 1], &set))
                return Usage();
            if (sched_setaffinity(0, sizeof set, &set) != 0) {
                std::perror("bench_timed: sched_setaffinity");
                return 1;
            }
        } else if (std::strcmp(argv[at], "--stdout") == 0) {
            output = argv[at + 1];
        } else if (std::strcmp(argv[at], "--remove") == 0) {
            removed = argv[at + 1];
        } else if (std::strcmp(argv[at], "--cwd") == 0) {
            folder = argv[at + 1];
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

    const double start = Now();
    pid_t child;
    const int error = posix_spawnp(&child, command[0], &actions, nullptr, command, environ);
    if (error != 0) {
        std::fprintf(stderr, "bench_timed: %s: %s\n", command[0], std::strerror(error));
        return 1;
    }
    int status;
    rusage usage;
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("bench_timed: wait4");
            return 1;
        }
    }
    const double wall = Now() - start;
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
    std::printf("wall=%.6f remove=%.6f cpu=%.6f maxrss=%ld status=%d\n", wall, removing,
                Seconds(usage.ru_utime) + Seconds(usage.ru_stime), usage.ru_maxrss, code);
    return 0;
}
