// The kernel's calls the Linux unpacking program makes: each answers what the kernel answers, a
// negative error number on failure. On x86-64 the program runs with no C library at all and
// makes the calls itself; elsewhere, and under the sanitizers, the C library makes them, since
// the calls' arguments differ between processors (64-bit offsets and times on 32-bit ones).
#pragma once

#include <stddef.h>
#include <stdint.h>

#if defined(__x86_64__) && !defined(UNPACKER_LIBC_CALLS)

#include <asm/errno.h>
#include <asm/ioctls.h>
#include <asm/unistd.h>
#include <linux/fcntl.h>
#include <linux/stat.h>

// Makes a system call by the x86-64 convention: the number goes in rax and the arguments in rdi,
// rsi, rdx, r10, r8 and r9. Arguments a call does not use are passed as zero.
inline long LinuxCall(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0,
                      long f = 0) {
    long result;
    // These three registers have no constraint letter of their own, so variables bound to them
    // carry the values into the asm statement.
    register long r10 asm("r10") = d;
    register long r8 asm("r8") = e;
    register long r9 asm("r9") = f;
    // The instruction itself overwrites rcx and r11. "memory" is needed because the kernel reads
    // and writes buffers whose addresses the compiler sees only as integers.
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
                 : "rcx", "r11", "memory");
    return result;
}

template <typename T>
long Arg(T* pointer) {
    return reinterpret_cast<long>(pointer);
}

inline long LinuxOpenAt(int folder, const char* path, int flags, unsigned mode = 0) {
    return LinuxCall(__NR_openat, folder, Arg(path), flags, mode);
}
inline long LinuxClose(int file) {
    return LinuxCall(__NR_close, file);
}
// Reads at a given offset and leaves the file's position alone, so no seek comes before it. It may
// answer fewer bytes than asked, and 0 at the file's end.
inline long LinuxReadAt(int file, void* buffer, size_t count, uint64_t offset) {
    return LinuxCall(__NR_pread64, file, Arg(buffer), static_cast<long>(count),
                     static_cast<long>(offset));
}
inline long LinuxWrite(int file, const void* buffer, size_t count) {
    return LinuxCall(__NR_write, file, Arg(buffer), static_cast<long>(count));
}
// Waits until the data is stored, with the metadata needed to read it back, such as a size grown
// by appending; times may be left out.
inline long LinuxDataSync(int file) {
    return LinuxCall(__NR_fdatasync, file);
}
inline long LinuxMakeFolderAt(int folder, const char* path, unsigned mode) {
    return LinuxCall(__NR_mkdirat, folder, Arg(path), mode);
}
// Both names are relative to the same folder. A file already at `to` is replaced in one step, so
// there is no moment without one.
inline long LinuxRenameAt(int folder, const char* from, const char* to) {
    return LinuxCall(__NR_renameat, folder, Arg(from), folder, Arg(to));
}
// With flags of 0 this removes files and links but refuses a directory.
inline long LinuxUnlinkAt(int folder, const char* path) {
    return LinuxCall(__NR_unlinkat, folder, Arg(path), 0);
}
inline long LinuxChangeMode(int file, unsigned mode) {
    return LinuxCall(__NR_fchmod, file, mode);
}
// Both times of an open file, in seconds since 1970.
inline long LinuxSetTimes(int file, int64_t seconds) {
    // Laid out as the kernel's pair of timespec structures: access time first, then modification
    // time.
    struct {
        int64_t Seconds, Nanoseconds;
    } times[2] = {{seconds, 0}, {seconds, 0}};
    // A null path makes the call act on the open file itself.
    return LinuxCall(__NR_utimensat, file, 0, Arg(times), 0);
}
// Only type, inode and size are requested, so callers should not rely on other maskable fields
// such as permissions or times. The device numbers need no mask bit.
inline long LinuxStatusAt(int folder, const char* path, int flags, struct statx* status) {
    return LinuxCall(__NR_statx, folder, Arg(path), flags, STATX_TYPE | STATX_INO | STATX_SIZE,
                     Arg(status));
}
// Answers the link's length and writes no ending zero; a longer link is cut to `size` without an
// error.
inline long LinuxReadLink(const char* path, char* buffer, size_t size) {
    return LinuxCall(__NR_readlinkat, AT_FDCWD, Arg(path), Arg(buffer), static_cast<long>(size));
}
// Setting the mask cannot fail and answers the previous one, so reading it takes two calls: set
// one, then put the old one back.
inline unsigned LinuxSetMask(unsigned mask) {
    return static_cast<unsigned>(LinuxCall(__NR_umask, mask));
}
inline bool LinuxIsTerminal(int file) {
    char state[64]; // a struct termios, which only has to be there
    // The request succeeds only on a terminal; a file or pipe answers an error.
    return LinuxCall(__NR_ioctl, file, TCGETS, Arg(state)) == 0;
}
inline long LinuxRandom(void* buffer, size_t count) {
    return LinuxCall(__NR_getrandom, Arg(buffer), static_cast<long>(count), 0);
}
inline long LinuxProcessId() {
    return LinuxCall(__NR_getpid);
}
// The next entries of an open folder, as struct linux_dirent64 records.
inline long LinuxReadFolder(int folder, void* buffer, size_t size) {
    // Answers the bytes filled with whole records, or 0 at the end; each call goes on where the
    // last one stopped.
    return LinuxCall(__NR_getdents64, folder, Arg(buffer), static_cast<long>(size));
}

#else

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

// The C library answers -1 and leaves the reason in errno. Turning that into the negative error
// number lets callers test for -EEXIST or -EINTR in both builds: a missing file gives -2, not -1.
inline long LinuxResult(long result) {
    return result < 0 ? -errno : result;
}

inline long LinuxOpenAt(int folder, const char* path, int flags, unsigned mode = 0) {
    return LinuxResult(openat(folder, path, flags, mode));
}
inline long LinuxClose(int file) {
    return LinuxResult(close(file));
}
inline long LinuxReadAt(int file, void* buffer, size_t count, uint64_t offset) {
    return LinuxResult(pread(file, buffer, count, static_cast<off_t>(offset)));
}
inline long LinuxWrite(int file, const void* buffer, size_t count) {
    return LinuxResult(write(file, buffer, count));
}
inline long LinuxDataSync(int file) {
    return LinuxResult(fdatasync(file));
}
inline long LinuxMakeFolderAt(int folder, const char* path, unsigned mode) {
    return LinuxResult(mkdirat(folder, path, mode));
}
inline long LinuxRenameAt(int folder, const char* from, const char* to) {
    return LinuxResult(renameat(folder, from, folder, to));
}
inline long LinuxUnlinkAt(int folder, const char* path) {
    return LinuxResult(unlinkat(folder, path, 0));
}
inline long LinuxChangeMode(int file, unsigned mode) {
    return LinuxResult(fchmod(file, mode));
}
inline long LinuxSetTimes(int file, int64_t seconds) {
    const struct timespec times[2] = {{static_cast<time_t>(seconds), 0},
                                      {static_cast<time_t>(seconds), 0}};
    return LinuxResult(futimens(file, times));
}
inline long LinuxStatusAt(int folder, const char* path, int flags, struct statx* status) {
    return LinuxResult(statx(folder, path, flags, STATX_TYPE | STATX_INO | STATX_SIZE, status));
}
inline long LinuxReadLink(const char* path, char* buffer, size_t size) {
    return LinuxResult(readlink(path, buffer, size));
}
// Bypasses LinuxResult, since the answer is a mask and not a status.
inline unsigned LinuxSetMask(unsigned mask) {
    return static_cast<unsigned>(umask(static_cast<mode_t>(mask)));
}
inline bool LinuxIsTerminal(int file) {
    return isatty(file) != 0;
}
inline long LinuxRandom(void* buffer, size_t count) {
    return LinuxResult(getrandom(buffer, count, 0));
}
inline long LinuxProcessId() {
    return getpid();
}
inline long LinuxReadFolder(int folder, void* buffer, size_t size) {
    return LinuxResult(getdents64(folder, buffer, size));
}

#endif
