// The rollback journal's side of an unpacking program over DOS's calls (Platform.h): the DOS
// program's, and the one the installer's tests run inside the simulated machine.
#pragma once

#include "platform/Platform.h"
#include "tools/unpacker/common/UnpackSystem.h"

#include <stdint.h>

struct DosJournalFile {
    DosHandle Handle = 0;
    bool Open = false;
};

// As UnpackSystem.h's calls of the same names.
JournalOpening OpenDosJournal(DosJournalFile& journal, uint8_t* first, uint32_t* size);
bool AppendDosJournal(DosJournalFile& journal, const uint8_t* record);
bool FlushDosJournal(DosJournalFile& journal);
void CloseDosJournal(DosJournalFile& journal);
// A file of the directory renamed, each name a target with '/' between its folders.
bool MoveDosFile(const char* from, const char* to);
