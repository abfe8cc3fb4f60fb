// Runs DOS programs under DOSBox without a window: drives over host folders, keys typed by the
// resident helper KEYS.COM exactly when the program waits for one, screens copied at marked
// moments, the exit code read back through IF ERRORLEVEL (DOSBox's own exit code is always 0).
#pragma once

#include "platform/common/VideoModel.h"
#include "screen/Keyboard.h"

#include <string>
#include <vector>

struct DosBoxDrive {
    char Letter;
    std::string Folder;
    std::string Kind; // "" a hard disk, "floppy" or "cdrom"
};

// A word of the key script: a key as INT 16h answers it, or a screen copy.
using ScriptWord = uint16_t;
constexpr ScriptWord ScriptScreen = 0xFFFF;
ScriptWord ScriptKey(KeyCode key); // an extended key for 128 and above
std::vector<ScriptWord> ScriptText(const std::string& text);

struct DosBoxRun {
    std::vector<DosBoxDrive> Drives;
    std::vector<std::string> Commands; // batch lines that start the program under test
    std::vector<ScriptWord> Script;
    int TimeoutSeconds = 60;
};

struct DosBoxResult {
    bool Finished = false;           // DOSBox ran the batch to its end in time
    std::string Problem;             // why not, with DOSBox's output
    int ExitCode = -1;               // the errorlevel after the last command
    std::vector<VideoModel> Screens; // the marked ones in order, then the one at the end
    int ScriptWords = 0, WordsUsed = 0, Reads = 0, ReadsPastEnd = 0;
};

// Empty when DOSBox and the DOS test programs are there, else why the tests cannot run.
std::string DosBoxUnavailable();
DosBoxResult RunInDosBox(const DosBoxRun& run);
std::string DosProgramPath(const std::string& name); // KEYS.COM, SMOKE.COM, INSTALL.COM, ...

// Compares a captured screen with tests/screens/<name>.screen, the golden screen that the
// simulated machine wrote; never rewrites the file.
void ExpectCapturedScreen(const std::string& name, const VideoModel& screen);
