// Any file may stand where the catalogue should: every lookup, every format of every text and
// every place that formats or shows a text stays inside the installer's buffers.
#include "base/Catalogue.h"
#include "base/Format.h"
#include "base/InstallState.h"
#include "engine/CheckDestination.h"
#include "engine/DiskPrompt.h"
#include "engine/InstallError.h"
#include "engine/VolumeReader.h"
#include "platform/common/DosFileSystem.h"
#include "platform/sim/SimMachine.h"
#include "screen/Keyboard.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstring>

namespace {

// Each lookup, and each text as a format with every run of the four kinds of argument.
void LookUpAndFormatEverything() {
    const FormatArg args[] = {LongArg(uint32_t{22600000}), CharArg('D'), IntArg(-7),
                              TextArg("QUARN")};
    for (MessageId id = 0; id < 400; ++id) {
        const char* text = GetMessage(id);
        if (text == nullptr)
            continue;
        if (std::strlen(text) >= MessageTextSize)
            FuzzFailure("a text longer than its buffer");
        char line[82];
        std::memset(line, 0x55, sizeof line);
        for (int first = 0; first < 4; ++first) {
            const size_t length = FormatMessage(line, sizeof line, text, args + first, 4 - first);
            if (length >= sizeof line || line[length] != '\0' || std::strlen(line) != length)
                FuzzFailure("a formatted line that is not what its length says");
        }
    }
}

// The installer's own formats, where it uses them: the disk prompt (52), the error box (53),
// the space check (17) and the unwritable destination (32).
void FormatWhereTheInstallerDoes(uint8_t seed) {
    Sim.Keys.clear();
    InstallState.VolumeIndex = seed;
    SimType(" ");
    SimRun([] { PromptForDisk(); }, true);
    ShowInstallError(NoFile, static_cast<uint16_t>(seed % 14));

    Sim.Drives[2].WriteProtected = true;
    SimKey(KeyEsc);
    SimRun([] { CheckDestination(); }, true);
    Sim.Drives[2].WriteProtected = false;
    Sim.Drives[2].FreeSpaceFixed = true;
    Sim.Drives[2].FreeSpace = DiskFreeSpace{1, 1000, 1, 1000};
    SimType(" ");
    SimRun([] { CheckDestination(); }, true);
}

// A whole run up to the welcome screen and out through the cancelled finish, under plain DOS,
// under a Windows that is refused on the standard output, or one that adds its warning lines.
void RunToTheWelcomeAndCancel(size_t environment) {
    Sim.Multiplex = [environment](MachineRegisters* r) {
        if (environment == 1 && r->Ax == 0x160A) {
            r->Ax = 0;
            r->Cx = 2;
        } else if (environment == 2 && r->Ax == 0x1600) {
            r->Ax = 0x0003;
        }
    };
    SimKeys({KeyEsc, ' '});
    static char program[] = "C:\\CDINSTAL.EXE";
    static char* argv[] = {program, nullptr};
    SimRun([] { DosTerminate(static_cast<uint8_t>(InstallerMain(1, argv))); }, true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string root = FreshFuzzMachine();
    WriteHostFile(root + "/c/INSTENG.DIP", std::string(reinterpret_cast<const char*>(data), size));
    // Start-up loads the catalogue; it stays loaded when the run has ended.
    RunToTheWelcomeAndCancel(size % 3);
    if ((size == 0 || size >= 0x10000) != (Catalogue.Block == 0))
        FuzzFailure("a catalogue of this size should load exactly when it has 1 to 65535 bytes");
    LookUpAndFormatEverything();
    FormatWhereTheInstallerDoes(size > 0 ? data[size - 1] : 0);
    if (FsOpenHandleCount() != 0)
        FuzzFailure("a handle was left open");
    return 0;
}
