/* Preloaded into the installer by the stalled-write test: holds chosen write calls to one file
 * (write, pwrite, and splice into it), as a destination that stalls would, until the test lets
 * them go.
 *
 *   STALL_WRITES_NAME    the file's name, without regard to case (TEMP.EXE)
 *   STALL_WRITES_AT      the calls to hold, counted from 1 among the writes to that file ("1,4")
 *   STALL_WRITES_MARKER  for a held call n, "<bytes handed over up to the end of this call>" is
 *                        written into MARKER.n; the call goes on once MARKER.n.go exists, or
 *                        after a minute
 */
#define _GNU_SOURCE
#include <dlfcn.h>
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
    const char *wanted = getenv("STALL_WRITES_NAME");
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    if (wanted == NULL || n <= 0)
        return 0;
    path[n] = '\0';
    const char *base = strrchr(path, '/');
    return strcasecmp(base != NULL ? base + 1 : path, wanted) == 0;
}

static int held(long call) {
    const char *at = getenv("STALL_WRITES_AT");
    while (at != NULL && *at != '\0') {
        char *end;
        if (strtol(at, &end, 10) == call)
            return 1;
        at = *end == ',' ? end + 1 : NULL;
    }
    return 0;
}

static void stall(long long end_of_call) {
    const char *marker = getenv("STALL_WRITES_MARKER");
    if (marker == NULL)
        return;
    char path[4096], part[4200], go[4200];
    snprintf(path, sizeof path, "%s.%ld", marker, calls);
    snprintf(part, sizeof part, "%s.part", path);
    snprintf(go, sizeof go, "%s.go", path);
    FILE *out = fopen(part, "w");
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

static void before_write(int fd, size_t count) {
    if (!names_the_file(fd))
        return;
    ++calls;
    handed += (long long)count;
    if (held(calls))
        stall(handed);
}

ssize_t write(int fd, const void *buffer, size_t count) {
    static ssize_t (*next)(int, const void *, size_t);
    if (next == NULL)
        *(void **)&next = dlsym(RTLD_NEXT, "write"); /* as POSIX has it for function pointers */
    before_write(fd, count);
    return next(fd, buffer, count);
}

ssize_t pwrite64(int fd, const void *buffer, size_t count, off_t offset) {
    static ssize_t (*next)(int, const void *, size_t, off_t);
    if (next == NULL)
        *(void **)&next = dlsym(RTLD_NEXT, "pwrite64");
    before_write(fd, count);
    return next(fd, buffer, count, offset);
}

ssize_t pwrite(int fd, const void *buffer, size_t count, off_t offset) {
    return pwrite64(fd, buffer, count, offset);
}

ssize_t splice(int in, loff_t *in_at, int out, loff_t *out_at, size_t count, unsigned flags) {
    static ssize_t (*next)(int, loff_t *, int, loff_t *, size_t, unsigned);
    if (next == NULL)
        *(void **)&next = dlsym(RTLD_NEXT, "splice");
    before_write(out, count);
    return next(in, in_at, out, out_at, count, flags);
}
