#include "tests/fuzz/FuzzSupport.h"

#include "platform/sim/SimMachine.h"
#include "tests/support/InstallerTest.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

// Kept for the whole process (never destroyed) so that the clean-up at exit can still read it.
const std::string& ScratchRoot() {
    static const std::string* const root = [] {
        char pattern[] = "/tmp/installer-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr)
            FuzzFailure("no scratch folder");
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(ScratchRoot(), ignored);
        });
        return new std::string(made);
    }();
    return *root;
}

} // namespace

void FuzzFailure(const std::string& what) {
    std::fprintf(stderr, "fuzz target found a fault: %s\n", what.c_str());
    std::abort();
}

std::string FreshFuzzMachine() {
    const std::string root = ScratchRoot();
    std::error_code ignored;
    for (const char* drive : {"a", "c"}) {
        std::filesystem::remove_all(root + "/" + drive, ignored);
        std::filesystem::create_directories(root + "/" + drive);
    }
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
    const std::string separator = "\n--\n";
    const size_t at = input.find(separator);
    *first = input.substr(0, at);
    *second = at == std::string::npos ? "" : input.substr(at + separator.size());
}
