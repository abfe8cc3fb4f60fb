/*
 * Deflates a list of entries on several threads and leaves each result in its own slot, where it
 * can be read back from any offset. The threads share one DeflateRun: Work takes the next index
 * from its list, DeflateOne reads and deflates that entry, and Emit puts the output away. Output
 * stays in mapped memory pieces while the shared budget lasts; after that the file moves to the
 * working file of the thread that deflates it. The first failure, or passing the limit, raises
 * Stop, and the other threads give up at their next check of it.
 */
#include "tools/packer/DeflateFiles.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <numeric>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// Pieces large enough that the system calls do not count beside the deflating, small enough that
// each processor's share of memory stays under a megabyte with zlib's own 384 KB.
constexpr size_t ReadPieceBytes = 256 << 10;
constexpr size_t OutputPieceBytes = 256 << 10;
constexpr size_t HeldPieceBytes = 64 << 10; // every held piece but a file's last is full

// What this turns away never enters the run's order, so its slot keeps Done false.
bool Deflatable(const ArchiveEntry& entry) {
    const bool directory = !entry.Name.empty() && entry.Name.back() == '/';
    // libzip stores an empty file rather than deflating it
    return !directory && !entry.Store && EntrySize(entry) > 0 &&
           EntrySize(entry) <= MaxPackedFileBytes;
}

// What the processors share while they deflate one member's files.
struct DeflateRun {
    DeflateRun(const std::vector<ArchiveEntry>& entries, const DeflateSettings& settings,
               DeflatedFiles* deflated)
        : Entries(entries), Settings(settings), Deflated(deflated),
          BudgetLeft(static_cast<int64_t>(std::min<uint64_t>(settings.MemoryBudget, INT64_MAX))) {}
    const std::vector<ArchiveEntry>& Entries;
    const DeflateSettings& Settings;
    DeflatedFiles* Deflated;
    // Indexes into Entries, filled and sorted before the threads start and only read after that,
    // so it needs no lock.
    std::vector<size_t> Order;
    std::atomic<size_t> Next{0};
    // Signed because TakeBudget subtracts first and looks afterwards, so the value may dip below
    // zero for a moment.
    std::atomic<int64_t> BudgetLeft;
    std::atomic<uint64_t> Total{0}; // deflated bytes of all files so far
    std::atomic<bool> Stop{false};
    std::atomic<bool> OverLimit{false};
    std::mutex Guard;
    std::string Error;

    // Only the first error is kept, since those that follow on other threads would hide it.
    // Answers false so that callers can return it directly.
    bool Fail(const std::string& error) {
        const std::lock_guard<std::mutex> lock(Guard);
        if (Error.empty())
            Error = error;
        Stop = true;
        return false;
    }
    bool TakeBudget(size_t bytes) {
        // fetch_sub answers the value from before the subtraction. With 100000 left, a first piece
        // of 65536 is granted and leaves 34464; a second finds 34464, too little, and its bytes
        // are put back.
        if (BudgetLeft.fetch_sub(static_cast<int64_t>(bytes)) >= static_cast<int64_t>(bytes))
            return true;
        GiveBudget(bytes);
        return false;
    }
    void GiveBudget(size_t bytes) { BudgetLeft += static_cast<int64_t>(bytes); }
};

// One thread's tools, reused from file to file: the zlib state and both buffers are set up once,
// not for every file.
struct Deflater {
    DeflateRun* Run = nullptr;
    size_t Index = 0; // its working file's
    z_stream Stream{};
    bool Started = false;
    std::vector<unsigned char> In, Out;
    // Where the next spilled byte goes in this thread's working file. The thread finishes one file
    // before it takes another, so each file's spilled bytes lie in one run.
    uint64_t SpillEnd = 0;

    ~Deflater() {
        if (Started)
            deflateEnd(&Stream);
    }
};

// Leaves errno and the budget alone: Hold has already paid for the piece and takes the payment
// back when this fails.
bool NewPiece(HeldPiece* piece) {
    void* pages =
        mmap(nullptr, HeldPieceBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        return false;
    piece->Bytes = static_cast<char*>(pages);
    piece->Size = 0;
    piece->Capacity = HeldPieceBytes;
    return true;
}

// Moves the file's deflated bytes out of memory into the processor's working file, where the
// rest of them go too.
bool StartSpilling(Deflater* d, DeflatedFile* file) {
    DeflateRun& run = *d->Run;
    WorkFile& spill = run.Deflated->Spills[d->Index];
    std::string error;
    if (run.Settings.WorkFolder.empty())
        return run.Fail("the deflated files do not fit in memory and there is no working folder");
    // The working file is opened by the first file of this thread that needs it, and later files
    // are appended to it.
    if (!spill.Open() && !OpenWorkFile(run.Settings.WorkFolder, &spill, &error))
        return run.Fail(error);
    file->Spill = &spill;
    // Must be taken before the held pieces are written, because SpillEnd moves with them.
    file->SpillOffset = d->SpillEnd;
    for (const HeldPiece& piece : file->Held) {
        if (!WriteAt(spill.Descriptor, d->SpillEnd, piece.Bytes, piece.Size))
            return run.Fail("cannot write a working file in " + run.Settings.WorkFolder + ": " +
                            std::strerror(errno));
        d->SpillEnd += piece.Size;
        run.GiveBudget(piece.Capacity);
    }
    // Swapping with an empty vector destroys the pieces, which unmaps their pages, and frees the
    // vector's own storage too.
    std::vector<HeldPiece>().swap(file->Held);
    return true;
}

// Keeps the bytes in memory while the budget lasts; false when it has run out.
bool Hold(DeflateRun* run, DeflatedFile* file, const unsigned char*& bytes, size_t& count) {
    while (count > 0) {
        // A new piece is begun only when the last is full; ReadDeflated finds a piece by division
        // and depends on this.
        if (file->Held.empty() || file->Held.back().Size == file->Held.back().Capacity) {
            if (!run->TakeBudget(HeldPieceBytes))
                return false;
            HeldPiece piece;
            if (!NewPiece(&piece)) {
                run->GiveBudget(HeldPieceBytes);
                return false;
            }
            file->Held.push_back(std::move(piece));
        }
        HeldPiece& piece = file->Held.back();
        const size_t take = std::min(count, piece.Capacity - piece.Size);
        std::memcpy(piece.Bytes + piece.Size, bytes, take);
        piece.Size += take;
        bytes += take;
        count -= take;
    }
    return true;
}

// The last piece of a file shrunk to the pages it fills.
void Trim(DeflateRun* run, DeflatedFile* file) {
    if (file->Held.empty())
        return;
    HeldPiece& piece = file->Held.back();
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t needed = (piece.Size + page - 1) / page * page;
    // Without MREMAP_MAYMOVE the pages stay at their address, so piece.Bytes remains right. With
    // pages of 4096, a piece holding 5000 bytes shrinks to 8192 and gives 57344 back to the
    // budget. Capacity must follow, as it is the length the destructor unmaps.
    if (needed < piece.Capacity && mremap(piece.Bytes, piece.Capacity, needed, 0) != MAP_FAILED) {
        run->GiveBudget(piece.Capacity - needed);
        piece.Capacity = needed;
    }
}

// Puts one buffer of deflated bytes after those the file already has. Once a file has spilled, it
// never returns to memory, even if budget comes free.
bool Emit(Deflater* d, DeflatedFile* file, const unsigned char* bytes, size_t count) {
    DeflateRun& run = *d->Run;
    // The total covers all threads. Reaching the limit exactly is still allowed; one byte more
    // stops the run. No error text is set, which is how the caller tells this from a failure.
    if ((run.Total += count) > run.Settings.Limit) {
        run.OverLimit = true;
        run.Stop = true;
        return false;
    }
    file->CompressedSize += count;
    if (file->Spill == nullptr) {
        if (Hold(&run, file, bytes, count))
            return true;
        if (!StartSpilling(d, file))
            return false;
    }
    // Reached either by a file that spilled earlier or straight after StartSpilling, when `bytes`
    // and `count` stand for what Hold did not take.
    if (!WriteAt(file->Spill->Descriptor, d->SpillEnd, bytes, count))
        return run.Fail("cannot write a working file in " + run.Settings.WorkFolder + ": " +
                        std::strerror(errno));
    d->SpillEnd += count;
    return true;
}

// The entry's bytes, a piece at a time: from its file, or from memory.
struct EntryReader {
    const ArchiveEntry& Entry;
    int Descriptor = -1;
    uint64_t Position = 0;
    ~EntryReader() {
        if (Descriptor >= 0)
            close(Descriptor);
    }
    bool Open(std::string* error) {
        // An entry without a path has its bytes in Data. Descriptor then stays -1, and Read goes
        // by that.
        if (Entry.Path.empty())
            return true;
        // Without blocking, and only a file: the folder may have changed since it was read.
        Descriptor = open(Entry.Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat info {};
        if (Descriptor < 0 || fstat(Descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
            *error = "cannot read " + Entry.Path + ": " +
                     (Descriptor < 0 ? std::strerror(errno) : "it is no longer a file");
            return false;
        }
        posix_fadvise(Descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
        return true;
    }
    // Answers the bytes read into `buffer` or, from memory, where they lie; 0 at the end.
    ssize_t Read(unsigned char* buffer, const unsigned char** bytes) {
        if (Descriptor < 0) {
            const size_t take =
                std::min<size_t>(ReadPieceBytes, Entry.Data.size() - static_cast<size_t>(Position));
            *bytes = reinterpret_cast<const unsigned char*>(Entry.Data.data()) + Position;
            Position += take;
            return static_cast<ssize_t>(take);
        }
        ssize_t got;
        do
            got = read(Descriptor, buffer, ReadPieceBytes);
        while (got < 0 && errno == EINTR);
        *bytes = buffer;
        if (got > 0)
            Position += static_cast<uint64_t>(got);
        return got;
    }
};

// Fills the slot of entry `e`, which no other thread touches because each index is handed out
// once. Done is set last, so a file that failed or was cut short never has it.
bool DeflateOne(Deflater* d, size_t e) {
    DeflateRun& run = *d->Run;
    const ArchiveEntry& entry = run.Entries[e];
    DeflatedFile& file = run.Deflated->Files[e];
    EntryReader reader{entry};
    std::string error;
    if (!reader.Open(&error))
        return run.Fail(error);
    z_stream& stream = d->Stream;
    const int level = run.Settings.Level;
    // Negative window bits ask zlib for raw deflate, without its header and checksum; the CRC is
    // therefore kept here.
    if (!d->Started && deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL,
                                    Z_DEFAULT_STRATEGY) != Z_OK)
        return run.Fail("cannot start deflating " + entry.Name);
    d->Started = true;
    deflateReset(&stream);
    uLong crc = crc32_z(0, Z_NULL, 0);
    const uint64_t expected = EntrySize(entry);
    for (;;) {
        const unsigned char* bytes = nullptr;
        const ssize_t got = reader.Read(d->In.data(), &bytes);
        if (got < 0)
            return run.Fail("cannot read " + entry.Path + ": " + std::strerror(errno));
        // Leaves as soon as the file proves longer than when it was collected, so a file that
        // keeps growing cannot hold the loop.
        if (reader.Position > expected)
            break;
        crc = crc32_z(crc, bytes, static_cast<size_t>(got));
        stream.next_in = const_cast<unsigned char*>(bytes);
        stream.avail_in = static_cast<uInt>(got);
        // An empty read is the end of the entry and makes zlib write out what it still holds.
        const int flush = got == 0 ? Z_FINISH : Z_NO_FLUSH;
        int result;
        do {
            stream.next_out = d->Out.data();
            stream.avail_out = static_cast<uInt>(d->Out.size());
            result = deflate(&stream, flush);
            if (result == Z_STREAM_ERROR)
                return run.Fail("cannot deflate " + entry.Name);
            const size_t produced = d->Out.size() - stream.avail_out;
            if (produced > 0 && !Emit(d, &file, d->Out.data(), produced))
                return false;
        } while (stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
        if (got == 0 || run.Stop)
            break;
    }
    // Comes before the size check: a run stopped elsewhere leaves this file half read, and it
    // would wrongly be reported as changed.
    if (run.Stop)
        return false;
    if (reader.Position != expected)
        return run.Fail(entry.Path + " changed while it was packed: " + std::to_string(expected) +
                        " bytes when its folder was read, " +
                        (reader.Position > expected ? "more" : std::to_string(reader.Position)) +
                        " now");
    Trim(&run, &file);
    file.Size = expected;
    file.Crc = static_cast<uint32_t>(crc);
    file.Done = true;
    return true;
}

void Work(DeflateRun* run, size_t index) {
    Deflater d;
    d.Run = run;
    d.Index = index;
    d.In.resize(ReadPieceBytes);
    d.Out.resize(OutputPieceBytes);
    // The atomic increment gives each place in Order to one thread. DeflateOne's answer is not
    // needed, as its failures raise Stop.
    for (size_t i; !run->Stop && (i = run->Next++) < run->Order.size();)
        DeflateOne(&d, run->Order[i]);
}

} // namespace

HeldPiece::HeldPiece(HeldPiece&& other) noexcept
    : Bytes(other.Bytes), Size(other.Size), Capacity(other.Capacity) {
    // Only one of the two may unmap the pages.
    other.Bytes = nullptr;
}

HeldPiece& HeldPiece::operator=(HeldPiece&& other) noexcept {
    // The pages held before go to `other` and are unmapped when it is destroyed.
    std::swap(Bytes, other.Bytes);
    std::swap(Size, other.Size);
    std::swap(Capacity, other.Capacity);
    return *this;
}

HeldPiece::~HeldPiece() {
    if (Bytes != nullptr)
        munmap(Bytes, Capacity);
}

size_t UsableProcessors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<size_t>(CPU_COUNT(&set));
    // hardware_concurrency may answer 0 when it does not know; DeflateFiles subtracts one from
    // this result, so it must be at least 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

bool DeflateFiles(const std::vector<ArchiveEntry>& entries, const DeflateSettings& settings,
                  DeflatedFiles* deflated, std::string* error) {
    *deflated = DeflatedFiles{};
    deflated->Files.resize(entries.size());
    DeflateRun run(entries, settings, deflated);
    for (size_t e = 0; e < entries.size(); ++e)
        if (Deflatable(entries[e]))
            run.Order.push_back(e);
    // the largest first, so that no processor is left with a large file at the end
    std::stable_sort(run.Order.begin(), run.Order.end(), [&](size_t a, size_t b) {
        return EntrySize(entries[a]) > EntrySize(entries[b]);
    });
    // The calling thread works too, hence the minus one. With 8 processors and 3 files there are 2
    // helpers; with no files there are none.
    const size_t helpers = std::min(UsableProcessors(), std::max<size_t>(run.Order.size(), 1)) - 1;
    // Files point at their working file inside this vector, so it must not grow once the threads
    // run.
    deflated->Spills.resize(helpers + 1); // before any processor takes one
    std::vector<std::thread> threads;
    for (size_t t = 0; t < helpers; ++t) {
        try {
            threads.emplace_back(Work, &run, t + 1);
        } catch (const std::system_error&) {
            break; // fewer threads, the same work
        }
    }
    Work(&run, 0);
    for (std::thread& thread : threads)
        thread.join();
    deflated->OverLimit = run.OverLimit;
    // All threads are joined by now, so Error can be read without the lock. It is empty when only
    // the limit ended the run.
    if (deflated->OverLimit || !run.Error.empty()) {
        *error = run.Error;
        return false;
    }
    return true;
}

bool ReadDeflated(const DeflatedFile& file, uint64_t offset, void* bytes, size_t count) {
    // The offset is compared first so that the subtraction cannot wrap below zero.
    if (offset > file.CompressedSize || file.CompressedSize - offset < count)
        return false;
    if (file.Spill != nullptr)
        return ReadAt(file.Spill->Descriptor, file.SpillOffset + offset, bytes, count);
    char* out = static_cast<char*>(bytes);
    while (count > 0) {
        // Offset 70000 lies in piece 1 at 4464, since piece 0 holds the first 65536 bytes.
        const HeldPiece& piece = file.Held[static_cast<size_t>(offset / HeldPieceBytes)];
        const size_t at = static_cast<size_t>(offset % HeldPieceBytes);
        const size_t take = std::min(count, piece.Size - at);
        std::memcpy(out, piece.Bytes + at, take);
        out += take;
        offset += take;
        count -= take;
    }
    return true;
}
