// The entry of install and cdinstall on the host: the drives mapped, the installer's own path
// made a DOS path, and the installer run to its end. Compiled once per program, since the
// program's own drive letter depends on the edition.
#include "platform/Edition.h"
#include "platform/Platform.h"
#include "platform/common/DosFileSystem.h"
#include "platform/host/ConsoleOutput.h"
#include "platform/host/HostDos.h"
#include "platform/host/HostDrives.h"
#include "platform/host/HostSignals.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Drives count from A: as 0, so 3 is D:.
constexpr uint8_t ProgramDrive = EditionCd ? 3 : 0; // D: for the CD, A: for the floppies
constexpr int ExitHostError = 2;

// Asks the kernel for the running executable, since argv[0] may be a bare name found through PATH;
// argv[0] serves only when the link cannot be read.
std::string ExecutablePath(const char* argv0) {
    char path[PATH_MAX];
    // readlink writes no terminating zero, so one byte is kept free for the one added below.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return argv0;
    path[n] = '\0';
    return path;
}

// No catalogue code begins with a dash, so the option cannot take a language's place.
bool AsksForHelp(int argc, char** argv) {
    // Only a lone option counts: with a second argument everything goes to the installer as it
    // stands.
    return argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
}

void PrintHelp() {
    const char* name = EditionCd ? "cdinstall" : "install";
    std::printf("usage: %s [LANGUAGE]\n"
                "Installs the game from its volume set, in a terminal of at least 80x25.\n"
                "LANGUAGE chooses the catalogue INST<LANGUAGE>.DIP beside the program: ENG, FRE,\n"
                "GER, ITA or SPA; English is the default and the fallback.\n"
                "\n"
                "Environment:\n"
                "  DOSDRIVES  the DOS drives as folders, \"A=/media/floppy;C=/home/me/dos\"\n"
                "             (default: the program's folder is %s, the working directory C:);\n"
                "             map the program's own folder too, as %s=folder: its catalogues\n"
                "             are read from there\n"
                "  COMSPEC    the command interpreter that runs the unpacking programs, as\n"
                "             COMSPEC /C line (default: the built-in one)\n"
                "\n"
                "Exit status: 0 the installation ended, 1 Esc before the options form, 2 a\n"
                "malformed DOSDRIVES, an unusable terminal or a faulty GAME.CFG on the medium,\n"
                "128+n ended by signal n.\n"
                "The manual page game-installer(7) tells more.\n",
                name, EditionCd ? "D:" : "A:", EditionCd ? "D" : "A");
}

std::string WorkingDirectory() {
    char path[PATH_MAX];
    return getcwd(path, sizeof path) != nullptr ? path : "/";
}

} // namespace

// The order matters: the drives must be mapped before the executable's path can be looked up on
// them, and the installer needs that path as its argv[0]. Help is answered first, before signals,
// console or drives are touched.
int main(int argc, char** argv) {
    if (AsksForHelp(argc, argv)) {
        PrintHelp();
        return 0;
    }
    // This also registers LeaveHost to run at exit, so it comes before anything that needs
    // undoing.
    InstallSignalHandlers();
    ConnectHostFileSystem();
    const std::string executable = ExecutablePath(argv[0]);
    // An executable directly under the root, such as "/install", gives an empty folder here, which
    // the mapping call turns into "/".
    const std::string folder = executable.substr(0, executable.find_last_of('/'));
    const char* dosDrives = std::getenv("DOSDRIVES");
    // An empty DOSDRIVES counts as unset, so the default drives apply.
    if (dosDrives != nullptr && *dosDrives == '\0')
        dosDrives = nullptr;
    std::string error;
    if (!MapHostDrives(dosDrives, folder.empty() ? "/" : folder, ProgramDrive, WorkingDirectory(),
                       &error)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return ExitHostError;
    }
    if (dosDrives != nullptr) {
        // Only a warning: the installer still runs, and ProgramArgument falls back to the bare
        // name.
        const std::string unmapped = UnmappedProgramFolder(executable, ProgramDrive);
        if (!unmapped.empty())
            std::fprintf(stderr, "%s: %s\n", argv[0], unmapped.c_str());
    }
    // Must live as long as the installer runs, because arguments[0] points into its buffer.
    std::string self = ProgramArgument(executable, ProgramDrive);
    std::vector<char*> arguments(argv, argv + argc);
    // The copied range stops short of argv's closing null pointer, so it is added again.
    arguments.push_back(nullptr);
    arguments[0] = self.data();
    // The cast keeps the low eight bits of the result, so 256 would end as 0.
    DosTerminate(static_cast<uint8_t>(InstallerMain(argc, arguments.data())));
}
