// Which files of the destination directory the installation placed there. Files that were
// there before it began are never removed.
#pragma once

#include "platform/Platform.h"

#include <stdint.h>

constexpr uint16_t PriorNameSize = 13; // an 8.3 name with its terminator
// The names one record holds: they share one block of memory, which DOS gives up to 64 KB.
constexpr uint16_t PriorFilesMax = 0xFFFF / PriorNameSize;

struct PriorFilesState {
    bool Recorded = false;   // the destination has been listed
    bool Overflowed = false; // it held more than a record takes, or could not be listed whole
    FarBlock Names = 0;      // Count names of PriorNameSize bytes, upper case, in order
    uint16_t Count = 0;
};

extern PriorFilesState PriorFiles;

// Notes the files in the current directory, in a block of memory sized to them; called once the
// destination has been entered, before anything is placed there.
void RecordPriorFiles();
// Gives the record's memory back; nothing is discarded afterwards.
void ForgetPriorFiles();
// Removes the files of the current directory that the installation placed there. Without a
// complete record of what was there before, it removes nothing.
void DiscardInstalledFiles();
