// Piped copies: a far block read from a file and then written to another keeps its bytes out of
// this process's memory. The read splices them from the first file's page cache into a pipe, the
// write takes them as held bytes of the second file (the write-behind's, WriteBehind.cpp), and
// the pipe gives them to that file a stretch at a time. The kernel copies each byte once, as it
// does for a copy inside the kernel; through memory the installer's copy made three copies of
// each: into the copy buffer, into the gathering buffer and into the page cache.
//
// The far block's memory does not hold the bytes meanwhile. It is filled in from the file they
// were read from (pread) before anything could tell: a far access to the block, a read or seek of
// that file, a write that changes it, a child program. The record keeps where in the file they
// lie: the file's position is past them, and further past when the pipe had room for part of the
// read only and the plain read took the rest. A file closed meanwhile leaves the record a
// descriptor of its own, and a block freed is never filled in: a member's last piece, its
// volume's close and the block's release cost no read of what the block held.
//
// Only the host's far reads and writes come here (the simulated machine reads into memory). A
// file system that refuses splice, a pipe that cannot be made large enough, a read of a file
// opened for writing, and anything out of the ordinary take the plain way through memory.
//
// The pipe holds, in this order, the held bytes of one file (the owner's), then bytes nobody
// takes (loose: a far block filled in before it was written), then the far block's bytes. The
// way out writes the owner's held bytes; a signal handler that takes it in the middle of a write
// finds the state whole, since splice moves the owner's start on as it writes.
#include "platform/common/FileSystemInternals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int PipeBytes = 1 << 20;          // what the pipe is made to hold at least
constexpr int64_t PipeStretch = 512 << 10;  // the held bytes go out on these boundaries
constexpr size_t PipedReadLeast = 16 << 10; // smaller reads are not worth a pipe's pages

struct CopyPipe {
    int Read = -1, Write = -1; // -1 before the first piped read
    bool Unusable = false;     // it could not be had or made large enough
    int Owner = -1;            // the handle whose held bytes are at the front
    loff_t Start = 0;          // where they go: splice moves it on as it writes them
    loff_t End = 0;            // where they end
    size_t Loose = 0;          // bytes after them that no file takes
    int Null = -1;             // /dev/null, where loose bytes go
};
CopyPipe Pipe;

// Far block bytes that are not in its memory.
struct FarRecord {
    uint8_t* Memory = nullptr; // null: none
    size_t Count = 0;
    int Source = -1;  // the handle they were read from; -1 once it is closed
    int Fd = -1;      // where they are read from: the handle's, or once it is closed, its own
    dev_t Device = 0; // the host file
    ino_t Inode = 0;
    off_t At = 0;        // where in its file
    bool InPipe = false; // they are the last Count bytes of the pipe; else they went on to a file
};
// The latest piped read's, and what an earlier one left in the block past the end of a later,
// shorter read (a member's last piece): never in the pipe. Neither is filled in unless it is
// looked at, so that a block freed after a member's last piece costs no read of what it held.
FarRecord Far, Rest;

int IndexOf(const OpenFile& file) {
    return static_cast<int>(&file - Handles);
}

int64_t Load(const loff_t& at) {
    return __atomic_load_n(&at, __ATOMIC_SEQ_CST);
}

void Store(loff_t& at, int64_t value) {
    __atomic_store_n(&at, value, __ATOMIC_SEQ_CST);
}

bool PipeReady() {
    if (Pipe.Read >= 0)
        return true;
    if (Pipe.Unusable)
        return false;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        Pipe.Unusable = true;
        return false;
    }
    if (fcntl(ends[1], F_SETPIPE_SZ, PipeBytes) < PipeBytes) {
        close(ends[0]);
        close(ends[1]);
        Pipe.Unusable = true;
        return false;
    }
    Pipe.Read = ends[0];
    Pipe.Write = ends[1];
    return true;
}

// Moves up to `count` bytes from the front of the pipe to the file at Pipe.Start. Answers the
// count moved, or -1 with errno.
ssize_t SpliceOut(int fd, size_t count) {
    for (;;) {
        const ssize_t n = splice(Pipe.Read, nullptr, fd, &Pipe.Start, count, 0);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

// A file system that takes no splice: the held bytes go from the pipe into the file's buffer,
// and the file gathers in memory from now on. Signals wait meanwhile, since for a moment the bytes
// are in neither place.
bool HeldBytesIntoBuffer(OpenFile& file) {
    file.NoPipe = true;
    const int64_t start = Load(Pipe.Start);
    const auto length = static_cast<uint32_t>(Load(Pipe.End) - start);
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    const bool moved = HoldFromDescriptor(file, start, Pipe.Read, length);
    if (moved) {
        file.Writes.Piped = false;
        Pipe.Owner = -1;
        Store(Pipe.Start, start + length);
    } else {
        Pipe.Unusable = true; // the bytes stay held in the pipe, and nothing more is piped
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return moved;
}

// Writes `count` of the owner's held bytes out; false when the file does not take them.
bool WriteOut(OpenFile& file, int64_t count) {
    while (count > 0) {
        const ssize_t n = SpliceOut(file.Fd, static_cast<size_t>(count));
        if (n > 0) {
            count -= n;
            continue;
        }
        const bool moved = n < 0 && errno == EINVAL && HeldBytesIntoBuffer(file);
        return moved && SettleWrites(file);
    }
    return true;
}

// The pipe's loose bytes are dropped; the owner's held bytes, ahead of them, go out first.
bool DropLoose() {
    if (Pipe.Loose == 0)
        return true;
    if (Pipe.Owner >= 0 && !SettleWrites(Handles[Pipe.Owner]))
        return false;
    if (Pipe.Null < 0)
        Pipe.Null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    while (Pipe.Loose > 0) {
        const ssize_t n =
            Pipe.Null < 0 ? -1 : splice(Pipe.Read, nullptr, Pipe.Null, nullptr, Pipe.Loose, 0);
        if (n > 0) {
            Pipe.Loose -= static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            Pipe.Unusable = true; // what is in it is no longer known
            break;
        }
    }
    return Pipe.Loose == 0;
}

int64_t NextBoundary(int64_t at) {
    return (at / PipeStretch + 1) * PipeStretch;
}

void Drop(FarRecord& record) {
    if (record.InPipe)
        Pipe.Loose += record.Count;
    if (record.Source < 0 && record.Fd >= 0)
        close(record.Fd);
    record = FarRecord{};
}

bool Overlaps(const FarRecord& record, const uint8_t* memory, size_t count) {
    return record.Memory != nullptr && memory < record.Memory + record.Count &&
           record.Memory < memory + count;
}

bool Overlaps(const uint8_t* memory, size_t count) {
    return Overlaps(Far, memory, count) || Overlaps(Rest, memory, count);
}

void FillIn(FarRecord& record) {
    size_t done = 0;
    while (record.Memory != nullptr && done < record.Count) {
        const ssize_t n = pread(record.Fd, record.Memory + done, record.Count - done,
                                record.At + static_cast<off_t>(done));
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    Drop(record);
}

// The handle the record's bytes were read from is closing: the record keeps a descriptor of
// the file, which a far look at the block may still read them from.
void Detach(FarRecord& record) {
    const int own = fcntl(record.Fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        FillIn(record);
        return;
    }
    record.Fd = own;
    record.Source = -1;
}

// The held bytes in the pipe may be pages of `source`: they go out before it closes, since the
// pages of a file nobody holds open may be dropped from the page cache (and then from the pipe).
bool HeldBytesMayBeOf(const OpenFile& source) {
    return source.PipedFrom && Pipe.Owner >= 0;
}

} // namespace

void FillInBlock() {
    FillIn(Far);
    FillIn(Rest);
}

// Whether the file holds bytes up to `end`. The size looked at last is good until a change of
// ours to the file (BeforeFileChanges); a volume is only read, so it is looked at once.
bool HoldsBytesTo(OpenFile& file, off_t end) {
    if (file.KnownSize >= end)
        return true;
    struct stat info;
    if (fstat(file.Fd, &info) != 0)
        return false;
    file.KnownSize = info.st_size;
    return info.st_size >= end;
}

void BeforeBlockIsRead(OpenFile& file, off_t at, const uint8_t* memory, size_t count) {
    if (!Overlaps(memory, count))
        return;
    // A read that ends short (at the end of the file) leaves the rest of the block as it was.
    const bool fillsAll = at >= 0 && HoldsBytesTo(file, at + static_cast<off_t>(count));
    for (FarRecord* record : {&Far, &Rest}) {
        if (!Overlaps(*record, memory, count))
            continue;
        if (fillsAll && record->Memory >= memory &&
            record->Memory + record->Count <= memory + count) {
            Drop(*record); // the read replaces all of it
            continue;
        }
        // The read replaces its head only: its tail is what the block keeps there.
        const bool head =
            memory <= record->Memory && memory + count < record->Memory + record->Count;
        if (fillsAll && head && !record->InPipe && (record == &Rest || Rest.Memory == nullptr)) {
            const size_t cut = static_cast<size_t>(memory + count - record->Memory);
            record->Memory += cut;
            record->Count -= cut;
            record->At += static_cast<off_t>(cut);
            if (record == &Far) {
                Rest = Far;
                Far = FarRecord{};
            }
            continue;
        }
        FillInBlock();
        return;
    }
}

void BeforeSourceMoves(const OpenFile& file) {
    if (Far.Memory != nullptr && Far.Source == IndexOf(file))
        FillInBlock();
}

void BeforeSourceCloses(OpenFile& file) {
    for (FarRecord* record : {&Far, &Rest})
        if (record->Memory != nullptr && record->Source == IndexOf(file))
            Detach(*record);
    if (HeldBytesMayBeOf(file))
        SettleWrites(Handles[Pipe.Owner]);
}

void BeforeFileChanges(dev_t device, ino_t inode) {
    for (OpenFile& file : Handles)
        if (file.InUse && file.HostDevice == device && file.HostInode == inode)
            file.KnownSize = -1;
    for (const FarRecord* record : {&Far, &Rest})
        if (record->Memory != nullptr && record->Device == device && record->Inode == inode)
            FillInBlock();
    for (const OpenFile& file : Handles) {
        if (!file.InUse || !file.PipedFrom || file.HostDevice != device || file.HostInode != inode)
            continue;
        FillInBlock();
        if (Pipe.Owner >= 0)
            SettleWrites(Handles[Pipe.Owner]);
        return;
    }
}

void ReadIntoPipe(OpenFile& file, uint8_t* memory, size_t count, size_t* total) {
    // Nothing below moves the file's position: filling a block in reads with pread.
    const off_t at = file.Position >= 0 ? file.Position : lseek(file.Fd, 0, SEEK_CUR);
    BeforeBlockIsRead(file, at, memory + *total, count - *total);
    BeforeSourceMoves(file);
    if (at < 0 || file.NoPipe || file.Mode != OpenRead || count - *total < PipedReadLeast ||
        !PipeReady())
        return;
    if (Far.Memory != nullptr) // another block's bytes: only one record is kept
        FillInBlock();
    if (!DropLoose())
        return;
    size_t taken = 0;
    for (;;) {
        const ssize_t n = splice(file.Fd, nullptr, Pipe.Write, nullptr, count - *total - taken,
                                 SPLICE_F_NONBLOCK);
        if (n > 0) {
            taken += static_cast<size_t>(n);
            if (*total + taken == count)
                break;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EINVAL && taken == 0)
            file.NoPipe = true;
        break; // the end of the file, a full pipe or an error: the plain read goes on from here
    }
    if (taken == 0)
        return;
    Far = FarRecord{memory + *total, taken, IndexOf(file), file.Fd, file.HostDevice,
                    file.HostInode,  at,    true};
    file.PipedFrom = true;
    if (file.Position >= 0)
        file.Position += static_cast<off_t>(taken);
    *total += taken;
}

bool PipeHoldsBlock(const uint8_t* memory, size_t count) {
    return Far.InPipe && Far.Memory == memory && Far.Count == count && Pipe.Loose == 0;
}

uint32_t GatherFromPipe(OpenFile& file, uint32_t count, bool* failed) {
    *failed = false;
    GatheredWrites& w = file.Writes;
    if (w.Straight || file.NoPipe || Pipe.Unusable)
        return 0;
    if (w.Gathering && !w.Piped && !SettleWrites(file)) {
        *failed = true; // its bytes held in memory go first, and could not
        return 0;
    }
    if (Pipe.Owner >= 0 && Pipe.Owner != IndexOf(file) && !SettleWrites(Handles[Pipe.Owner]))
        return 0; // the pipe holds one file's bytes at a time
    if (!BeginGathering(file, false))
        return 0;
    w.Gathering = true;
    if (!w.Piped) {
        const int64_t at = HeldEnd(w);
        Store(Pipe.Start, at);
        Store(Pipe.End, at);
        Pipe.Owner = IndexOf(file);
        w.Piped = true;
    }
    // A stretch that could not go out at an earlier write goes first.
    while (Load(Pipe.End) >= NextBoundary(Load(Pipe.Start))) {
        if (!WriteOut(file, NextBoundary(Load(Pipe.Start)) - Load(Pipe.Start))) {
            *failed = true;
            return 0;
        }
        if (!w.Piped)
            return 0; // its file system took no splice: it gathers in memory now
    }
    const int64_t end = Load(Pipe.End);
    if (!Reserve(w, file.Fd, end, end + count)) {
        w.Straight = true;
        return 0;
    }
    Store(Pipe.End, end + count);
    PublishHeldEnd(w, end + count);
    Far.InPipe = false; // they went on: the block's memory is filled in from the source if asked
    // The stretch the write fills goes out within it, as a full buffer does: a file that does not
    // take it ends the write there, with the bytes past the stretch not taken.
    const int64_t boundary = NextBoundary(Load(Pipe.Start));
    if (end + count < boundary || WriteOut(file, boundary - Load(Pipe.Start)))
        return count;
    if (!w.Piped)
        return 0;
    const int64_t taken = boundary > end ? boundary - end : 0;
    Store(Pipe.End, end + taken);
    PublishHeldEnd(w, end + taken);
    Pipe.Loose += static_cast<size_t>(count - taken);
    *failed = true;
    return static_cast<uint32_t>(taken);
}

bool DrainPipe(OpenFile& file) {
    GatheredWrites& w = file.Writes;
    if (!w.Piped)
        return true;
    if (!WriteOut(file, Load(Pipe.End) - Load(Pipe.Start)))
        return false;
    if (!w.Piped)
        return true; // moved into the buffer and written from there
    w.Piped = false;
    Pipe.Owner = -1;
    return true;
}

void DropPipedBytes(OpenFile& file) {
    GatheredWrites& w = file.Writes;
    Pipe.Loose += static_cast<size_t>(Load(Pipe.End) - Load(Pipe.Start));
    Store(Pipe.Start, Load(Pipe.End));
    Pipe.Owner = -1;
    w.Piped = false;
}

void WritePipeForExit() {
    const int owner = Pipe.Owner;
    if (owner < 0)
        return;
    int64_t left = Load(Pipe.End) - Load(Pipe.Start);
    while (left > 0) {
        const ssize_t n = SpliceOut(Handles[owner].Fd, static_cast<size_t>(left));
        if (n <= 0)
            break;
        left -= n;
    }
}

void ForgetPipe() {
    for (const int fd : {Pipe.Read, Pipe.Write, Pipe.Null})
        if (fd >= 0)
            close(fd);
    Pipe = CopyPipe{};
    Drop(Far);
    Drop(Rest);
    Pipe.Loose = 0;
}

DosError FsReadFileToBlock(DosHandle handle, uint8_t* memory, uint16_t count, uint16_t* done) {
    return FsReadFileInto(handle, memory, count, done, true);
}

DosError FsWriteFileFromBlock(DosHandle handle, const uint8_t* memory, uint16_t count,
                              uint16_t* done) {
    const bool piped = PipeHoldsBlock(memory, count);
    if (!piped)
        FsTouchBlock(memory, count);
    return FsWriteFileFrom(handle, memory, count, done, piped);
}

void FsTouchBlock(const uint8_t* memory, size_t count) {
    if (Overlaps(memory, count))
        FillInBlock();
}

void FsForgetBlock(const uint8_t* memory, size_t count) {
    for (FarRecord* record : {&Far, &Rest})
        if (Overlaps(*record, memory, count))
            Drop(*record);
}
