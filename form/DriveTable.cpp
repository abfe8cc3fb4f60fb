#include "form/DriveTable.h"

#include "base/InstallState.h"
#include "platform/Platform.h"

namespace {
constexpr uint8_t HighestDriveIndex = 25; // Z
}

void ProbeLastDrive() {
    const uint8_t current = DosCurrentDisk();
    InstallState.StartDrive = current;
    // Selecting the current drive changes nothing but tells how many letters DOS provides.
    int16_t last = static_cast<int16_t>(DosSelectDisk(current) - 1);
    if (last < 0)
        last = 0;
    // A high last-drive setting leaves letters at the top that DOS rejects outright. The
    // search stops at A at the latest, so it cannot run below the first letter.
    for (;;) {
        uint8_t assigned;
        const DosError error = DosGetLogicalDriveMap(static_cast<uint8_t>(last + 1), &assigned);
        if (error != DosErrorInvalidDrive || last == 0)
            break;
        --last;
    }
    InstallState.LastDriveIndex =
        static_cast<uint8_t>(last > HighestDriveIndex ? HighestDriveIndex : last);
}

int16_t ProbeDrive(uint8_t index) {
    uint8_t assigned;
    const DosError error = DosGetLogicalDriveMap(static_cast<uint8_t>(index + 1), &assigned);
    if (error != DosOk)
        return error == DosErrorInvalidFunction ? 1 : 0; // network and CD-ROM drives say 01h
    // A letter that is a second name of a device counts only while it is the one in use.
    return (assigned == 0 || assigned - 1 == index) ? 1 : 0;
}

void FillDriveTable() {
    ProbeLastDrive();
    for (uint8_t index = 0; index <= InstallState.LastDriveIndex; ++index)
        if (ProbeDrive(index) == 1)
            InstallState.DriveExists[index] = 1;
    InstallState.StartDrive = static_cast<uint8_t>('A' + InstallState.StartDrive);
}
