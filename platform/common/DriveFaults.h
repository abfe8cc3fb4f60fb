// What a drive does that a folder cannot show: a medium taken out, a write-protect tab, a device
// answering the logical-drive IOCTL of its own, a disk with less room than its folder has. Only
// the simulated machine keeps such a record (one per letter, see SimMachine.h); on the host the
// file system has none, and every drive is the folder it is mapped to.
#pragma once

#include "platform/Platform.h"

#include <stdint.h>

struct DriveFaults {
    bool NotReady = false;       // the medium is out: every access is a critical error
    bool WriteProtected = false; // every change is a critical error
    int IoctlAnswer = -1;        // -1: as a plain block device; else AL | 0x100 when carry set
    int64_t FreeBytesLimit = -1; // bytes that still fit; -1: as the host folder says
    bool FreeSpaceFixed = false; // answer FreeSpace as given instead of measuring
    DiskFreeSpace FreeSpace{};
};
