// Which files of the destination directory the installation placed there. Files that were
// there before it began are never removed.
#pragma once

#include <stdint.h>

constexpr int PriorFilesMax = 128;
constexpr int PriorNameSize = 13; // an 8.3 name with its terminator

struct PriorFilesState {
    bool Recorded = false;   // the destination has been listed
    bool Overflowed = false; // it held more than the table takes, or could not be listed
    uint8_t Count = 0;
    char Names[PriorFilesMax][PriorNameSize] = {};
};

extern PriorFilesState PriorFiles;

// Notes the files in the current directory; called once the destination has been entered.
void RecordPriorFiles();
// Removes the files of the current directory that the installation placed there. Without a
// complete record of what was there before, it removes nothing.
void DiscardInstalledFiles();
