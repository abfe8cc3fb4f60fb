// Write-behind: the DOS writes of an output file are gathered into a megabyte in memory and go to
// the file a megabyte at a time, on megabyte boundaries. The installer writes 64,000 bytes at a
// time, which the host's page cache takes slowly (each write ends inside a page, and the file
// system reserves space page by page); the same bytes a megabyte at a time cost a quarter less
// (docs/performance.md).
//
// A full disk must still fail at the DOS write that meets it, with the bytes that fit stored, as
// the plain writes did. So no byte is accepted into memory before the disk has given room for it:
// each stretch of the file is reserved with fallocate(FALLOC_FL_KEEP_SIZE) first, and where that
// fails (a disk too full for the stretch, a file system without it, the file-size limit) the
// file's gathered bytes are written out and every later write goes straight through, as before.
// The reservation past the end of the file, a refused one's part included, is given back when
// the file is closed and when the process ends.
//
// What is gathered is written out before anything else touches the file (a read, a seek, its
// time, a close), before a child program starts, and on every way out of the process, which a
// signal handler may take in the middle of a write (always on the main thread). The state it
// reads (where the held bytes go and how many there are) is one word, so that it never sees half
// of a change.
#include "platform/common/FileSystemInternals.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint32_t GatherBytes = 1u << 20;
constexpr int64_t Stretch = 1 << 20;
constexpr int LengthBits = 24; // room for GatherBytes

// One buffer per handle, taken at its first gathered write and kept: a mapping that is never
// unmapped can always be read by a signal handler, and its pages go back to the system when the
// file is closed.
uint8_t* Buffers[HandleCount];

uint8_t*& BufferOf(const OpenFile& file) {
    return Buffers[&file - Handles];
}

uint64_t Pack(int64_t start, uint32_t length) {
    return (static_cast<uint64_t>(start) << LengthBits) | length;
}

int64_t HeldStart(uint64_t held) {
    return static_cast<int64_t>(held >> LengthBits);
}

uint32_t HeldLength(uint64_t held) {
    return static_cast<uint32_t>(held & ((1u << LengthBits) - 1));
}

uint64_t Held(const GatheredWrites& w) {
    return __atomic_load_n(&w.Held, __ATOMIC_SEQ_CST);
}

void Publish(GatheredWrites& w, int64_t start, uint32_t length) {
    __atomic_store_n(&w.Held, Pack(start, length), __ATOMIC_SEQ_CST);
}

// pwrite keeps the descriptor's offset as it is, so a write-out interrupted by a signal whose
// handler writes the same bytes again stores them once, where they belong.
bool WriteAt(int fd, const uint8_t* bytes, uint32_t count, int64_t at) {
    uint32_t done = 0;
    while (done < count) {
        const ssize_t n = pwrite(fd, bytes + done, count - done, at + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += static_cast<uint32_t>(n);
    }
    return true;
}

// Writes the held bytes to the file; the buffer is then empty at the position after them.
bool Drain(OpenFile& file) {
    GatheredWrites& w = file.Writes;
    if (w.Piped)
        return DrainPipe(file);
    const uint64_t held = Held(w);
    const uint32_t length = HeldLength(held);
    if (length == 0)
        return true;
    if (!WriteAt(file.Fd, BufferOf(file), length, HeldStart(held)))
        return false;
    Publish(w, HeldStart(held) + length, 0);
    return true;
}

bool TakeBuffer(const OpenFile& file) {
    uint8_t*& buffer = BufferOf(file);
    if (buffer != nullptr)
        return true;
    void* mapped =
        mmap(nullptr, GatherBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return false;
    buffer = static_cast<uint8_t*>(mapped);
    return true;
}

} // namespace

int64_t HeldEnd(const GatheredWrites& w) {
    const uint64_t held = Held(w);
    return HeldStart(held) + HeldLength(held);
}

void PublishHeldEnd(GatheredWrites& w, int64_t end) {
    Publish(w, end, 0);
}

// Reserves the file's bytes up to `to`, a stretch at a time, continuing the stretch reserved so
// far where `from` lies in it.
bool Reserve(GatheredWrites& w, int fd, int64_t from, int64_t to) {
    if (from < w.ReservedFrom || from > w.ReservedTo)
        w.ReservedFrom = w.ReservedTo = from;
    if (to <= w.ReservedTo)
        return true;
    if (w.SizeLimit >= 0 && to > w.SizeLimit)
        return false; // the write is to meet the limit where it would have met it
    int64_t end = (to + Stretch - 1) / Stretch * Stretch;
    if (w.SizeLimit >= 0 && end > w.SizeLimit)
        end = w.SizeLimit;
    // A reservation that the disk cannot give whole is refused, but ext4 keeps the blocks it took
    // before it ran out: they count as reserved, to be given back with the rest.
    if (end > w.ReservedEnd)
        w.ReservedEnd = end;
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, w.ReservedTo, end - w.ReservedTo) != 0)
        return false;
    w.ReservedTo = end;
    return true;
}

bool HoldFromDescriptor(OpenFile& file, int64_t start, int fd, uint32_t length) {
    if (length > GatherBytes || !TakeBuffer(file))
        return false;
    uint8_t* buffer = BufferOf(file);
    uint32_t taken = 0;
    while (taken < length) {
        const ssize_t n = read(fd, buffer + taken, length - taken);
        if (n > 0)
            taken += static_cast<uint32_t>(n);
        else if (n == 0 || errno != EINTR)
            return false;
    }
    Publish(file.Writes, start, length);
    return true;
}

bool BeginGathering(OpenFile& file, bool withBuffer) {
    GatheredWrites& w = file.Writes;
    if (withBuffer && !TakeBuffer(file)) {
        w.Straight = true;
        return false;
    }
    if (w.Gathering)
        return true;
    const off_t here = lseek(file.Fd, 0, SEEK_CUR);
    if (here < 0) {
        w.Straight = true;
        return false;
    }
    if (w.SizeLimit == -1) {
        rlimit limit;
        w.SizeLimit = getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                          ? static_cast<int64_t>(limit.rlim_cur)
                          : -2;
    }
    Publish(w, here, 0);
    return true;
}

uint32_t GatherWrite(OpenFile& file, const void* bytes, uint32_t count, bool* failed) {
    *failed = false;
    GatheredWrites& w = file.Writes;
    if (w.Straight || count == 0)
        return 0;
    if (w.Piped && !Drain(file)) { // the bytes held in the pipe go first
        *failed = true;
        return 0;
    }
    if (!BeginGathering(file, true))
        return 0;
    const uint64_t held = Held(w);
    const int64_t at = HeldStart(held) + HeldLength(held);
    if (!Reserve(w, file.Fd, at, at + count)) {
        w.Straight = true;
        return 0;
    }
    w.Gathering = true;
    const uint8_t* from = static_cast<const uint8_t*>(bytes);
    uint8_t* buffer = BufferOf(file);
    uint32_t taken = 0;
    while (taken < count) {
        const uint64_t now = Held(w);
        uint32_t length = HeldLength(now);
        if (length == GatherBytes) {
            if (!Drain(file)) {
                *failed = true;
                return taken;
            }
            continue;
        }
        const uint32_t room = GatherBytes - length;
        const uint32_t take = count - taken < room ? count - taken : room;
        std::memcpy(buffer + length, from + taken, take);
        length += take;
        Publish(w, HeldStart(now), length);
        taken += take;
    }
    return taken;
}

bool SettleWrites(OpenFile& file) {
    GatheredWrites& w = file.Writes;
    if (!w.Gathering)
        return true;
    if (!Drain(file))
        return false;
    if (lseek(file.Fd, HeldStart(Held(w)), SEEK_SET) < 0)
        return false;
    w.Gathering = false;
    return true;
}

void SettleAllWrites() {
    for (OpenFile& file : Handles)
        if (file.InUse && file.Fd >= 0)
            SettleWrites(file);
}

// ftruncate to its own size gives back what lies past the end of the file, on ext4 and tmpfs
// alike (a hole punched past the end frees nothing on ext4); it also sets the file's time, which
// is put back as it was.
void GiveBackReservation(int fd, const GatheredWrites& w) {
    struct stat info;
    if (w.ReservedEnd == 0 || fstat(fd, &info) != 0 || w.ReservedEnd <= info.st_size)
        return;
    if (ftruncate(fd, info.st_size) != 0)
        return;
    const timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
    futimens(fd, times);
}

void EndWrites(OpenFile& file) {
    GatheredWrites& w = file.Writes;
    if (w.Piped)
        DropPipedBytes(file);
    GiveBackReservation(file.Fd, w);
    Publish(w, 0, 0);
    if (BufferOf(file) != nullptr)
        madvise(BufferOf(file), GatherBytes, MADV_DONTNEED);
    w = GatheredWrites{};
}

void FsFlushWrites() {
    SettleAllWrites();
    FillInBlock(); // the child may change the file a far block was read from
}

void FsDropUnwrittenWrites() {
    for (OpenFile& file : Handles) {
        if (!file.InUse || file.Fd < 0)
            continue;
        if (file.Writes.Piped)
            DropPipedBytes(file);
        Publish(file.Writes, HeldStart(Held(file.Writes)), 0);
        file.Writes.Gathering = false;
    }
}

void FsFlushWritesForExit() {
    WritePipeForExit();
    for (const OpenFile& file : Handles) {
        if (!file.InUse || file.Fd < 0)
            continue;
        const uint64_t held = Held(file.Writes);
        if (HeldLength(held) > 0)
            WriteAt(file.Fd, BufferOf(file), HeldLength(held), HeldStart(held));
        GiveBackReservation(file.Fd, file.Writes);
    }
}
