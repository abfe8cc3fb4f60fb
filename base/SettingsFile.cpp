#include "base/SettingsFile.h"

#include "platform/Platform.h"

GameSettings Settings = TodaysSettings;

int LoadGameSettings(uint16_t* line) {
    *line = 0;
    DosHandle file;
    if (DosOpenFile(GAME_SETTINGS_FILE_NAME, OpenRead, &file) != DosOk)
        return SettingsOk;
    // One byte more than a file may hold, so that one read tells a file that is too large.
    char bytes[SettingsFileLargest + 1];
    uint16_t done = 0;
    const DosError read = DosReadFile(file, bytes, sizeof bytes, &done);
    DosCloseFile(file);
    if (read != DosOk)
        return SettingsUnreadable;
    const int fault = ReadGameSettings(bytes, done, &Settings, line);
    // Another program's GAME.CFG: the run is as without one.
    return fault == SettingsForeign ? static_cast<int>(SettingsOk) : fault;
}
