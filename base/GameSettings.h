// The game's settings on its medium: the file GAME.CFG beside the installer, plain KEY=value
// lines that tell the installer which game it installs (docs/game-settings.md). The one reader
// of the format and the checks of its values: the installer reads the file with it, and the
// packer checks what it writes with it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define GAME_SETTINGS_FILE_NAME "GAME.CFG"
// The first line of a settings file of ours, then the format's version and the line end. GAME.CFG
// is a common name: a file without this line is some other program's, and no value of it is read.
#define GAME_SETTINGS_SIGNATURE ";GAME-INSTALLER SETTINGS "
constexpr uint16_t SettingsVersion = 1;

constexpr size_t SettingsFileLargest = 2048; // read whole into a buffer of this size
constexpr size_t SetNameLongest = 8;
constexpr size_t SettingsPathLongest = 40; // the path field's 40 columns
constexpr size_t CdLetterLongest = 80;     // formatted with the drive into an 82-byte line
constexpr int InstallTypes = 3;            // the keys 1, 2 and 3 of the install-type screen
// The most free space DOS's call reports (65535 clusters of 64 sectors of 512 bytes), however
// large the disk: a required space above it can never be found.
constexpr uint32_t LargestFreeSpaceReported = 2147450880;

struct GameSettings {
    char FloppySet[SetNameLongest + 1];             // SET: the floppy edition's volume files
    char CdSet[SetNameLongest + 1];                 // CDSET: the CD edition's without CD.txt
    char TypeSet[InstallTypes][SetNameLongest + 1]; // TYPE1SET...: with CD.txt, by install type
    char Directory[SettingsPathLongest + 1];        // DIRECTORY: the path field's first value
    char Program[SettingsPathLongest + 1];          // PROGRAM: receives the stamp
    uint32_t Space;                                 // SPACE: no marker on the source
    uint32_t SvgaSpace;                             // SVGASPACE: svga.txt
    uint32_t TypeSpace[InstallTypes];               // TYPE1SPACE...: CD.txt, by install type
    uint32_t PatchSpace;                            // PATCHSPACE: patch.txt
    char CdLetter[CdLetterLongest + 1];             // CDLETTER: the CD tool's command; empty: none
    bool Rollback; // ROLLBACK: a run that does not end installed leaves the destination as it was
};

enum SettingsFault {
    SettingsOk = 0,
    SettingsTooLarge,     // more than SettingsFileLargest bytes
    SettingsControl,      // a control character, or a CR not followed by LF
    SettingsNoValue,      // a line that is neither a comment, blank, nor KEY=value
    SettingsUnknownKey,   // a key the installer does not know
    SettingsRepeated,     // a key given twice
    SettingsBadValue,     // a value out of its bounds
    SettingsUnreadable,   // the file is there but a read of it fails
    SettingsForeign,      // no signature line: another program's file, which is not read
    SettingsOtherVersion, // the signature line with a version this reader does not know
};

// Today's values, which hold where the medium has no settings file or leaves a key out.
constexpr GameSettings TodaysSettings = {
    "Quarn", "QUARN",  {"INSTCD", "INSTSVGA", "INSTVGA"}, "QUARN\\TQ", "varlo.exe",
    8649670, 14600000, {3000000, 22600000, 8649670},      500000,      "cdletter %c >NUL",
    false};

void DefaultGameSettings(GameSettings* settings);

// Reads the bytes of a settings file over `settings`, which keeps what it had for the keys the
// file leaves out. On a fault `settings` is left as it was (never half-applied) and `line`
// names the line at fault (0 for the whole file). Bytes that do not begin with the signature
// answer SettingsForeign, whatever follows and however many they are, and change nothing.
int ReadGameSettings(const char* bytes, size_t size, GameSettings* settings, uint16_t* line);

// A line of English that says what the fault is.
const char* SettingsFaultText(int fault);

// The checks of the values, shared with the packer that writes them.
bool IsSettingsSetName(const char* text, size_t length);
bool IsSettingsDirectory(const char* text, size_t length); // the path editor's rules, 8.3
bool IsSettingsProgram(const char* text, size_t length);   // 8.3 names joined by backslashes
bool IsSettingsCdLetter(const char* text, size_t length);  // at most one %c, %% for a %
bool IsSettingsFlag(const char* text, size_t length);      // 0 or 1
