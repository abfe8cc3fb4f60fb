/*
 * Builds the whole settings file as one string in memory, appending line after line and leaving
 * the saving to the caller. The values are written as they stand, without quoting or escaping.
 */
#include "tools/packer/SettingsWriter.h"

std::string WriteGameSettings(const GameSettings& s) {
    std::string out = GAME_SETTINGS_SIGNATURE + std::to_string(SettingsVersion) + "\r\n" +
                      "; The game's settings for the installer, written by the packer.\r\n";
    const auto line = [&](const char* key, const std::string& value) {
        out += std::string(key) + "=" + value + "\r\n";
    };
    line("SET", s.FloppySet);
    line("CDSET", s.CdSet);
    // Keys count from 1 while the array counts from 0, so TypeSet[0] becomes TYPE1SET and
    // TypeSet[1] becomes TYPE2SET.
    for (int type = 0; type < InstallTypes; ++type)
        line(("TYPE" + std::to_string(type + 1) + "SET").c_str(), s.TypeSet[type]);
    line("DIRECTORY", s.Directory);
    line("PROGRAM", s.Program);
    line("SPACE", std::to_string(s.Space));
    line("SVGASPACE", std::to_string(s.SvgaSpace));
    for (int type = 0; type < InstallTypes; ++type)
        line(("TYPE" + std::to_string(type + 1) + "SPACE").c_str(),
             std::to_string(s.TypeSpace[type]));
    line("PATCHSPACE", std::to_string(s.PatchSpace));
    line("CDLETTER", s.CdLetter);
    line("ROLLBACK", s.Rollback ? "1" : "0");
    return out;
}
