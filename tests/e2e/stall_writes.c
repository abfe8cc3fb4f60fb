/* Preloaded into the installer by the stalled-write tests: holds chosen write calls to one file
 * (write, pwrite, and splice into it), as a destination that stalls would, until the test lets
 * them go; or fails those that reach past a place in the file, as a bad sector there would.
 *
 *   STALL_WRITES_NAME    the file's name, without regard to case (TEMP.EXE)
 *   STALL_WRITES_AT      the calls to hold, counted from 1 among the writes to that file ("1,4")
 *   STALL_WRITES_MARKER  for a held call n, "<bytes handed over up to the end of this call>" is
 *                        written into MARKER.n; the call goes on once MARKER.n.go exists, or
 *                        after a minute
 *   STALL_WRITES_FAIL_PAST  a write that would store a byte at this offset or past it fails
 *                        with EIO and stores nothing
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static long calls;
static long long handed;

static int names_the_file(int fd) {
    const char* wanted = getenv("STALL_WRITES_NAME");
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    if (wanted == NULL || n <= 0)
        return 0;
    path[n] = '\0';
    const char* base = strrchr(path, '/');
    return strcasecmp(base != NULL ? base + 1 : path, wanted) == 0;
}

static int held(long call) {
    const char* at = getenv("STALL_WRITES_AT");
    while (at != NULL && *at != '\0') {
        char* end;
        if (strtol(at, &end, 10) == call)
            return 1;
        at = *end == ',' ? end + 1 : NULL;
    }
    return 0;
}

static void stall(long long end_of_call) {
    const char* marker = getenv("STALL_WRITES_MARKER");
    if (marker == NULL)
        return;
    char path[4096], part[4200], go[4200];
    snprintf(path, sizeof path, "%s.%ld", marker, calls);
    snprintf(part, sizeof part, "%s.part", path);
    snprintf(go, sizeof go, "%s.go", path);
    FILE* out = fopen(part, "w");
    if (out == NULL)
        return;
    fprintf(out, "%lld\n", end_of_call);
    fclose(out);
    rename(part, path);
    struct stat info;
    for (int i = 0; i < 6000 && stat(go, &info) != 0; ++i) {
        struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
}

/* Answers 0 when the write of `count` bytes at `at` is to go on, -1 (errno set) when it fails. */
static int before_write(int fd, long long at, size_t count) {
    if (!names_the_file(fd))
        return 0;
    const char* past = getenv("STALL_WRITES_FAIL_PAST");
    if (past != NULL && *past != '\0' && count > 0 && at + (long long)count > atoll(past)) {
        errno = EIO;
        return -1;
    }
    ++calls;
    handed += (long long)count;
    if (held(calls))
        stall(handed);
    return 0;
}

ssize_t write(int fd, const void* buffer, size_t count) {
    static ssize_t (*next)(int, const void*, size_t);
    if (next == NULL)
        *(void**)&next = dlsym(RTLD_NEXT, "write"); /* as POSIX has it for function pointers */
    if (before_write(fd, lseek(fd, 0, SEEK_CUR), count) != 0)
        return -1;
    return next(fd, buffer, count);
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t offset) {
    static ssize_t (*next)(int, const void*, size_t, off_t);
    if (next == NULL)
        *(void**)&next = dlsym(RTLD_NEXT, "pwrite64");
    if (before_write(fd, offset, count) != 0)
        return -1;
    return next(fd, buffer, count, offset);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    return pwrite64(fd, buffer, count, offset);
}

ssize_t splice(int in, loff_t* in_at, int out, loff_t* out_at, size_t count, unsigned flags) {
    static ssize_t (*next)(int, loff_t*, int, loff_t*, size_t, unsigned);
    if (next == NULL)
        *(void**)&next = dlsym(RTLD_NEXT, "splice");
    if (before_write(out, out_at != NULL ? *out_at : lseek(out, 0, SEEK_CUR), count) != 0)
        return -1;
    return next(in, in_at, out, out_at, count, flags);
}
