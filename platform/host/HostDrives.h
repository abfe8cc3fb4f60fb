// How the host's folders become the installer's drives, and how the installer learns its own
// path.
//
// DOSDRIVES="A=/path/to/a;C=/path/to/c" maps letters to folders. Without it, the folder of the
// program's executable is the program's own drive (A: for install, D: for cdinstall) and the
// working directory is C:. The drive that holds the working directory is current, in the
// directory that the working directory is on it: C: where C: holds it, else the first letter
// that does; where none does, C: (or the first mapped letter) at its root.
#pragma once

#include <stdint.h>
#include <string>

// `dosDrives` is DOSDRIVES or null. Answers false and names the fault for a malformed list.
bool MapHostDrives(const char* dosDrives, const std::string& programFolder, uint8_t programDrive,
                   const std::string& workingDirectory, std::string* error);
// argv[0] for the installer: the DOS path of the executable when it lies on a mapped drive
// ("A:\INSTALL"; the program's own drive wins where several hold it), else its bare name in
// capitals.
std::string ProgramArgument(const std::string& executablePath, uint8_t programDrive);
// With DOSDRIVES set, the program's folder may lie on none of its drives, and then the installer
// finds no catalogue and shows blank texts. Answers the line that says so and how to map it
// (without its line end), or nothing when the folder lies on a drive.
std::string UnmappedProgramFolder(const std::string& executablePath, uint8_t programDrive);
