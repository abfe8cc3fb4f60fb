// Any bytes as a game's settings file: a file refused leaves every setting as it was; a file
// taken leaves only values within their limits, and reads back the same once written again.
#include "tests/fuzz/FuzzSupport.h"
#include "tools/packer/GameSettings.h"
#include "tools/packer/SettingsWriter.h"

#include <cstring>

namespace {

std::string Values(const GameSettings& s) {
    std::string text = std::string(s.FloppySet) + "|" + s.CdSet + "|" + s.Directory + "|" +
                       s.Program + "|" + s.CdLetter;
    for (int type = 0; type < InstallTypes; ++type)
        text += std::string("|") + s.TypeSet[type] + "|" + std::to_string(s.TypeSpace[type]);
    return text + "|" + std::to_string(s.Space) + "|" + std::to_string(s.SvgaSpace) + "|" +
           std::to_string(s.PatchSpace);
}

bool Within(const char* text, bool (*check)(const char*, size_t)) {
    return check(text, std::strlen(text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GameSettings settings;
    DefaultGameSettings(&settings);
    const std::string before = Values(settings);
    uint16_t line = 0;
    const int fault = ReadGameSettings(reinterpret_cast<const char*>(data), size, &settings, &line);
    if (fault != SettingsOk) {
        if (Values(settings) != before)
            FuzzFailure("a refused file changed the settings");
        if (line > size + 1)
            FuzzFailure("the fault is named at a line the file does not have");
        return 0;
    }
    bool good = Within(settings.FloppySet, IsSettingsSetName) &&
                Within(settings.CdSet, IsSettingsSetName) &&
                Within(settings.Directory, IsSettingsDirectory) &&
                Within(settings.Program, IsSettingsProgram) &&
                Within(settings.CdLetter, IsSettingsCdLetter);
    for (int type = 0; type < InstallTypes; ++type)
        good = good && Within(settings.TypeSet[type], IsSettingsSetName);
    if (!good)
        FuzzFailure("a value outside its limits was taken");
    const std::string written = WriteGameSettings(settings);
    GameSettings again;
    DefaultGameSettings(&again);
    std::strcpy(again.Program, "OTHER");
    if (ReadGameSettings(written.data(), written.size(), &again, &line) != SettingsOk ||
        Values(again) != Values(settings))
        FuzzFailure("the settings written again do not read back as they were");
    return 0;
}
