// The files of a member deflated before libzip writes its archive, on every processor the packer
// may use at once, each file exactly as libzip deflates one (raw deflate at the level with zlib's
// largest memory level), so that the archive is the one libzip would write by itself, in a
// fraction of the time on a machine of many cores. Each file is read and deflated a piece at a
// time; what is deflated stays in memory up to a budget and waits in a working file beyond it,
// so that the packer's memory does not grow with the game.
#pragma once

#include "tools/packer/MemberArchive.h"
#include "tools/packer/WorkFile.h"

#include <cstdint>
#include <string>
#include <vector>

// Deflated bytes held in memory, in pages of their own that go back to the system with them:
// the allocator would keep them for later, and each member of a large game would leave its own.
struct HeldPiece {
    char* Bytes = nullptr;
    size_t Size = 0;
    size_t Capacity = 0;
    HeldPiece() = default;
    HeldPiece(const HeldPiece&) = delete;
    HeldPiece& operator=(const HeldPiece&) = delete;
    HeldPiece(HeldPiece&& other) noexcept;
    HeldPiece& operator=(HeldPiece&& other) noexcept;
    ~HeldPiece();
};

struct DeflatedFile {
    bool Done = false; // otherwise libzip writes the entry itself (folders, empty and stored files)
    uint64_t Size = 0; // of the file as read
    uint32_t Crc = 0;
    uint64_t CompressedSize = 0;
    std::vector<HeldPiece> Held;     // the deflated bytes in memory, one piece after another
    const WorkFile* Spill = nullptr; // or in this working file, from SpillOffset on
    uint64_t SpillOffset = 0;
};

struct DeflateSettings {
    int Level = DefaultDeflateLevel;
    std::string WorkFolder; // where deflated files go that the budget does not hold; empty: none
    uint64_t MemoryBudget = UINT64_MAX; // the memory the deflated bytes may take at once
    uint64_t Limit = UINT64_MAX;        // the deflating stops once all files' bytes pass it
};

// The deflated data of a member's files, by entry, and the working files that hold some.
struct DeflatedFiles {
    std::vector<DeflatedFile> Files;
    std::vector<WorkFile> Spills; // one for each processor that needed one
    bool OverLimit = false;       // stopped at the settings' limit
};

// The packer's default budget: the deflated files of a member of a small game stay in memory,
// and no game takes more (docs/performance.md).
constexpr uint64_t DeflateMemoryBudget = 24u << 20;

// Deflates every file of `entries` that libzip would deflate; false with `error` set when a
// file cannot be read, has changed since it was collected, or a working file cannot be written,
// or (with OverLimit set) when the deflated bytes pass the limit.
bool DeflateFiles(const std::vector<ArchiveEntry>& entries, const DeflateSettings& settings,
                  DeflatedFiles* deflated, std::string* error);

// `count` bytes of a file's deflated data from `offset` on.
bool ReadDeflated(const DeflatedFile& file, uint64_t offset, void* bytes, size_t count);

// The processors this process may run on, which a container or taskset may make fewer than the
// machine has.
size_t UsableProcessors();
