/*
 * Gives each test a reset simulated machine, reset global state and a scratch folder that holds
 * its drives. SetUp resets before the test, and TearDown resets again before the folder is
 * removed. Drives and a catalogue are added by the test itself.
 */
#include "tests/support/InstallerTest.h"

#include "base/Catalogue.h"
#include "base/InstallState.h"
#include "base/SettingsFile.h"
#include "engine/InstalledFiles.h"
#include "engine/Journal.h"
#include "screen/Console.h"

#include <cstring>
#include <filesystem>

void ResetInstaller() {
    InstallState = InstallRecord{};
    Console = ConsoleState{};
    Catalogue = CatalogueState{}; // its block went with the machine
    PriorFiles = PriorFilesState{};
    Journal = JournalState{};
    Settings = TodaysSettings;
}

void InstallerTest::SetUp() {
    SimReset();
    ResetInstaller();
    Scratch = std::make_unique<TempFolder>("installer-test", DrivesInMemory());
    Root = Scratch->Path;
}

void InstallerTest::TearDown() {
    SimReset(); // frees the blocks the run left
    ResetInstaller();
    Scratch.reset();
}

std::string InstallerTest::MakeDrive(char letter) {
    const std::string folder = DriveFolder(letter);
    std::filesystem::create_directories(folder);
    SimMapDrive(letter, folder);
    return folder;
}

std::string InstallerTest::DriveFolder(char letter) const {
    // Setting bit 0x20 makes the letter lower case, so 'C' and 'c' share the folder drive-c.
    return Root + "/drive-" + static_cast<char>(letter | 0x20);
}

void InstallerTest::UseCatalogue(const std::string& hostPath) {
    const std::string bytes = ReadHostFile(hostPath);
    // A missing file also reads as empty. A failed ASSERT leaves only this function, so the
    // calling test goes on.
    ASSERT_FALSE(bytes.empty()) << "no catalogue at " << hostPath;
    ASSERT_LT(bytes.size(), 0x10000u);
    Catalogue = CatalogueState{};
    // DOS allocates in 16-byte paragraphs, so the size is rounded up: 100 bytes take 7 paragraphs.
    Catalogue.Block = DosAllocateMemory(static_cast<uint16_t>((bytes.size() + 15) / 16));
    ASSERT_NE(Catalogue.Block, 0u);
    std::memcpy(reinterpret_cast<void*>(Catalogue.Block), bytes.data(), bytes.size());
    Catalogue.Length = static_cast<uint16_t>(bytes.size());
}

void InstallerTest::UseEnglishCatalogue() {
    UseCatalogue(std::string(TEST_DIST_DIR) + "/INSTENG.DIP");
}
