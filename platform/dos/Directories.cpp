// Directories, drives and free space through INT 21h.
#include "platform/Platform.h"
#include "platform/dos/DosCall.h"

namespace {

// The path goes to DOS as a near offset, so it must be NUL-terminated and lie in the program's
// data segment.
DosError PathCall(uint16_t ax, const char* path) {
    DosRegisters r;
    r.Ax = ax;
    r.Dx = NearOffset(path);
    return DosResult(CallDos(r), r);
}

} // namespace

DosError DosMakeDirectory(const char* path) {
    return PathCall(0x3900, path);
}

DosError DosChangeDirectory(const char* path) {
    return PathCall(0x3B00, path);
}

DosError DosRemoveDirectory(const char* path) {
    SearchDriveRoot(path);
    return PathCall(0x3A00, path);
}

uint8_t DosSelectDisk(uint8_t drive) {
    DosRegisters r;
    r.Ax = 0x0E00;
    r.Dx = drive;
    CallDos(r);
    return static_cast<uint8_t>(r.Ax);
}

uint8_t DosCurrentDisk() {
    DosRegisters r;
    r.Ax = 0x1900;
    CallDos(r);
    return static_cast<uint8_t>(r.Ax);
}

// Drive 0 is the current drive and 1 is A:, whereas DosSelectDisk counts A: as 0. For an invalid
// drive DOS answers 0xFFFF in AX, which lands in SectorsPerCluster, so check that before
// multiplying the fields.
void DosGetDiskFreeSpace(uint8_t drive, DiskFreeSpace* space) {
    DosRegisters r;
    r.Ax = 0x3600;
    r.Dx = drive;
    CallDos(r);
    space->SectorsPerCluster = r.Ax;
    space->AvailableClusters = r.Bx;
    space->BytesPerSector = r.Cx;
    space->TotalClusters = r.Dx;
}

// `assigned` is written only on success; DOS answers 0 there when the drive has just one letter.
DosError DosGetLogicalDriveMap(uint8_t drive, uint8_t* assigned) {
    DosRegisters r;
    r.Ax = 0x440E;
    r.Bx = drive;
    const bool carry = CallDos(r);
    if (!carry)
        *assigned = static_cast<uint8_t>(r.Ax);
    return DosResult(carry, r);
}
