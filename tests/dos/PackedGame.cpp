#include "tests/dos/PackedGame.h"

#include "tests/dos/DosBox.h"
#include "tests/support/InstallerTest.h"

#include <filesystem>
#include <random>

std::string RandomBytes(size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes;
    for (size_t i = 0; i < count; ++i)
        bytes += static_cast<char>(random() & 0xFF);
    return bytes;
}

std::string InstallerTrailer() {
    std::string trailer = "\x76\x98\x34\x12";
    for (int i = 0; i < 30; ++i)
        trailer += static_cast<char>('a' + i % 26);
    return trailer;
}

void PutFloppyInstaller(const std::string& folder) {
    std::filesystem::copy_file(std::string(TEST_DIST_DIR) + "/INSTENG.DIP",
                               folder + "/INSTENG.DIP");
    WriteHostFile(folder + "/INSTALL.COM",
                  ReadHostFile(DosProgramPath("INSTALL.COM")) + InstallerTrailer());
}

std::string PackedInstallUnavailable() {
    std::string missing = DosBoxUnavailable();
    if (missing.empty() && DosProgramPath("INSTALL.COM").empty())
        missing = "INSTALL.COM was not built";
    if (missing.empty() && DosProgramPath("UNPACKER.EXE").empty())
        missing = "UNPACKER.EXE was not built";
    if (missing.empty() && !std::filesystem::exists(INSTALLER_PACKER))
        missing = "the packer " INSTALLER_PACKER " was not built";
    return missing;
}
