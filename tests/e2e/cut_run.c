/* Preloaded into the installer and the unpacking programs it starts (a build of them over the C
 * library): counts the calls that change a file or folder, across the processes of one run, and
 * before the one asked for kills them all with SIGKILL, as a machine that stops there would.
 *
 *   CUT_RUN_COUNTER  a file that holds the count so far (made by the test, empty to begin)
 *   CUT_RUN_AT       the call (from 1) before which the run is killed; 0 or unset: counts only
 *   CUT_RUN_LOG      where each call is named, one line each, "n call path"
 *
 * The calls counted: opening a file to create it or with write access, a write, pwrite or
 * splice into a regular file, fsync and fdatasync, rename, unlink, mkdir and rmdir. The first
 * process records its id in CUT_RUN_ROOT for the others, which the installer starts with its
 * own environment.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

static pid_t root;

__attribute__((constructor)) static void start(void) {
    const char* known = getenv("CUT_RUN_ROOT");
    if (known != NULL) {
        root = (pid_t)atol(known);
        return;
    }
    root = getpid();
    char text[32];
    snprintf(text, sizeof text, "%ld", (long)root);
    setenv("CUT_RUN_ROOT", text, 1);
}

static int regular(int fd) {
    struct stat info;
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

/* The count after this call, kept in the counter file under a lock (the raw system calls, so that
 * nothing here is counted itself). */
static long next_count(void) {
    const char* path = getenv("CUT_RUN_COUNTER");
    if (path == NULL)
        return 0;
    int fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return 0;
    flock(fd, LOCK_EX);
    char text[32] = {0};
    ssize_t got = pread(fd, text, sizeof text - 1, 0);
    long count = (got > 0 ? atol(text) : 0) + 1;
    int length = snprintf(text, sizeof text, "%ld\n", count);
    syscall(SYS_pwrite64, fd, text, (size_t)length, (off_t)0);
    flock(fd, LOCK_UN);
    syscall(SYS_close, fd);
    return count;
}

static void point(const char* call, const char* path) {
    long count = next_count();
    const char* log = getenv("CUT_RUN_LOG");
    if (log != NULL) {
        int fd = (int)syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                              0644);
        if (fd >= 0) {
            char line[600];
            int length =
                snprintf(line, sizeof line, "%ld %s %s\n", count, call, path != NULL ? path : "");
            syscall(SYS_write, fd, line, (size_t)length);
            syscall(SYS_close, fd);
        }
    }
    const char* at = getenv("CUT_RUN_AT");
    if (at == NULL || atol(at) == 0 || count != atol(at))
        return;
    if (root != getpid())
        kill(root, SIGKILL);
    kill(getpid(), SIGKILL);
    for (;;)
        pause();
}

static char* fd_path(int fd, char* buffer, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, buffer, size - 1);
    buffer[n > 0 ? n : 0] = '\0';
    return buffer;
}

/* The C library's own `name`, once: the pointer as POSIX has it for functions. */
#define NEXT(name)                                                                                 \
    static __typeof__(&name) next;                                                                 \
    if (next == NULL)                                                                              \
    *(void**)&next = dlsym(RTLD_NEXT, #name)

static int changes(int flags) {
    return (flags & (O_CREAT | O_TRUNC)) != 0 || (flags & O_ACCMODE) != O_RDONLY;
}

static void before_open(const char* call, const char* path, int flags) {
    if (changes(flags) && strncmp(path, "/dev/", 5) != 0)
        point(call, path);
}

/* The mode that comes after the flags of an open that creates. */
#define OPEN_MODE(flags)                                                                           \
    va_list list;                                                                                  \
    va_start(list, flags);                                                                         \
    mode_t mode = ((flags)&O_CREAT) ? (mode_t)va_arg(list, int) : 0;                               \
    va_end(list)

int open(const char* path, int flags, ...) {
    OPEN_MODE(flags);
    before_open("open", path, flags);
    NEXT(open);
    return next(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    OPEN_MODE(flags);
    before_open("open", path, flags);
    NEXT(open64);
    return next(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
    OPEN_MODE(flags);
    before_open("openat", path, flags);
    NEXT(openat);
    return next(folder, path, flags, mode);
}

ssize_t write(int fd, const void* bytes, size_t count) {
    if (fd > 2 && regular(fd)) {
        char path[512];
        point("write", fd_path(fd, path, sizeof path));
    }
    NEXT(write);
    return next(fd, bytes, count);
}

ssize_t pwrite(int fd, const void* bytes, size_t count, off_t at) {
    if (regular(fd)) {
        char path[512];
        point("pwrite", fd_path(fd, path, sizeof path));
    }
    NEXT(pwrite);
    return next(fd, bytes, count, at);
}

ssize_t pwrite64(int fd, const void* bytes, size_t count, off_t at) {
    if (regular(fd)) {
        char path[512];
        point("pwrite", fd_path(fd, path, sizeof path));
    }
    NEXT(pwrite64);
    return next(fd, bytes, count, at);
}

ssize_t splice(int in, loff_t* in_at, int out, loff_t* out_at, size_t count, unsigned flags) {
    if (regular(out)) {
        char path[512];
        point("splice", fd_path(out, path, sizeof path));
    }
    NEXT(splice);
    return next(in, in_at, out, out_at, count, flags);
}

int fsync(int fd) {
    char path[512];
    point("fsync", fd_path(fd, path, sizeof path));
    NEXT(fsync);
    return next(fd);
}

int fdatasync(int fd) {
    char path[512];
    point("fdatasync", fd_path(fd, path, sizeof path));
    NEXT(fdatasync);
    return next(fd);
}

int rename(const char* from, const char* to) {
    point("rename", from);
    NEXT(rename);
    return next(from, to);
}

int renameat(int from_folder, const char* from, int to_folder, const char* to) {
    point("renameat", from);
    NEXT(renameat);
    return next(from_folder, from, to_folder, to);
}

int unlink(const char* path) {
    point("unlink", path);
    NEXT(unlink);
    return next(path);
}

int unlinkat(int folder, const char* path, int flags) {
    point("unlinkat", path);
    NEXT(unlinkat);
    return next(folder, path, flags);
}

int mkdir(const char* path, mode_t mode) {
    point("mkdir", path);
    NEXT(mkdir);
    return next(path, mode);
}

int mkdirat(int folder, const char* path, mode_t mode) {
    point("mkdirat", path);
    NEXT(mkdirat);
    return next(folder, path, mode);
}

int rmdir(const char* path) {
    point("rmdir", path);
    NEXT(rmdir);
    return next(path);
}
