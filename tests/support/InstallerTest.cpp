#include "tests/support/InstallerTest.h"

#include "base/Catalogue.h"
#include "base/InstallState.h"
#include "engine/InstalledFiles.h"
#include "screen/Console.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

void ResetInstaller() {
    InstallState = InstallRecord{};
    Console = ConsoleState{};
    Catalogue = CatalogueState{}; // its block went with the machine
    PriorFiles = PriorFilesState{};
}

void InstallerTest::SetUp() {
    SimReset();
    ResetInstaller();
    char pattern[] = "/tmp/installer-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    Root = made;
}

void InstallerTest::TearDown() {
    SimReset(); // frees the blocks the run left
    ResetInstaller();
    std::error_code ignored;
    std::filesystem::permissions(Root, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    for (auto& entry : std::filesystem::recursive_directory_iterator(Root, ignored))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(Root, ignored);
}

std::string InstallerTest::MakeDrive(char letter) {
    const std::string folder = DriveFolder(letter);
    std::filesystem::create_directories(folder);
    SimMapDrive(letter, folder);
    return folder;
}

std::string InstallerTest::DriveFolder(char letter) const {
    return Root + "/drive-" + static_cast<char>(letter | 0x20);
}

void InstallerTest::UseCatalogue(const std::string& hostPath) {
    const std::string bytes = ReadHostFile(hostPath);
    ASSERT_FALSE(bytes.empty()) << "no catalogue at " << hostPath;
    ASSERT_LT(bytes.size(), 0x10000u);
    Catalogue = CatalogueState{};
    Catalogue.Block = DosAllocateMemory(static_cast<uint16_t>((bytes.size() + 15) / 16));
    ASSERT_NE(Catalogue.Block, 0u);
    std::memcpy(reinterpret_cast<void*>(Catalogue.Block), bytes.data(), bytes.size());
    Catalogue.Length = static_cast<uint16_t>(bytes.size());
}

void InstallerTest::UseEnglishCatalogue() {
    UseCatalogue(std::string(TEST_DIST_DIR) + "/INSTENG.DIP");
}

std::string ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteHostFile(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

bool HostFileExists(const std::string& path) {
    return std::filesystem::exists(path);
}
