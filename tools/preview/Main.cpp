// preview-install, preview-cdinstall: draws every screen a player of one edition can meet, by the
// installer's own code on the simulated machine, for each language of a medium. The packer's
// --preview runs it and makes the pictures and pages.
#include "base/Catalogue.h"
#include "base/GameSettings.h"
#include "platform/Edition.h"
#include "tools/preview/PreviewMachine.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Program = EditionCd ? "preview-cdinstall" : "preview-install";
// Inclusive: a catalogue of 65535 bytes passes and one of 65536 is refused.
constexpr uintmax_t LargestCatalogue = 0xFFFF;

void Usage(std::ostream& out) {
    out << "usage: " << Program << " [--volumes N] FOLDER OUT\n"
        << "Draws every screen a player of the " << (EditionCd ? "CD" : "floppy")
        << " edition can meet, with the catalogues\n"
           "INST*.DIP, the settings GAME.CFG and the marker files of the installer's FOLDER on a\n"
           "medium: the installer's own code runs on the simulated machine once for each screen\n"
           "and language. Each screen goes to OUT/<LANGUAGE>/<name>.screen, and OUT/screens.txt\n"
           "lists them in the order a player meets them (\"screen LANGUAGE NAME CAPTION\"), then\n"
           "notes of the screens this medium never shows (\"note TEXT\"). packer --preview\n"
           "runs it and draws the pictures and pages.\n"
           "  --volumes N  the volumes of the game's set (default 1): from 2 the disk prompts\n"
           "  -h, --help   show this text\n";
}

// The cast to unsigned char matters: toupper is undefined for a negative char, which a byte from
// 0x80 up is where char is signed.
std::string Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The medium's languages (INSTENG.DIP, ...), its settings and the marker files it holds.
bool ReadMedium(const std::string& folder, PreviewMedium* medium,
                std::vector<std::string>* languages, std::string* error) {
    // The defaults come first and ReadGameSettings writes over them, so a folder without a
    // GAME.CFG still yields a directory, set names and the room needed.
    GameSettings settings;
    DefaultGameSettings(&settings);
    bool cd = false, svga = false, patch = false;
    std::error_code failure;
    // The error_code forms do not throw. A failed open or step leaves the loop through `failure`,
    // which is reported below it, apart from an ordinary end of the folder.
    for (fs::directory_iterator it(folder, failure), end; !failure && it != end;
         it.increment(failure)) {
        // Only the copy used for comparing is in upper case; the file itself is opened by its own
        // path, so insteng.dip is found on a host that tells case apart.
        const std::string name = Upper(it->path().filename().string());
        // A catalogue of a code the installer does not know is never read.
        const bool catalogue =
            name.size() == 11 && name.rfind("INST", 0) == 0 && name.compare(7, 4, ".DIP") == 0 &&
            std::any_of(std::begin(LanguageTable), std::end(LanguageTable),
                        [&](const char* code) { return name.compare(4, 3, code) == 0; });
        if (!catalogue && name != "GAME.CFG" && name != "CD.TXT" && name != "SVGA.TXT" &&
            name != "PATCH.TXT")
            continue;
        // A FIFO or a device would hold the preview at its open, or feed it without end.
        std::error_code kind;
        // Files of other names were passed over above, so a folder or a pipe stops the preview
        // only when it bears a name the installer would look for.
        if (!fs::is_regular_file(it->path(), kind)) {
            *error = it->path().string() + " is not a regular file: the installer cannot read it";
            return false;
        }
        // A marker counts by its presence alone; its contents are not looked at.
        cd = cd || name == "CD.TXT";
        svga = svga || name == "SVGA.TXT";
        patch = patch || name == "PATCH.TXT";
        // The installer reads a catalogue of less than 64 KB, and every screen copies it.
        if (catalogue && fs::file_size(it->path(), kind) > LargestCatalogue && !kind) {
            *error = it->path().string() + " is larger than the " +
                     std::to_string(LargestCatalogue) +
                     " bytes of a catalogue the installer reads (packer --check tells more)";
            return false;
        }
        // The code is the three characters after INST: INSTENG.DIP gives ENG, which later names
        // the output folder and is the argument the installer is started with.
        if (catalogue)
            languages->push_back(name.substr(4, 3));
        if (name != "GAME.CFG")
            continue;
        const std::string text = SettingsAsRead(it->path());
        uint16_t line = 0;
        const int fault = ReadGameSettings(text.data(), text.size(), &settings, &line);
        // Another program's GAME.CFG, which the installer does not read either.
        if (fault != SettingsOk && fault != SettingsForeign) {
            *error = it->path().string() + " line " + std::to_string(line) + ": " +
                     SettingsFaultText(fault) + " (packer --check tells more)";
            return false;
        }
    }
    // Tested before the empty list, so that a folder that cannot be opened is not reported as one
    // without catalogues.
    if (failure) {
        *error = "cannot read " + folder + ": " + failure.message();
        return false;
    }
    if (languages->empty()) {
        *error = folder + " holds no catalogue INST*.DIP";
        return false;
    }
    // A directory is listed in no set order; sorting gives screens.txt the same order of languages
    // on every host.
    std::sort(languages->begin(), languages->end());
    medium->Folder = folder;
    medium->Directory = settings.Directory;
    // The room the destination check asks for, as the installer chooses it (the standard install
    // type on a CD with CD.txt).
    medium->Space = svga ? settings.SvgaSpace : settings.Space;
    // The later choice wins. A CD edition's folder with SVGA.TXT, CD.TXT and PATCH.TXT goes from
    // SvgaSpace to TypeSpace[0] and ends at PatchSpace; a floppy edition stops at the choice
    // between SvgaSpace and Space.
    if (EditionCd && cd)
        medium->Space = settings.TypeSpace[0];
    if (EditionCd && patch)
        medium->Space = settings.PatchSpace;
    // Settings may give one name to several sets. Each name is kept once, compared by its text, so
    // that WriteSets does not write the same volumes again.
    for (const char* set : {settings.FloppySet, settings.CdSet, settings.TypeSet[0],
                            settings.TypeSet[1], settings.TypeSet[2]})
        if (std::find(medium->Sets.begin(), medium->Sets.end(), set) == medium->Sets.end())
            medium->Sets.push_back(set);
    return true;
}

} // namespace

// Exit codes: 0 when every screen was drawn, 1 when the medium, a screen or the list failed, 2 for
// a wrong command line.
int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        Usage(std::cout);
        return 0;
    }
    PreviewMedium medium;
    // The option is taken only in first place and with both folders after it; any other
    // arrangement reaches the usage text below.
    if (arguments.size() == 4 && arguments[0] == "--volumes") {
        const std::string& count = arguments[1];
        // Three digits at most, so std::stoul can neither throw nor overflow: 999 passes, 1000 is
        // refused. A count of 0 passes too and acts as 1, since later code asks only whether there
        // is more than one volume.
        if (count.empty() || count.size() > 3 ||
            count.find_first_not_of("0123456789") != std::string::npos) {
            std::cerr << Program << ": --volumes takes a number of volumes, not " << count << "\n";
            return 2;
        }
        medium.Volumes = std::stoul(count);
        // With the option and its number gone, FOLDER and OUT are arguments 0 and 1 in both forms
        // of the command.
        arguments.erase(arguments.begin(), arguments.begin() + 2);
    }
    if (arguments.size() != 2 || arguments[0].rfind("-", 0) == 0) {
        Usage(std::cerr);
        return 2;
    }
    std::vector<std::string> languages;
    std::string error;
    if (!ReadMedium(arguments[0], &medium, &languages, &error)) {
        std::cerr << Program << ": " << error << "\n";
        return 1;
    }
    const fs::path out = arguments[1];
    // The plan depends on the medium and not on the language, so one plan serves every catalogue.
    const PreviewPlan plan = PlanPreview(medium);
    // The list is gathered in memory and written last, since the notes have to follow the screens
    // of all languages.
    std::ostringstream index;
    int failed = 0;
    for (const std::string& language : languages) {
        std::error_code failure;
        fs::create_directories(out / language, failure);
        for (const PreviewScreen& screen : plan.Screens) {
            std::string file;
            if (!DrawPreviewScreen(medium, screen, language, &file, &error)) {
                std::cerr << Program << ": " << language << " " << screen.Name << ": " << error
                          << "\n";
                // A screen that fails is left out of the list and the rest are still drawn, so one
                // run tells of every failure; the count only turns the exit code to 1.
                ++failed;
                continue;
            }
            const fs::path path = out / language / (screen.Name + ".screen");
            std::ofstream(path, std::ios::binary) << file;
            index << "screen " << language << " " << screen.Name << " " << screen.Caption << "\n";
        }
    }
    for (const std::string& note : plan.Notes)
        index << "note " << note << "\n";
    std::ofstream list(out / "screens.txt", std::ios::binary);
    list << index.str();
    // The flush pushes the buffered bytes out before the test, so that a full disk is noticed here
    // and not lost in the destructor.
    if (!list.flush()) {
        std::cerr << Program << ": cannot write " << (out / "screens.txt").string() << "\n";
        return 1;
    }
    return failed == 0 ? 0 : 1;
}
