// Runs DOS programs under DOSBox without a window: drives over host folders, keys typed by the
// key feeder KEYS.COM exactly when the program waits for one, screens copied at marked moments,
// the exit code read back through IF ERRORLEVEL (DOSBox's own exit code is always 0).
//
// Three builds of DOSBox run the same runs, chosen by DOS_EMULATOR: Debian's DOSBox 0.74-3
// (`dosbox`, the default), and DOSBox-X (`dosbox-x`) and a newer DOSBox (`dosbox-wasm`) built as
// WebAssembly, from the npm package `emulators` under node. The feeder types the keys and copies
// the screens under all three; what differs is behind DosBoxBackend (DosBox.cpp): how the
// emulator is started, how the drives' folders reach it and how what it wrote comes back.
#pragma once

#include "platform/common/VideoModel.h"
#include "screen/Keyboard.h"

#include <optional>
#include <string>
#include <vector>

struct DosBoxDrive {
    char Letter;
    std::string Folder;
    std::string Kind;    // "" a hard disk, "floppy" or "cdrom"
    std::string Options; // more of DOSBox's mount options, such as "-freesize 10"
};

// A word of the key script: a key as INT 16h answers it, a screen copy, or a disk change:
// ScriptDisk followed by DiskDrives(drive, from) empties the root of `drive` and copies the
// files of the root of `from` into it, as if the disk in `from` had been put into `drive`.
// The words go to the feeder as the lines of its plain script (ScriptSource).
using ScriptWord = uint16_t;
constexpr ScriptWord ScriptScreen = 0xFFFF;
constexpr ScriptWord ScriptDisk = 0xFFFE;
ScriptWord ScriptKey(KeyCode key); // an extended key for 128 and above
ScriptWord DiskDrives(char drive, char from);
std::vector<ScriptWord> ScriptText(const std::string& text);
// The feeder's script for the words: key names, quoted characters, `screen` and `disk`.
std::string ScriptSource(const std::vector<ScriptWord>& words);

enum class DosBoxBuild { Debian, X, Wasm };
// The build DOS_EMULATOR chooses, and its name there.
DosBoxBuild SelectedDosBox();
const char* DosBoxName(DosBoxBuild build);

struct DosBoxRun {
    std::vector<DosBoxDrive> Drives;
    std::vector<std::string> Commands; // batch lines that start the program under test
    std::vector<std::string> After;    // batch lines run once its exit code has been read
    std::vector<ScriptWord> Script;
    std::string ScriptLines; // the feeder's script as written, in place of Script when not empty
    std::string CpuType;     // [cpu] cputype, as DOSBox-X names the processors ("286", "8086")
    bool Feeder = true;      // without it nothing is typed and no screen is copied
    std::optional<DosBoxBuild> Build; // in place of DOS_EMULATOR's choice
    int TimeoutSeconds = 60;
    bool Valgrind = false; // run Debian's DOSBox under valgrind's memcheck
};

struct DosBoxResult {
    bool Finished = false;           // DOSBox ran the batch to its end in time
    std::string Problem;             // why not, with DOSBox's output
    int ExitCode = -1;               // the errorlevel after the last command
    std::vector<VideoModel> Screens; // the marked ones in order, then the one at the end
    int ScriptWords = 0, WordsUsed = 0, Reads = 0, ReadsPastEnd = 0;
    int DiskChangesFailed = 0;
    int FailedWaitLine = 0;   // the script's line of a wait whose text never came, or 0
    bool FeederLoaded = true; // KEYS.COM took the script
    std::string MemoryErrors; // valgrind's reports of invalid reads and writes, when run so
};

// Empty when DOSBox and the DOS test programs are there, else why the tests cannot run. The
// WebAssembly builds are never skipped: a run without node or the package fails and says so.
std::string DosBoxUnavailable();
// Whether the shell finds `program` (mformat, valgrind, ...).
bool OnPath(const std::string& program);
DosBoxResult RunInDosBox(const DosBoxRun& run);
std::string DosProgramPath(const std::string& name); // KEYS.COM, SMOKE.COM, INSTALL.COM, ...

// Compares a captured screen with tests/screens/<name>.screen, the golden screen that the
// simulated machine wrote; never rewrites the file.
void ExpectCapturedScreen(const std::string& name, const VideoModel& screen);
// The same for rows first to last (1 to 25) only, cursor aside: for golden screens that a
// part of the installer drew on its own, where a whole run has drawn more around it.
void ExpectCapturedRows(const std::string& name, const VideoModel& screen, int first, int last);
