// screenshot: draws golden screen files as PNG pictures in a real VGA console font.
#include "tools/screenshot/ConsoleFont.h"
#include "tools/screenshot/Gallery.h"
#include "tools/screenshot/Picture.h"
#include "tools/screenshot/Png.h"
#include "tools/screenshot/ScreenFile.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

namespace {

// Set once at the start of main and then used as the prefix of error messages and in the usage
// text.
std::string Program = "screenshot"; // as it was called

// The stream is a parameter because requested help goes to standard output, while a wrong call
// prints the same text to standard error.
void Usage(std::ostream& out) {
    out << "usage: " << Program << " [--font FONT] SCREEN PICTURE\n"
        << "       " << Program << " [--font FONT] --all SCREENS DOCS\n"
        << "       " << Program
        << " [--font FONT] --check SCREENS DOCS\n"
           "Draws a golden screen file (tests/screens/<area>/<name>.screen) as a 640x400 PNG:\n"
           "80x25 cells of 8x16 dots in the sixteen text colours, blinking characters steady,\n"
           "the cursor as a bar over the scan lines of its shape when it is visible.\n"
           "--all draws every screen below SCREENS as DOCS/screens/<area>-<name>.png, removes\n"
           "pictures whose screen is gone and writes DOCS/screens.md, captioned from\n"
           "DOCS/screens/captions.txt; pictures whose pixels are unchanged are left alone.\n"
           "--check changes nothing and fails, naming each, when a picture or the page is out\n"
           "of date.\n"
           "FONT is a PSF console font of 8x16 with a Unicode table (gzip or not); the default\n"
           "is " SCREENSHOT_DEFAULT_FONT ".\n"
           "-h, --help shows this text.\n";
}

// Gives the font's name for the page. The compression suffix comes first in the list, so
// "font.psfu.gz" loses ".gz", then ".psfu", and becomes "font". The strict size test keeps a file
// named only ".gz" from ending up empty.
std::string FontName(const std::string& path) {
    std::string name = std::filesystem::path(path).filename().string();
    for (const char* suffix : {".gz", ".psfu", ".psf"})
        if (name.size() > std::strlen(suffix) &&
            name.compare(name.size() - std::strlen(suffix), std::string::npos, suffix) == 0)
            name.erase(name.size() - std::strlen(suffix));
    return name;
}

// Returns the exit status for main. The path is added to the message of ReadScreenFile, which is
// given only the text, while WritePicturePng already names the file in its own.
int DrawOne(const ConsoleFont& font, const std::string& screenPath,
            const std::string& picturePath) {
    std::ifstream in(screenPath, std::ios::binary);
    if (!in) {
        std::cerr << Program << ": cannot read " << screenPath << "\n";
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    VideoModel video;
    std::string error;
    if (!ReadScreenFile(text.str(), &video, &error)) {
        std::cerr << Program << ": " << screenPath << ": " << error << "\n";
        return 1;
    }
    if (!WritePicturePng(picturePath, DrawScreen(video, font), &error)) {
        std::cerr << Program << ": " << error << "\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 0 && argv[0] != nullptr)
        Program = std::filesystem::path(argv[0]).filename().string();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // Help is recognised only as the sole argument; together with others it is counted like any
    // operand or option.
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        Usage(std::cout);
        return 0;
    }
    std::string fontPath = SCREENSHOT_DEFAULT_FONT;
    // Options are taken from the front in a fixed order, --font with its value and then the mode.
    // Each is erased, so that only the two operands should remain.
    if (arguments.size() >= 2 && arguments[0] == "--font") {
        fontPath = arguments[1];
        arguments.erase(arguments.begin(), arguments.begin() + 2);
    }
    std::string mode;
    if (!arguments.empty() && (arguments[0] == "--all" || arguments[0] == "--check")) {
        mode = arguments[0];
        arguments.erase(arguments.begin());
    }
    // Catches a wrong operand count and also an option left over at the front, such as an unknown
    // one or a --font placed after --all. Status 2 marks a wrong call, 1 a failed or out-of-date
    // run.
    if (arguments.size() != 2 || arguments[0].rfind("--", 0) == 0) {
        Usage(std::cerr);
        return 2;
    }
    // The font is loaded before the modes part, so --check needs it as well: it draws every screen
    // again to compare.
    ConsoleFont font;
    std::string error;
    if (!LoadConsoleFont(fontPath, &font, &error)) {
        std::cerr << Program << ": " << error << "\n";
        return 1;
    }
    if (mode.empty())
        return DrawOne(font, arguments[0], arguments[1]);

    // The font's name becomes part of the page, so --check must be given a font of the same name
    // as the run that wrote the page, or it reports the page as out of date.
    const GalleryPaths paths{arguments[0], arguments[1], FontName(fontPath)};
    if (mode == "--check") {
        const std::vector<std::string> problems = CheckGallery(paths, font);
        for (const std::string& problem : problems)
            std::cerr << problem << "\n";
        if (problems.empty())
            return 0;
        std::cerr << "The screen pictures are out of date: run `" << RegenerateCommand
                  << "` and commit docs/screens.\n";
        return 1;
    }
    std::vector<std::string> log, errors;
    // The log is printed whatever the result, because pictures written before or after a failed
    // one stay on disk.
    const bool done = RegenerateGallery(paths, font, &log, &errors);
    for (const std::string& line : log)
        std::cout << line << "\n";
    for (const std::string& line : errors)
        std::cerr << Program << ": " << line << "\n";
    return done ? 0 : 1;
}
