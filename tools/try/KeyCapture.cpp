// keycapture: the host's side of the key feeder for game-installer-try. It checks a key script
// with the feeder's own reader before DOSBox starts, so that a faulty one is named with its
// line at once, writes it for the feeder in code page 437, the screen's, and turns the
// feeder's capture into a text file and a PNG picture of each screen.
#include "tools/keyfeeder/KeyCapture.h"
#include "platform/common/Cp437.h"
#include "tools/keyfeeder/KeyScript.h"
#include "tools/screenshot/ConsoleFont.h"
#include "tools/screenshot/Picture.h"
#include "tools/screenshot/Png.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr size_t ScriptBytesMax = 8192; // the feeder's buffer, its last byte never used
constexpr int ScreensMax = 15;

// Exit codes: 0 done, 1 a wait failed, 2 a faulty script or capture, or a malformed call.
constexpr int ExitWaitFailed = 1;
constexpr int ExitFault = 2;

bool ReadFile(const std::string& path, std::string* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream all;
    all << in.rdbuf();
    *bytes = all.str();
    return true;
}

// The line of the script, for a message about it.
std::string ScriptLine(const std::string& script, size_t line) {
    std::istringstream lines(script);
    std::string text;
    for (size_t n = 1; std::getline(lines, text); ++n)
        if (n == line)
            return text;
    return "";
}

// The script as the feeder reads it: its texts in code page 437, as the screen holds them, from
// the UTF-8 a person writes. False, with the line, for a character the code page lacks.
bool InCodePage(const std::string& path, const std::string& script, std::string* dos) {
    std::istringstream lines(script);
    std::string line, converted;
    dos->clear();
    for (size_t number = 1; std::getline(lines, line); ++number) {
        if (!Utf8TextToCp437(line, &converted)) {
            std::cerr << path << ":" << number
                      << ": a character that code page 437, the screen's, does not have (or no "
                         "UTF-8): "
                      << line << "\n";
            return false;
        }
        *dos += converted + (lines.eof() ? "" : "\n");
    }
    return true;
}

// Checks the script as the feeder will read it, and with `dosPath` writes it there so.
int CheckScript(const std::string& path, const std::string& dosPath) {
    std::string written, text;
    if (!ReadFile(path, &written)) {
        std::cerr << path << ": cannot be read\n";
        return ExitFault;
    }
    if (!InCodePage(path, written, &text))
        return ExitFault;
    if (text.size() >= ScriptBytesMax) {
        std::cerr << path << ": longer than the " << ScriptBytesMax - 1
                  << " bytes the key feeder reads\n";
        return ExitFault;
    }
    static KeyScript script; // some 6 KB: not on the stack
    uint16_t line = 0;
    const KeyScriptError error = ParseKeyScript(text.data(), text.size(), &script, &line);
    if (error != KeyScriptOk) {
        std::cerr << path << ":" << line << ": " << KeyScriptErrorText(error) << ": "
                  << ScriptLine(written, line) << "\n";
        return ExitFault;
    }
    // The try mounts the medium's own folder: a disk change would delete its files, and the
    // disks of a set are read from one folder already, where a key answers each prompt.
    std::istringstream lines(written);
    std::string words;
    for (uint16_t number = 1; std::getline(lines, words); ++number) {
        static KeyScript alone;
        uint16_t ignored = 0;
        ParseKeyScript(words.data(), words.size(), &alone, &ignored);
        for (uint16_t i = 0; i < alone.WordCount;
             i = static_cast<uint16_t>(i + ScriptWordLength(alone.Words[i])))
            if (alone.Words[i] == ScriptWordDisk) {
                std::cerr << path << ":" << number
                          << ": disk would delete the files of a drive, which here is the "
                             "medium's own folder or drive C:; the try reads the disks of a set "
                             "from one folder, where a key goes on at each prompt: "
                          << words << "\n";
                return ExitFault;
            }
    }
    int screens = 1; // the one at the end
    for (uint16_t i = 0; i < script.WordCount;
         i = static_cast<uint16_t>(i + ScriptWordLength(script.Words[i])))
        screens += script.Words[i] == ScriptWordScreen || script.Words[i] == ScriptWordWait;
    if (screens > ScreensMax) {
        std::cerr << path << ": " << screens - 1 << " screens and waits, more than the "
                  << ScreensMax - 1 << " the key feeder keeps\n";
        return ExitFault;
    }
    if (!dosPath.empty() && !(std::ofstream(dosPath, std::ios::binary) << text)) {
        std::cerr << dosPath << ": cannot be written\n";
        return ExitFault;
    }
    return 0;
}

// The screen's rows as UTF-8 text, without the blanks at their ends.
std::string ScreenText(const VideoModel& screen) {
    std::string text;
    for (int row = 0; row < VideoRows; ++row) {
        std::string cells;
        for (int column = 0; column < VideoColumns; ++column)
            cells += static_cast<char>(screen.Cells[row * VideoColumns + column].Character);
        cells.erase(cells.find_last_not_of(" \0", std::string::npos, 2) + 1);
        for (char c : cells) {
            char utf8[4];
            const int length =
                EncodeUtf8(Cp437ToUnicode(static_cast<uint8_t>(c == '\0' ? ' ' : c)), utf8);
            text.append(utf8, static_cast<size_t>(length));
        }
        text += "\n";
    }
    return text;
}

// Writes screen-NN.txt and screen-NN.png for each screen the feeder copied, the last one (on
// display when the run ended) as end.txt and end.png; says which wait failed, if one did.
int SaveScreens(const std::string& capturePath, const std::string& folder,
                const std::string& scriptPath, const std::string& fontPath) {
    std::string bytes, error;
    KeyCapture capture;
    if (!ReadFile(capturePath, &bytes) || !ReadKeyCapture(bytes, &capture)) {
        std::cerr << capturePath << ": not a capture of the key feeder\n";
        return ExitFault;
    }
    ConsoleFont font;
    if (!LoadConsoleFont(fontPath, &font, &error)) {
        std::cerr << error << "\n";
        return ExitFault;
    }
    std::error_code failure;
    fs::create_directories(folder, failure);
    for (size_t k = 0; k < capture.Screens.size(); ++k) {
        const VideoModel& screen = capture.Screens[k];
        char name[32];
        std::snprintf(name, sizeof name, "screen-%02zu", k + 1);
        const std::string base =
            (fs::path(folder) /
             (k + 1 == capture.Screens.size() ? std::string("end") : std::string(name)))
                .string();
        std::ofstream(base + ".txt", std::ios::binary) << ScreenText(screen);
        if (!WritePicturePng(base + ".png", DrawScreen(screen, font), &error)) {
            std::cerr << error << "\n";
            return ExitFault;
        }
        std::cout << "screen " << base << ".txt, " << base << ".png\n";
    }
    const int failedLine = capture.FailedWaitLine;
    if (failedLine != 0) {
        std::string script;
        ReadFile(scriptPath, &script);
        std::cerr << scriptPath << ":" << failedLine
                  << ": the wait timed out, its text never came on the screen: "
                  << ScriptLine(script, static_cast<size_t>(failedLine)) << "\n";
        return ExitWaitFailed;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string usage = "usage: keycapture --check SCRIPT [FEEDER-SCRIPT]\n"
                              "       keycapture CAPTURE FOLDER SCRIPT\n";
    if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--check")
        return CheckScript(argv[2], argc == 4 ? argv[3] : "");
    if (argc == 4)
        return SaveScreens(argv[1], argv[2], argv[3], KEYCAPTURE_FONT);
    std::cerr << usage;
    return ExitFault;
}
