/*
 * Runs a batch of DOS commands in DOSBox and compares the screens it captured with golden files.
 * RunInDosBox lays out a temporary folder with a configuration, a batch file, a key script and the
 * key helper, and mounts part of it as drive T:. Host and guest share nothing but the files there:
 * the script goes in, and the errorlevel lines, the capture and a completion marker come out.
 * These are decoded into a DosBoxResult before the folder is removed. The comparison functions at
 * the end take the decoded screens and report mismatches as test failures.
 */
#include "tests/dos/DosBox.h"

#include "tests/support/HostFiles.h"
#include "tests/support/Screens.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

// The name goes to the shell unquoted, so it must be a plain program name.
bool OnPath(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

namespace {

// Reads a little-endian word: the bytes 4B 43 give 0x434B. The casts to uint8_t keep a byte of
// 0x80 or more from being sign-extended over the other half. The caller makes sure that at + 1 is
// inside the string.
uint16_t WordAt(const std::string& bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                 static_cast<uint8_t>(bytes[at + 1]) << 8);
}

// 4000 bytes of character and attribute pairs, then one word each for the cursor's position and
// shape.
constexpr size_t ScreenRecordSize = 4004;
constexpr size_t CaptureHeaderSize = 16;

VideoModel ScreenFromRecord(const std::string& bytes, size_t at) {
    VideoModel screen;
    ResetVideo(screen);
    for (int i = 0; i < VideoCells; ++i) {
        screen.Cells[i].Character = static_cast<uint8_t>(bytes[at + 2 * i]);
        screen.Cells[i].Attribute = static_cast<uint8_t>(bytes[at + 2 * i + 1]);
    }
    const uint16_t position = WordAt(bytes, at + 4000);
    const uint16_t shape = WordAt(bytes, at + 4002);
    screen.CursorColumn = static_cast<uint8_t>(position);
    screen.CursorRow = static_cast<uint8_t>(position >> 8);
    screen.CursorLastLine = static_cast<uint8_t>(shape);
    screen.CursorFirstLine = static_cast<uint8_t>(shape >> 8);
    return screen;
}

std::string Configuration(const DosBoxRun& run, const fs::path& tools) {
    std::ostringstream conf;
    conf << "[sdl]\nfullscreen=false\n[dosbox]\nmachine=svga_s3\nmemsize=16\n"
            "[cpu]\ncore=normal\ncycles=max\n[mixer]\nnosound=true\n"
            "[dos]\nkeyboardlayout=none\n[autoexec]\n";
    for (const DosBoxDrive& drive : run.Drives) {
        conf << "mount " << drive.Letter << " \"" << drive.Folder << "\"";
        if (!drive.Kind.empty())
            conf << " -t " << drive.Kind;
        if (!drive.Options.empty())
            conf << " " << drive.Options;
        conf << "\n";
    }
    // T: is taken by the tools folder, so a run must not use that letter for a drive of its own.
    conf << "mount t \"" << tools.string() << "\"\n";
    // Without `call`, the batch file would not return here and `exit` would not be reached,
    // leaving DOSBox open until the timeout.
    conf << "t:\ncall t:\\run.bat\nexit\n";
    return conf.str();
}

// The program lines between loading the helper and the ladder that turns the errorlevel into
// lines of a file (DOSBox makes the redirect target even when the IF is false).
std::string Batch(const DosBoxRun& run) {
    std::ostringstream batch;
    batch << "@echo off\r\nt:\\keys.com t:\\script.key\r\n";
    for (const std::string& line : run.Commands)
        batch << line << "\r\n";
    // IF ERRORLEVEL n holds for every code of n or more, so an exit code of 3 writes three lines
    // and 0 writes none. The ladder comes before the After lines, whose programs could change the
    // errorlevel.
    for (int level = 1; level <= 255; ++level)
        batch << "if errorlevel " << level << " echo x>>t:\\el.txt\r\n";
    for (const std::string& line : run.After)
        batch << line << "\r\n";
    // The marker is written last, so its presence means that the whole batch ran.
    batch << "t:\\keys.com /w t:\\capture.bin\r\necho done>t:\\done.txt\r\n";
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

// The test programs' folder is searched first, so it wins when both hold the name. An empty result
// means that neither does.
std::string DosProgramPath(const std::string& name) {
    for (const char* folder : {DOS_TEST_PROGRAM_DIR, DOS_DIST_PROGRAM_DIR}) {
        const fs::path path = fs::path(folder) / name;
        if (fs::exists(path))
            return path.string();
    }
    return "";
}

std::string DosBoxUnavailable() {
    if (!OnPath("dosbox"))
        return "dosbox is not installed (apt-get install dosbox)";
    if (!OnPath("timeout"))
        return "timeout (coreutils) is missing";
    if (DosProgramPath("KEYS.COM").empty())
        return "the DOS programs were not built (no 16-bit toolchain)";
    return "";
}

// Call DosBoxUnavailable first: copying a KEYS.COM that was not built throws.
DosBoxResult RunInDosBox(const DosBoxRun& run) {
    DosBoxResult result;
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
    std::string script;
    // Low byte first, the order in which WordAt reads: 0x4800 is stored as 00 48.
    for (ScriptWord word : run.Script) {
        script += static_cast<char>(word & 0xFF);
        script += static_cast<char>(word >> 8);
    }
    WriteHostFile((tools / "SCRIPT.KEY").string(), script);
    WriteHostFile((tools / "RUN.BAT").string(), Batch(run));
    WriteHostFile((work / "dosbox.conf").string(), Configuration(run, tools));

    // Memcheck without the checks of undefined values, which DOSBox's own code sets off and
    // which double the time.
    const std::string valgrind =
        run.Valgrind ? "valgrind --tool=memcheck --undef-value-errors=no --log-file=valgrind.log "
                     : "";
    // HOME points at the work folder to keep the user's own DOSBox settings out of the run.
    // `timeout` wraps valgrind as well, and kills what still runs 5 seconds after its first
    // signal.
    const std::string command = "cd '" + work.string() + "' && HOME='" + work.string() +
                                "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -k 5 " +
                                std::to_string(run.TimeoutSeconds) + " " + valgrind +
                                "dosbox -conf dosbox.conf -exit > dosbox.log 2>&1";
    const int status = std::system(command.c_str());
    const std::string log = ReadHostFile((work / "dosbox.log").string());
    // The marker decides, not the status, as DOSBox's exit code says nothing about the batch. The
    // name is in capitals, unlike in the batch, because the host's file names may be
    // case-sensitive.
    if (!fs::exists(tools / "DONE.TXT")) {
        result.Problem = "DOSBox did not finish the run (status " + std::to_string(status) +
                         ", timeout " + std::to_string(run.TimeoutSeconds) + " s); its log:\n" +
                         log;
    } else {
        result.Finished = true;
    }
    if (run.Valgrind)
        result.MemoryErrors = InvalidAccesses(ReadHostFile((work / "valgrind.log").string()));
    const std::string levels = ReadHostFile((tools / "EL.TXT").string());
    result.ExitCode = 0;
    // Counts the ladder's lines and passes over their line ends.
    for (char c : levels)
        result.ExitCode += c == 'x';
    const std::string capture = ReadHostFile((tools / "CAPTURE.BIN").string());
    // The size is tested first, since WordAt does not check its bounds.
    if (capture.size() >= CaptureHeaderSize && WordAt(capture, 0) == 0x434B &&
        WordAt(capture, 2) == 2) {
        const size_t screens = WordAt(capture, 4);
        result.ScriptWords = WordAt(capture, 6);
        result.WordsUsed = WordAt(capture, 8);
        result.Reads = WordAt(capture, 10);
        result.ReadsPastEnd = WordAt(capture, 12);
        result.DiskChangesFailed = WordAt(capture, 14);
        for (size_t k = 0; k < screens; ++k) {
            const size_t at = CaptureHeaderSize + k * ScreenRecordSize;
            // The number of screens comes from the header, so a capture cut short yields just its
            // complete records. Three screens need 16 + 3 * 4004 = 12028 bytes.
            if (at + ScreenRecordSize > capture.size())
                break;
            result.Screens.push_back(ScreenFromRecord(capture, at));
        }
    } else if (result.Finished) {
        // A run without a usable capture counts as unfinished, so that tests stop before they look
        // at Screens. A run that had already failed keeps its first Problem.
        result.Finished = false;
        result.Problem = "the key helper wrote no capture; DOSBox's log:\n" + log;
    }
    const char* keep = std::getenv("DOSBOX_KEEP");
    // Unset, empty or starting with 0 removes the folder; DOSBOX_KEEP=1 leaves it for inspection.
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
