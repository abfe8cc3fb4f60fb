#include "tests/dos/DosBox.h"

#include "tests/support/HostFiles.h"
#include "tests/support/Screens.h"
#include "tools/keyfeeder/KeyCapture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

// The name goes to the shell unquoted, so it must be a plain program name.
bool OnPath(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

namespace {

// A drive's folder as the configuration names it, and the folder on the host.
struct DriveFolder {
    char Letter;
    std::string HostFolder;
};

std::string Configuration(const DosBoxRun& run, const std::vector<std::string>& folders) {
    std::ostringstream conf;
    conf << "[sdl]\nfullscreen=false\n[dosbox]\nmachine=svga_s3\nmemsize=16\n"
            "[cpu]\ncore=normal\ncycles=max\n";
    if (!run.CpuType.empty())
        conf << "cputype=" << run.CpuType << "\n";
    conf << "[mixer]\nnosound=true\n[dos]\nkeyboardlayout=none\n[autoexec]\n";
    for (size_t i = 0; i < run.Drives.size(); ++i) {
        const DosBoxDrive& drive = run.Drives[i];
        conf << "mount " << drive.Letter << " \"" << folders[i] << "\"";
        if (!drive.Kind.empty())
            conf << " -t " << drive.Kind;
        if (!drive.Options.empty())
            conf << " " << drive.Options;
        conf << "\n";
    }
    conf << "mount t \"" << folders.back() << "\"\n";
    conf << "t:\ncall t:\\run.bat\nexit\n";
    return conf.str();
}

// The program lines between loading the feeder and the ladder that turns the errorlevel into
// lines of a file (DOSBox makes the redirect target even when the IF is false). A script the
// feeder refuses runs nothing.
std::string Batch(const DosBoxRun& run, const std::string& firstLines) {
    std::ostringstream batch;
    batch << "@echo off\r\n" << firstLines;
    if (run.Feeder)
        batch << "t:\\keys.com t:\\script.key > t:\\keys.out\r\nif errorlevel 1 goto refused\r\n";
    for (const std::string& line : run.Commands)
        batch << line << "\r\n";
    for (int level = 1; level <= 255; ++level)
        batch << "if errorlevel " << level << " echo x>>t:\\el.txt\r\n";
    for (const std::string& line : run.After)
        batch << line << "\r\n";
    if (run.Feeder)
        batch << "t:\\keys.com /w t:\\capture.bin\r\n";
    batch << "goto done\r\n:refused\r\n"
             "echo refused>t:\\refused.txt\r\n:done\r\necho done>t:\\done.txt\r\n";
    return batch.str();
}

// The invalid reads and writes of a valgrind log, each with its stack and the block it hit,
// without valgrind's "==pid==" prefixes.
std::string InvalidAccesses(const std::string& log) {
    std::istringstream lines(log);
    std::string line, reports;
    bool inReport = false;
    while (std::getline(lines, line)) {
        // In "==123== Invalid read of size 4" the second "== " is found at 5 and the text starts
        // at 8. A line without the prefix is taken whole.
        const size_t prefix = line.rfind("==", 0) == 0 ? line.find("== ", 2) : std::string::npos;
        const std::string text = prefix == std::string::npos ? line : line.substr(prefix + 3);
        // A report runs from its heading to the next blank line, which keeps the stack and the
        // block description with it.
        if (text.rfind("Invalid read", 0) == 0 || text.rfind("Invalid write", 0) == 0)
            inReport = true;
        else if (text.empty() || text.find_first_not_of(' ') == std::string::npos)
            inReport = false;
        if (inReport)
            reports += text + "\n";
    }
    return reports;
}

} // namespace

// An extended key has a zero low byte and its scan code in the high byte: 200 becomes 72 << 8, or
// 0x4800.
ScriptWord ScriptKey(KeyCode key) {
    if (key >= 128)
        return static_cast<ScriptWord>((key & 0x7F) << 8);
    return key;
}

ScriptWord DiskDrives(char drive, char from) {
    return static_cast<ScriptWord>(static_cast<uint8_t>(drive) << 8 | static_cast<uint8_t>(from));
}

std::vector<ScriptWord> ScriptText(const std::string& text) {
    std::vector<ScriptWord> words;
    // Without the cast, a signed char of 0xFF would widen to 0xFFFF, which is ScriptScreen.
    for (char c : text)
        words.push_back(static_cast<uint8_t>(c));
    return words;
}

std::string ScriptSource(const std::vector<ScriptWord>& words) {
    static const std::map<ScriptWord, const char*> Names = {
        {13, "Enter"},     {27, "Esc"},      {32, "Space"},    {8, "Backspace"},
        {9, "Tab"},        {0x4800, "Up"},   {0x5000, "Down"}, {0x4B00, "Left"},
        {0x4D00, "Right"}, {0x4700, "Home"}, {0x4F00, "End"},  {0x4900, "PgUp"},
        {0x5100, "PgDn"},  {0x5200, "Ins"},  {0x5300, "Del"},  {0x3B00, "F1"}};
    std::string source;
    for (size_t i = 0; i < words.size(); ++i) {
        const ScriptWord word = words[i];
        if (word == ScriptScreen) {
            source += "screen\n";
        } else if (word == ScriptDisk && i + 1 < words.size()) {
            const ScriptWord drives = words[++i];
            source += std::string("disk ") + static_cast<char>(drives >> 8) + ": " +
                      static_cast<char>(drives & 0xFF) + ":\n";
        } else if (Names.count(word)) {
            source += std::string(Names.at(word)) + "\n";
        } else if (word > 32 && word < 127) {
            const char c = static_cast<char>(word);
            source += std::string("\"") + (c == '"' || c == '\\' ? "\\" : "") + c + "\"\n";
        } else {
            ADD_FAILURE() << "no name in the feeder's scripts for the key word " << word;
        }
    }
    return source;
}

DosBoxBuild SelectedDosBox() {
    const char* chosen = std::getenv("DOS_EMULATOR");
    const std::string name = chosen == nullptr ? "" : chosen;
    if (name == "dosbox-x")
        return DosBoxBuild::X;
    if (name == "dosbox-wasm")
        return DosBoxBuild::Wasm;
    if (!name.empty() && name != "dosbox")
        ADD_FAILURE() << "DOS_EMULATOR=" << name << " names none of dosbox, dosbox-x, dosbox-wasm";
    return DosBoxBuild::Debian;
}

const char* DosBoxName(DosBoxBuild build) {
    switch (build) {
    case DosBoxBuild::Debian:
        return "Debian's DOSBox";
    case DosBoxBuild::X:
        return "DOSBox-X";
    case DosBoxBuild::Wasm:
        return "the newer DOSBox";
    }
    return "";
}

std::string DosProgramPath(const std::string& name) {
    // The shipped programs first: a build tree of before the key feeder shipped still holds
    // the test suite's own KEYS.COM among the test programs.
    for (const char* folder : {DOS_DIST_PROGRAM_DIR, DOS_TEST_PROGRAM_DIR}) {
        const fs::path path = fs::path(folder) / name;
        if (fs::exists(path))
            return path.string();
    }
    return "";
}

namespace {

// What differs between the builds: how one starts on a run's folder, how the drives' folders
// reach it and how what it wrote comes back into them. Keys, screens, the exit code and every
// check are the same for all.
struct DosBoxBackend {
    virtual ~DosBoxBackend() = default;
    // Empty when the build can run here, else what is missing.
    virtual std::string Missing() const = 0;
    // The folder as the configuration's mount names it.
    virtual std::string MountedFolder(const DriveFolder& drive) const = 0;
    // Batch lines that make the drives as the host folders hold them, before anything else.
    virtual std::string FirstLines(const std::vector<DosBoxDrive>&) const { return ""; }
    // A resident program of the test suite that the build needs loaded first, or "".
    virtual std::string Resident() const { return ""; }
    // Runs the configuration to its end or the timeout; afterwards each drive's host folder holds
    // what the run left on it. `log` receives the emulator's output.
    virtual int Run(const fs::path& work, const std::string& configuration,
                    const std::vector<DriveFolder>& drives, const DosBoxRun& run,
                    std::string* log) const = 0;
};

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// Debian's DOSBox mounts the host folders themselves and leaves with -exit.
struct DebianDosBox : DosBoxBackend {
    std::string Missing() const override {
        if (!OnPath("dosbox"))
            return "dosbox is not installed (apt-get install dosbox)";
        return "";
    }
    std::string MountedFolder(const DriveFolder& drive) const override { return drive.HostFolder; }
    int Run(const fs::path& work, const std::string& configuration, const std::vector<DriveFolder>&,
            const DosBoxRun& run, std::string* log) const override {
        WriteHostFile((work / "dosbox.conf").string(), configuration);
        // Memcheck without the checks of undefined values, which DOSBox's own code sets off and
        // which double the time.
        const std::string valgrind =
            run.Valgrind
                ? "valgrind --tool=memcheck --undef-value-errors=no --log-file=valgrind.log "
                : "";
        const std::string command = "cd " + Quoted(work.string()) +
                                    " && HOME=" + Quoted(work.string()) +
                                    " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -k 5 " +
                                    std::to_string(run.TimeoutSeconds) + " " + valgrind +
                                    "dosbox -conf dosbox.conf -exit > dosbox.log 2>&1";
        const int status = std::system(command.c_str());
        *log = ReadHostFile((work / "dosbox.log").string());
        return status;
    }
};

// The emulator's WebAssembly stopped in a trap of its own, as node reports it.
bool Trapped(const std::string& log) {
    for (const char* trap : {"RuntimeError: null function or function signature mismatch",
                             "RuntimeError: unreachable"})
        if (log.find(std::string(trap) + "\n    at wasm://") != std::string::npos)
            return true;
    return false;
}

// DOSBox-X and the newer DOSBox of the npm package run in node (run-dosbox.js): the folders go in
// as files under their letters, the configuration mounts them by those names, and the driver
// writes what they hold back over the host folders when the run has ended.
struct WasmDosBox : DosBoxBackend {
    explicit WasmDosBox(const char* emulator) : Emulator(emulator) {}
    std::string Missing() const override {
        if (!OnPath("node"))
            return "node is not installed (scripts/install-dependencies installs nodejs and npm)";
        if (!fs::exists(std::string(DOS_EMULATORS_DIR) + "/node_modules/emulators/package.json"))
            return "the npm package emulators is not installed (npm ci --prefix "
                   "tests/dos/emulators, as scripts/install-dependencies does)";
        return "";
    }
    std::string MountedFolder(const DriveFolder& drive) const override {
        return std::string(1, static_cast<char>(std::tolower(drive.Letter)));
    }
    // DOSBox-X traps when a program ends with a file it wrote still open (ExitSync.cpp).
    std::string Resident() const override {
        return std::string(Emulator) == "dosbox-x" ? "EXITSYNC.COM" : "";
    }
    // The package takes files only: an empty folder goes in with a placeholder file, which goes
    // again where the drive can be written (a CD keeps it, and nothing reads it there).
    std::string FirstLines(const std::vector<DosBoxDrive>& drives) const override {
        std::string lines;
        for (const DosBoxDrive& drive : drives) {
            if (drive.Kind == "cdrom")
                continue;
            std::vector<fs::path> empty;
            if (fs::is_empty(drive.Folder))
                empty.push_back("");
            for (const auto& entry : fs::recursive_directory_iterator(drive.Folder))
                if (entry.is_directory() && fs::is_empty(entry.path()))
                    empty.push_back(fs::relative(entry.path(), drive.Folder));
            for (const fs::path& folder : empty) {
                std::string dos = std::string(1, drive.Letter) + ":\\";
                for (const auto& part : folder)
                    dos += part.string() + "\\";
                dos += "_EMPTY_.$$$";
                lines += "if exist " + dos + " del " + dos + "\r\n";
            }
        }
        return lines;
    }
    int Run(const fs::path& work, const std::string& configuration,
            const std::vector<DriveFolder>& drives, const DosBoxRun& run,
            std::string* log) const override {
        WriteHostFile((work / "dosbox.conf").string(), configuration);
        std::string folders;
        for (const DriveFolder& drive : drives)
            folders += MountedFolder(drive) + "=" + drive.HostFolder + "\n";
        WriteHostFile((work / "folders").string(), folders);
        // The emulator's own time is close to the host's under cycles=max; node, the package's
        // start and the copies back take some seconds of their own.
        const std::string command =
            "cd " + Quoted(work.string()) + " && DOS_RUN_EMULATOR=" + Emulator +
            " DOS_RUN_CONF=dosbox.conf DOS_RUN_FOLDERS=\"$(cat folders)\" DOS_RUN_DONE=t/DONE.TXT"
            " DOS_RUN_TIMEOUT=" +
            std::to_string(run.TimeoutSeconds) + " timeout -k 5 " +
            std::to_string(run.TimeoutSeconds + 30) + " node " +
            Quoted(std::string(DOS_EMULATORS_DIR) + "/run-dosbox.js") + " > dosbox.log 2>&1";
        int status = std::system(command.c_str());
        *log = ReadHostFile((work / "dosbox.log").string());
        // DOSBox-X's WebAssembly build now and then resumes on a broken call stack after a
        // pause inside a call it makes into the emulated machine from within DOS or a program
        // of its own, and stops in a trap ("RuntimeError: null function or function signature
        // mismatch" or "RuntimeError: unreachable"). The tests avoid the calls that were seen
        // to trap (ExitSync.cpp, the unmount in ImageTest.cpp); a run that traps all the same
        // wrote nothing back, so it runs again on the same host folders, twice at most. Any
        // other failure stands.
        int runs = 1;
        for (; runs <= 2 && status != 0 && !fs::exists(work / "t" / "DONE.TXT") && Trapped(*log);
             ++runs) {
            std::printf("%s trapped; the run goes again\n", Emulator);
            status = std::system(command.c_str());
            *log = ReadHostFile((work / "dosbox.log").string());
        }
        // A crash prints the whole minified program first: its last lines say what happened.
        constexpr size_t LogTail = 4000;
        if (log->size() > LogTail)
            *log = "..." + log->substr(log->size() - LogTail);
        if (runs > 1)
            *log += "(the last of " + std::to_string(runs) + " runs: the ones before trapped)\n";
        return status;
    }
    const char* Emulator;
};

const DosBoxBackend& Backend(DosBoxBuild build) {
    static const DebianDosBox debian;
    static const WasmDosBox x("dosbox-x"), wasm("dosbox-wasm");
    switch (build) {
    case DosBoxBuild::X:
        return x;
    case DosBoxBuild::Wasm:
        return wasm;
    case DosBoxBuild::Debian:
        break;
    }
    return debian;
}

// What the command that ran the emulator ended with, for a run that did not finish.
std::string HowItEnded(int status, int timeoutSeconds) {
    if (status == -1)
        return "the emulator could not be started";
    if (WIFSIGNALED(status))
        return "ended by signal " + std::to_string(WTERMSIG(status));
    const std::string limit = std::to_string(timeoutSeconds) + " s";
    switch (WEXITSTATUS(status)) {
    case 0:
        return "the emulator ended without it";
    case 124:
    case 137:
        return "stopped at the run's time limit of " + limit;
    case 3: // run-dosbox.js
        return "run-dosbox.js waited " + limit + " for it";
    default:
        return "exit code " + std::to_string(WEXITSTATUS(status));
    }
}

void TakeCapture(const KeyCapture& capture, DosBoxResult* result) {
    result->ScriptWords = capture.ScriptWords;
    result->WordsUsed = capture.WordsUsed;
    result->Reads = capture.Reads;
    result->ReadsPastEnd = capture.ReadsPastEnd;
    result->DiskChangesFailed = capture.DiskChangesFailed;
    result->FailedWaitLine = capture.FailedWaitLine;
    result->Screens = capture.Screens;
}

} // namespace

std::string DosBoxUnavailable() {
    if (SelectedDosBox() == DosBoxBuild::Debian) {
        const std::string missing = Backend(DosBoxBuild::Debian).Missing();
        if (!missing.empty())
            return missing;
    }
    if (!OnPath("timeout"))
        return "timeout (coreutils) is missing";
    if (DosProgramPath("KEYS.COM").empty())
        return "the DOS programs were not built (no 16-bit toolchain)";
    return "";
}

DosBoxResult RunInDosBox(const DosBoxRun& run) {
    DosBoxResult result;
    const DosBoxBuild build = run.Build ? *run.Build : SelectedDosBox();
    const DosBoxBackend& backend = Backend(build);
    result.Problem = backend.Missing();
    if (!result.Problem.empty()) {
        result.Problem = std::string(DosBoxName(build)) + " cannot run: " + result.Problem;
        return result;
    }
    const std::string resident = backend.Resident();
    if (!resident.empty() && DosProgramPath(resident).empty()) {
        result.Problem = std::string(DosBoxName(build)) + " needs the test program " + resident +
                         ", which was not built";
        return result;
    }
    char pattern[] = "/tmp/dosbox-run-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) {
        result.Problem = "no temporary folder";
        return result;
    }
    const fs::path work = made;
    const fs::path tools = work / "t";
    fs::create_directories(tools);
    fs::copy_file(DosProgramPath("KEYS.COM"), tools / "KEYS.COM");
    std::string firstLines = backend.FirstLines(run.Drives);
    if (!resident.empty()) {
        fs::copy_file(DosProgramPath(resident), tools / resident);
        firstLines = "t:\\" + resident + "\r\n" + firstLines;
    }
    WriteHostFile((tools / "SCRIPT.KEY").string(),
                  run.ScriptLines.empty() ? ScriptSource(run.Script) : run.ScriptLines);
    WriteHostFile((tools / "RUN.BAT").string(), Batch(run, firstLines));

    std::vector<DriveFolder> drives;
    for (const DosBoxDrive& drive : run.Drives)
        drives.push_back({drive.Letter, drive.Folder});
    drives.push_back({'T', tools.string()});
    std::vector<std::string> mounted;
    for (const DriveFolder& drive : drives)
        mounted.push_back(backend.MountedFolder(drive));
    std::string log;
    const int status = backend.Run(work, Configuration(run, mounted), drives, run, &log);
    if (!fs::exists(tools / "DONE.TXT")) {
        result.Problem = std::string(DosBoxName(build)) +
                         " did not finish the run: T:\\DONE.TXT, which the batch's last line "
                         "writes, never came (" +
                         HowItEnded(status, run.TimeoutSeconds) + "); its log:\n" + log;
    } else if (fs::exists(tools / "REFUSED.TXT")) {
        result.FeederLoaded = false;
        result.Problem =
            "the key feeder refused the script: " + ReadHostFile((tools / "KEYS.OUT").string());
    } else {
        result.Finished = true;
    }
    if (run.Valgrind)
        result.MemoryErrors = InvalidAccesses(ReadHostFile((work / "valgrind.log").string()));
    const std::string levels = ReadHostFile((tools / "EL.TXT").string());
    result.ExitCode = 0;
    for (char c : levels)
        result.ExitCode += c == 'x';
    KeyCapture capture;
    if (ReadKeyCapture(ReadHostFile((tools / "CAPTURE.BIN").string()), &capture)) {
        TakeCapture(capture, &result);
    } else if (result.Finished && run.Feeder) {
        result.Finished = false;
        result.Problem = std::string("the key feeder wrote no capture; ") + DosBoxName(build) +
                         "'s log:\n" + log;
    }
    const char* keep = std::getenv("DOSBOX_KEEP");
    if (keep == nullptr || *keep == '\0' || *keep == '0') {
        std::error_code ignored;
        fs::remove_all(work, ignored);
    } else {
        std::printf("DOSBox run kept in %s\n", work.c_str());
    }
    return result;
}

namespace {

// Records the test failure itself, so callers just return on false. An empty golden file is
// treated like a missing one.
bool ReadGolden(const std::string& path, const VideoModel& screen, VideoModel* expected) {
    const std::string golden = ReadHostFile(path);
    if (golden.empty()) {
        ADD_FAILURE() << "no golden screen " << path
                      << " (the simulated machine's tests write it with UPDATE_SCREENS=1); "
                         "DOSBox showed:\n"
                      << RenderScreen(screen);
        return false;
    }
    std::string error;
    if (!ParseScreen(golden, expected, &error)) {
        ADD_FAILURE() << path << ": " << error;
        return false;
    }
    return true;
}

std::string GoldenPath(const std::string& name) {
    return std::string(TEST_SOURCE_DIR) + "/screens/" + name + ".screen";
}

} // namespace

void ExpectCapturedRows(const std::string& name, const VideoModel& screen, int first, int last) {
    const std::string path = GoldenPath(name);
    VideoModel expected;
    if (!ReadGolden(path, screen, &expected))
        return;
    // The rows outside the range and the cursor are taken from the golden screen, so that
    // only the range is compared.
    VideoModel compared = expected;
    // Rows count from 1 and cells from 0: with 80 columns, rows 24 to 25 are cells 1840 to 1999.
    for (int i = (first - 1) * VideoColumns; i < last * VideoColumns; ++i)
        compared.Cells[i] = screen.Cells[i];
    const std::string difference = DescribeScreenDifference(expected, compared);
    if (!difference.empty())
        ADD_FAILURE() << "DOSBox's rows " << first << " to " << last << " differ from " << path
                      << ":\n"
                      << difference << "DOSBox showed:\n"
                      << RenderScreen(screen);
}

// Here the captured screen is compared whole, cursor included.
void ExpectCapturedScreen(const std::string& name, const VideoModel& screen) {
    const std::string path = GoldenPath(name);
    VideoModel expected;
    if (!ReadGolden(path, screen, &expected))
        return;
    const std::string difference = DescribeScreenDifference(expected, screen);
    if (!difference.empty())
        ADD_FAILURE() << "DOSBox's screen differs from " << path << ":\n"
                      << difference << "DOSBox showed:\n"
                      << RenderScreen(screen);
}
