// Where an archive entry lands, and which names must not land anywhere. A name comes from the
// archive byte for byte; a target is what lands in the directory and what the list names.
#pragma once

#include <stdint.h>

// The longest stored name that is read at all.
constexpr uint16_t StoredNameMax = 255;
// The installer reads at most 99 characters of a list line, its line end among them: a longer
// target would fail its check after the whole member had been unpacked.
constexpr uint16_t TargetMax = 98;
// The most bytes the DOS program's set of a member's file names holds, and its set of folder
// names too: each upper-cased target with its end, in one DOS memory block that one segment's
// offsets reach.
constexpr uint16_t DosNameSetBytes = 0xFFFF;

struct EntryTarget {
    char Path[TargetMax + 1] = {}; // '/' between folders, no '/' at the end
    uint16_t Length = 0;
    uint16_t FolderLength = 0; // of the folders before the last part
    bool Directory = false;    // the name ends in '/' or '\'
};

// Why an entry of this name must not be unpacked, worded to follow "it "; nullptr when it may,
// and then `target` holds where it lands (`keepFolders`: with its folders, as -d asks).
const char* CheckEntryName(const char* name, uint16_t length, bool keepFolders,
                           EntryTarget* target);

// True when the character at `at` is one that a terminal may take as a command: a C0 control
// character, DEL, or a C1 control character, as UTF-8 (U+0080 to U+009F) or as a single byte
// 0x80 to 0x9F outside a UTF-8 sequence. `size` receives the bytes of the character at `at` (a
// whole UTF-8 sequence where one starts there).
bool ControlCharacterAt(const char* bytes, uint16_t length, uint16_t at, uint16_t* size);

// The list that an archive's comment names: "ZIP3.VER" gives 3; anything else 0.
uint16_t ListNumber(const char* comment, uint16_t length);
// "ZIP<number>.VER" into `name`, 13 bytes.
void ListName(uint16_t number, char* name);

// ASCII upper case: what DOS, and the installer, take as one name.
char UpperAscii(char c);
void UpperCopy(const char* from, char* to);
bool SameText(const char* a, const char* b);
