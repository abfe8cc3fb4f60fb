#include "tests/fuzz/FuzzSupport.h"

#include "base/Catalogue.h"
#include "platform/sim/SimMachine.h"
#include "tests/support/InstallerTest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {

const char* const Separator = "\n--\n";
constexpr size_t SeparatorSize = 4;

// A memory file system where there is one: creating and removing files there costs a fraction
// of what it costs on a disk.
std::string ScratchParent() {
    if (access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

// The scratch folder once it is made; kept for the whole process (never destroyed) so that the
// clean-up at exit, or after a finding, can still read it.
const std::string* Made = nullptr;

void RemoveScratch() {
    std::error_code ignored;
    if (Made != nullptr)
        std::filesystem::remove_all(*Made, ignored);
}

const std::string& ScratchRoot() {
    static const std::string* const root = [] {
        std::string pattern = ScratchParent() + "/installer-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            FuzzFailure("no scratch folder");
        Made = new std::string(pattern);
        std::atexit([] {
            SimReset(); // gives back what an abandoned run held, before the leak check
            RemoveScratch();
        });
        for (const char* drive : {"a", "c"})
            std::filesystem::create_directories(pattern + "/" + drive);
        return Made;
    }();
    return *root;
}

// Removes what the last input left; an empty folder costs one look.
void Empty(const std::string& folder) {
    std::error_code ignored;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    for (auto it = std::filesystem::directory_iterator(folder, ignored);
         it != std::filesystem::directory_iterator(); it.increment(ignored)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(it->path(), ignored);
    }
}

} // namespace

void FuzzFailure(const std::string& what) {
    std::fprintf(stderr, "fuzz target found a fault: %s\n", what.c_str());
    RemoveScratch(); // the abort skips the clean-up at exit
    std::abort();
}

std::string FreshFuzzMachine(bool keepFiles) {
    const std::string& root = ScratchRoot();
    if (!keepFiles)
        for (const char* drive : {"/a", "/c"})
            Empty(root + drive);
    SimReset();
    ResetInstaller();
    SimOnFailure = FuzzFailure;
    SimMapDrive('A', root + "/a");
    SimMapDrive('C', root + "/c");
    FsSelectDisk(2);
    return root;
}

void SplitInput(const uint8_t* data, size_t size, std::string* first, std::string* second) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t at = input.find(Separator);
    *first = input.substr(0, at);
    *second = at == std::string::npos ? "" : input.substr(at + SeparatorSize);
}

std::vector<std::string> SplitInputs(const uint8_t* data, size_t size, size_t most) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    size_t start = 0;
    while (parts.size() + 1 < most) {
        const size_t at = input.find(Separator, start);
        if (at == std::string::npos)
            break;
        parts.push_back(input.substr(start, at - start));
        start = at + SeparatorSize;
    }
    parts.push_back(input.substr(start));
    return parts;
}

const std::string& EnglishCatalogue() {
    static const std::string* const bytes = [] {
        const std::string text = ReadHostFile(std::string(TEST_DIST_DIR) + "/INSTENG.DIP");
        if (text.empty())
            FuzzFailure("no catalogue at " TEST_DIST_DIR "/INSTENG.DIP");
        return new std::string(text);
    }();
    return *bytes;
}

void UseFuzzCatalogue(const std::string& bytes) {
    Catalogue = CatalogueState{};
    if (bytes.empty() || bytes.size() >= 0x10000)
        return;
    Catalogue.Block = DosAllocateMemory(static_cast<uint16_t>((bytes.size() + 15) / 16));
    if (Catalogue.Block == 0)
        FuzzFailure("no memory for the catalogue");
    std::memcpy(reinterpret_cast<void*>(Catalogue.Block), bytes.data(), bytes.size());
    Catalogue.Length = static_cast<uint16_t>(bytes.size());
}
