/*
 * Fills the file system's drive table from a DOSDRIVES list or from two folders, then translates
 * host paths through it. The mapping has to come first: the two functions after it look the
 * executable up on the mapped drives, and take an empty DOS path as the sign that none holds it.
 * No state is kept here.
 */
#include "platform/host/HostDrives.h"

#include "platform/common/DosFileSystem.h"

#include <cctype>

namespace {

constexpr uint8_t DriveC = 2;

void EnterWorkingDirectory(const std::string& workingDirectory) {
    const std::string dosPath = FsDosPathOfHostPath(workingDirectory, DriveC);
    if (!dosPath.empty()) {
        FsSelectDisk(static_cast<uint8_t>(dosPath[0] - 'A'));
        FsChangeDirectory(dosPath.c_str());
        return;
    }
    for (uint8_t drive = 0; drive < 26; ++drive) {
        // With C: mapped the scan passes over A: and B: to reach it; with only B: and D: mapped it
        // stops at B:.
        if (FsDriveMapped(drive) && (drive == DriveC || !FsDriveMapped(DriveC))) {
            FsSelectDisk(drive);
            return;
        }
    }
}

} // namespace

bool MapHostDrives(const char* dosDrives, const std::string& programFolder, uint8_t programDrive,
                   const std::string& workingDirectory, std::string* error) {
    FsReset();
    if (dosDrives != nullptr) {
        if (!FsMapDrivesFromList(dosDrives, error))
            return false;
    } else {
        FsMapDrive(DriveC, workingDirectory);
        FsMapDrive(programDrive, programFolder);
    }
    EnterWorkingDirectory(workingDirectory);
    return true;
}

std::string ProgramArgument(const std::string& executablePath, uint8_t programDrive) {
    const std::string dosPath = FsDosPathOfHostPath(executablePath, programDrive);
    if (!dosPath.empty())
        return dosPath;
    // Without a slash, npos + 1 wraps to 0 and the whole name is kept.
    std::string name = executablePath.substr(executablePath.find_last_of('/') + 1);
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

std::string UnmappedProgramFolder(const std::string& executablePath, uint8_t programDrive) {
    if (!FsDosPathOfHostPath(executablePath, programDrive).empty())
        return "";
    const size_t slash = executablePath.find_last_of('/');
    // For "/install" the slash is at 0, and cutting there would leave an empty folder name.
    const std::string folder =
        slash == std::string::npos || slash == 0 ? "/" : executablePath.substr(0, slash);
    return "the installer's folder " + folder +
           " is on no drive of DOSDRIVES, so its catalogues cannot be found; add " +
           static_cast<char>('A' + programDrive) + "=" + folder + " to DOSDRIVES";
}
