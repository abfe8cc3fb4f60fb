// Any bytes as a game's settings file. The reader: a file refused leaves every setting as it
// was; a file taken leaves only values within their limits, and reads back the same once
// written again. The installer: the same bytes as GAME.CFG beside it, read at start-up, end the
// run with exit code 2 and the message before the screen is touched exactly when the reader
// refuses them (bytes without the signature line are no settings file, and change nothing);
// otherwise they are what the installer holds, and the destination check asks
// for the room and chooses the set they give.
#include "base/Catalogue.h"
#include "base/GameSettings.h"
#include "base/InstallState.h"
#include "base/SettingsFile.h"
#include "engine/CheckDestination.h"
#include "flow/StartUp.h"
#include "platform/common/DosFileSystem.h"
#include "platform/sim/SimMachine.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tools/packer/SettingsWriter.h"

#include <cstdio>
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

// The reader alone; answers its fault and what it read over today's values.
int CheckReader(const uint8_t* data, size_t size, GameSettings* settings, uint16_t* line) {
    DefaultGameSettings(settings);
    const std::string before = Values(*settings);
    const int fault = ReadGameSettings(reinterpret_cast<const char*>(data), size, settings, line);
    if (fault != SettingsOk) {
        if (Values(*settings) != before)
            FuzzFailure("a refused file changed the settings");
        if (*line > size + 1)
            FuzzFailure("the fault is named at a line the file does not have");
        return fault;
    }
    bool good = Within(settings->FloppySet, IsSettingsSetName) &&
                Within(settings->CdSet, IsSettingsSetName) &&
                Within(settings->Directory, IsSettingsDirectory) &&
                Within(settings->Program, IsSettingsProgram) &&
                Within(settings->CdLetter, IsSettingsCdLetter);
    for (int type = 0; type < InstallTypes; ++type)
        good = good && Within(settings->TypeSet[type], IsSettingsSetName);
    if (!good)
        FuzzFailure("a value outside its limits was taken");
    const std::string written = WriteGameSettings(*settings);
    GameSettings again;
    DefaultGameSettings(&again);
    std::strcpy(again.Program, "OTHER");
    uint16_t againLine = 0;
    if (ReadGameSettings(written.data(), written.size(), &again, &againLine) != SettingsOk ||
        Values(again) != Values(*settings))
        FuzzFailure("the settings written again do not read back as they were");
    return fault;
}

// What the installer writes to the standard output for a file refused at `line`, from the
// catalogue start-up loaded.
std::string Refusal(uint16_t line) {
    char out[256];
    if (line != 0)
        std::snprintf(out, sizeof out, GetMessage(MessageSettingsFaulty), "GAME.CFG", line);
    else
        std::snprintf(out, sizeof out, GetMessage(MessageSettingsUnreadable), "GAME.CFG");
    return std::string(out) + "\r\n";
}

// The set and the room the destination check should choose from `s` for the markers and the
// install type (CD edition).
void Expected(const GameSettings& s, bool cdMarker, bool patchMarker, int type, const char** set,
              uint32_t* space) {
    *set = s.CdSet;
    *space = s.Space;
    if (cdMarker) {
        const int index = type == 2 ? 1 : type == 3 ? 2 : 0;
        *set = s.TypeSet[index];
        *space = s.TypeSpace[index];
    }
    if (patchMarker)
        *space = s.PatchSpace;
}

void CheckInstaller(const uint8_t* data, size_t size, int fault, uint16_t line,
                    const GameSettings& read) {
    const std::string root = FreshFuzzMachine(true);
    static bool catalogueWritten = false;
    if (!catalogueWritten) {
        WriteHostFile(root + "/a/INSTENG.DIP", EnglishCatalogue());
        catalogueWritten = true;
    }
    WriteHostFile(root + "/a/GAME.CFG", std::string(reinterpret_cast<const char*>(data), size));
    const bool cdMarker = size % 4 != 0, patchMarker = size / 4 % 2 != 0;
    const int type = static_cast<int>(size % 4); // 1 to 3 with CD.txt
    const std::pair<const char*, bool> markers[] = {{"CD.txt", cdMarker},
                                                    {"patch.txt", patchMarker}};
    for (const auto& [name, wanted] : markers)
        if (wanted)
            WriteHostFile(root + "/a/" + name, "");
        else
            std::remove((root + "/a/" + name).c_str());

    static char program[] = "A:\\CDINSTAL.EXE";
    static char* argv[] = {program, nullptr};
    const SimOutcome started = SimRun([] { StartUp(1, argv); });
    if (FsOpenHandleCount() != 0)
        FuzzFailure("start-up left a handle open");
    if (Sim.Video.ModeChanged)
        FuzzFailure("start-up touched the screen");
    // Another program's GAME.CFG is not read: the run goes on with today's values.
    if (fault != SettingsOk && fault != SettingsForeign) {
        if (started.End != SimEnd::Terminated || started.ExitCode != 2)
            FuzzFailure("a refused file did not end the run with exit code 2");
        if (Sim.Stdout != Refusal(line))
            FuzzFailure("the refusal says \"" + Sim.Stdout + "\", not \"" + Refusal(line) + "\"");
        if (Values(Settings) != Values(TodaysSettings) ||
            std::strcmp(InstallState.InstallPath, "QUARN\\TQ") != 0)
            FuzzFailure("a refused file changed what the installer holds");
        return;
    }
    if (started.End != SimEnd::Returned || !Sim.Stdout.empty())
        FuzzFailure("a good file did not let the run go on silently");
    if (Values(Settings) != Values(read) ||
        std::strcmp(InstallState.InstallPath, read.Directory) != 0)
        FuzzFailure("the installer holds other values than the file gives");

    // The destination check on the start drive's C:, with 1,000 bytes free.
    InstallState.InstallTypeSvga = type == 2 ? 1 : 0;
    InstallState.InstallTypeVga = type == 3 ? 1 : 0;
    Sim.Drives[2].FreeSpaceFixed = true;
    Sim.Drives[2].FreeSpace = DiskFreeSpace{1, 1000, 1, 1000};
    std::string shown;
    Sim.OnKeyRead = [&shown] { shown = SimRowText(24); };
    SimType(" ");
    int16_t result = -1;
    SimRun([&result] { result = CheckDestination(); });
    const char* set;
    uint32_t space;
    Expected(read, cdMarker, patchMarker, type, &set, &space);
    if (std::strcmp(InstallState.VolumeSetName, set) != 0)
        FuzzFailure(std::string("the check chose the set ") + InstallState.VolumeSetName);
    const bool tooLittle = space > 1000;
    if ((result == DestinationStop) != tooLittle ||
        (tooLittle && shown.find(std::to_string(space)) == std::string::npos))
        FuzzFailure("the check did not ask for " + std::to_string(space) + " bytes: " + shown);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GameSettings read;
    uint16_t line = 0;
    const int fault = CheckReader(data, size, &read, &line);
    CheckInstaller(data, size, fault, line, read);
    return 0;
}
