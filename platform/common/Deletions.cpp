// Deletions whose disk work is done off the caller's line. A deleted file gives back its room
// when the last reference to it goes, and only then does the file system free its pages and
// blocks; one that discards freed blocks at once (ext4 without a journal, mounted with discard)
// waits for the disk inside that unlink. Each member's TEMP.EXE holds the blocks its write-behind
// reserved, so each member waited there: 1 to 30 ms on the benchmark's machine, several times
// the member's other costs (docs/performance.md).
//
// So the file is looked up (O_PATH) before its name goes, and the descriptor is closed on a
// thread of this file's, which does the freeing. The name is gone when the call returns, as DOS
// has it; only the room comes back a moment later. Wherever that could show, the room is waited
// for first: a question of free space, a write or a creation that finds the disk full, a child
// program starting on a disk that has little to spare, the file system reset.
#include "platform/common/FileSystemInternals.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t MostPending = 64;          // descriptors held at once: the caller waits beyond
constexpr uint64_t RoomToSpare = 64u << 20; // with this much more free, nothing is waited for

struct Release {
    int Fd;
    uint64_t Bytes; // the room it holds
};

struct Releases {
    std::mutex Lock;
    std::condition_variable Work, Done;
    std::vector<Release> Pending;
    int Closing = 0;
    int Awaiting = 0;
    uint64_t Bytes = 0; // the room the files not yet freed hold
    bool Started = false;
};
Releases& State() {
    static Releases* state = new Releases; // never destroyed: the thread outlives any exit
    return *state;
}

void CloseForever() {
    Releases& r = State();
    std::unique_lock<std::mutex> hold(r.Lock);
    for (;;) {
        r.Work.wait(hold, [&] {
            return !r.Pending.empty() &&
                   (!__atomic_load_n(&DeletionsWaitToBeAwaited, __ATOMIC_SEQ_CST) ||
                    r.Awaiting > 0);
        });
        std::vector<Release> batch;
        batch.swap(r.Pending);
        r.Closing = static_cast<int>(batch.size());
        hold.unlock();
        uint64_t freed = 0;
        for (const Release& release : batch) {
            close(release.Fd);
            freed += release.Bytes;
        }
        hold.lock();
        r.Closing = 0;
        r.Bytes -= freed;
        if (r.Pending.empty())
            r.Done.notify_all();
    }
}

// Every signal is held off on the thread, so that the process's handlers run where they expect.
bool StartThread(Releases& r) {
    if (r.Started)
        return true;
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    try {
        std::thread(CloseForever).detach();
        r.Started = true;
    } catch (...) { // no thread to be had: the deletions stay on the caller's line
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return r.Started;
}

void AwaitAll(Releases& r, std::unique_lock<std::mutex>& hold) {
    ++r.Awaiting;
    r.Work.notify_one();
    r.Done.wait(hold, [&] { return r.Pending.empty() && r.Closing == 0; });
    --r.Awaiting;
}

} // namespace

bool DeletionsWaitToBeAwaited = false;

int DeleteHostFile(const char* path, uint64_t bytes) {
    if (bytes == 0) // no blocks to free: its unlink waits for nothing
        return unlink(path) == 0 ? 0 : errno;
    const int kept = open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (unlink(path) != 0) {
        const int error = errno;
        if (kept >= 0)
            close(kept);
        return error;
    }
    if (kept < 0)
        return 0;
    Releases& r = State();
    std::unique_lock<std::mutex> hold(r.Lock);
    if (!StartThread(r)) {
        hold.unlock();
        close(kept);
        return 0;
    }
    if (r.Pending.size() >= MostPending)
        AwaitAll(r, hold);
    r.Pending.push_back(Release{kept, bytes});
    r.Bytes += bytes;
    r.Work.notify_one();
    return 0;
}

void AwaitDeletions() {
    Releases& r = State();
    std::unique_lock<std::mutex> hold(r.Lock);
    AwaitAll(r, hold);
}

void FsAwaitDeletionsIfTight(const char* hostFolder) {
    Releases& r = State();
    std::unique_lock<std::mutex> hold(r.Lock);
    if (r.Pending.empty() && r.Closing == 0)
        return;
    struct statvfs info;
    const bool spare =
        statvfs(hostFolder, &info) == 0 &&
        static_cast<uint64_t>(info.f_bavail) * info.f_frsize >= r.Bytes + RoomToSpare;
    if (!spare)
        AwaitAll(r, hold);
}
