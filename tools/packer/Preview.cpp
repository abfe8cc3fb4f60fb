/*
 * Draws the screens of the installers on finished media as PNG pictures and writes the HTML pages
 * that show them, one for each language and an index. For each medium, a folder or a CD image, a
 * scan finds the installer, a separate preview program runs over the installer's folder and leaves
 * a list and screen files in a scratch folder, and these become the pictures. The pages come last,
 * because a language's page gathers the editions of all the media. Helpers return false with
 * `error` set, and a failure they report ends the run.
 */
#include "tools/packer/Preview.h"

#include "base/GameSettings.h"
#include "tools/packer/CatalogueCheck.h"
#include "tools/packer/CdImage.h"
#include "tools/packer/Diagnostics.h"
#include "tools/packer/Distribution.h"
#include "tools/packer/ExternalProgram.h"
#include "tools/packer/MediumScan.h"
#include "tools/packer/MemberArchive.h"
#include "tools/packer/ReadBackFile.h"
#include "tools/packer/Text.h"
#include "tools/screenshot/ConsoleFont.h"
#include "tools/screenshot/Png.h"
#include "tools/screenshot/ScreenFile.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Shown {
    // Serves both as the path below the output folder and as the image's address on the page,
    // hence the forward slash.
    std::string Picture; // relative to the pages: "eng/floppy-welcome.png"
    std::string Caption;
};

// What one edition of one medium shows: its screens by language, and what it never shows.
struct EditionPreview {
    std::string Title; // "The floppy edition (install), out/floppy"
    // Keyed by the language as the list of screens spells it; each vector keeps the list's order,
    // which numbers the screens on the page.
    std::map<std::string, std::vector<Shown>> Screens;
    std::vector<std::string> Notes;
};

// Each character of the input is looked at once, so the ampersand of an entity just written is not
// escaped again. The double quote matters because captions also stand inside quoted attributes.
std::string Html(const std::string& text) {
    std::string out;
    for (char c : text)
        out += c == '&'   ? "&amp;"
               : c == '<' ? "&lt;"
               : c == '>' ? "&gt;"
               : c == '"' ? "&quot;"
                          : std::string(1, c);
    return out;
}

// The pictures of one edition, from the screens its preview program drew into `screens`.
bool DrawPictures(const fs::path& screens, const std::string& folder, const std::string& edition,
                  const ConsoleFont& font, EditionPreview* preview, std::string* error) {
    // The list has one entry to a line: either "note" and a text, or a kind, a language, a
    // screen's name and a caption. For the floppy edition, "screen ENG welcome First screen" reads
    // ENG/welcome.screen and draws eng/floppy-welcome.png with the caption "First screen".
    std::string index;
    if (!ReadWholeFile((screens / "screens.txt").string(), &index)) {
        *error = "the preview program wrote no list of screens";
        return false;
    }
    std::istringstream lines(index);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string kind, language, name, caption;
        words >> kind;
        if (kind == "note") {
            // Skips the blanks after the first word and takes the rest of the line, so the text
            // keeps its own spaces.
            std::getline(words >> std::ws, caption);
            preview->Notes.push_back(caption);
            continue;
        }
        words >> language >> name;
        std::getline(words >> std::ws, caption);
        std::string text;
        VideoModel video;
        // Each screen starts from a reset model, so nothing of the screen before it can show
        // through.
        ResetVideo(video);
        const fs::path screen = screens / language / (name + ".screen");
        if (!ReadWholeFile(screen.string(), &text) || !ReadScreenFile(text, &video, error)) {
            *error = screen.string() + ": " + (error->empty() ? "cannot read it" : *error);
            return false;
        }
        const std::string lower = LowerAscii(language);
        const std::string picture = lower + "/" + edition + "-" + name + ".png";
        // The result is not looked at: if the folder could not be made, writing the picture into
        // it fails and reports that.
        std::error_code failure;
        fs::create_directories(fs::path(folder) / lower, failure);
        if (!WritePicturePng((fs::path(folder) / picture).string(), DrawScreen(video, font), error))
            return false;
        preview->Screens[language].push_back({picture, caption});
    }
    return true;
}

// Writes `bytes` as the file `name` of `folder`.
bool WriteInto(const fs::path& folder, const std::string& name, const std::string& bytes,
               std::string* error) {
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out << bytes;
    // The flush pushes buffered bytes out while a failure can still be reported; it also fails for
    // a file that did not open.
    if (!out.flush())
        *error = "cannot write into " + folder.string();
    return static_cast<bool>(out);
}

// An image is previewed as the installer on it reads it (under the ISO 9660 names for a DOS
// installer, those a Linux mount shows for a Linux one), from a scratch folder that holds what
// the installer reads from its own: the catalogues, the settings as far as it reads them and the
// markers. The game's volumes stay in the image: the preview copies a small set of its own.
bool ReadImage(const std::string& image, Medium* medium, std::string* scratch, std::string* error) {
    std::string label;
    std::vector<CdImageEntry> entries;
    // The entries are read first because they tell whether the installer is a DOS one, and so
    // which names the scan goes by.
    if (!ReadCdImageEntries(image, &label, &entries, error) ||
        !ScanCdImage(image, HoldsDosInstaller(entries), medium, error))
        return false;
    // Not a failure here: `scratch` stays empty, and the caller reports the missing installer.
    if (!medium->Installer)
        return true;
    *scratch = (fs::temp_directory_path() / "game-installer-image-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so from here `scratch` holds the real name. The
    // caller removes that folder, also when a later step returns false.
    if (mkdtemp(scratch->data()) == nullptr) {
        *error = "cannot make a temporary folder";
        // Cleared, so that the caller does not take the bare template for a folder to remove.
        scratch->clear();
        return false;
    }
    // Each as far as the installer reads it, and a byte more, which tells the preview program
    // one too large, as it tells the installer.
    std::vector<std::pair<const MediumItem*, size_t>> read;
    // The pointers lead into `medium`, which must stay unchanged until the files are copied below.
    for (const MediumItem& catalogue : medium->Catalogues)
        read.emplace_back(&catalogue, LargestCatalogue + 1);
    if (medium->Settings)
        read.emplace_back(&*medium->Settings, SettingsFileLargest + 1);
    for (const auto& [item, most] : read) {
        ReadBackFile file;
        std::string bytes;
        if (!OpenReadBack(*item, &file, error, most) || !ReadBackHead(file, most, &bytes)) {
            *error = item->Shown + " cannot be read" + (error->empty() ? "" : ": " + *error);
            return false;
        }
        if (!WriteInto(*scratch, item->Name, bytes, error))
            return false;
    }
    // A marker is written as an empty file under its fixed name, so its presence carries over and
    // its content does not.
    const std::pair<bool, const char*> markers[] = {{medium->CdMarker, "CD.TXT"},
                                                    {medium->SvgaMarker, "SVGA.TXT"},
                                                    {medium->PatchMarker, "PATCH.TXT"}};
    for (const auto& [there, name] : markers)
        if (there && !WriteInto(*scratch, name, "", error))
            return false;
    return true;
}

// Runs the edition's preview program over the installer's folder `installerFolder`; `shown`
// names the medium on the page.
bool PreviewEdition(const Medium& medium, const std::string& installerFolder,
                    const std::string& shown, const std::string& folder, const ConsoleFont& font,
                    EditionPreview* preview, std::string* error) {
    // The caller must have checked medium.Installer, which is dereferenced for the title below.
    const bool cd = medium.InstallerEdition == Edition::Cd;
    const std::string program =
        (fs::path(PackerFolder()) / (cd ? "preview-cdinstall" : "preview-install")).string();
    if (access(program.c_str(), X_OK) != 0) {
        *error = "cannot find the preview program " + program;
        return false;
    }
    // The largest set decides, and 1 is the least: sets of 3 and 5 volumes give 5, a medium
    // without sets gives 1.
    size_t volumes = 1;
    for (const FoundSet& set : medium.Sets)
        volumes = std::max(volumes, set.Volumes.size());
    std::string scratch = (fs::temp_directory_path() / "game-installer-screens-XXXXXX").string();
    if (mkdtemp(scratch.data()) == nullptr) {
        *error = "cannot make a temporary folder";
        return false;
    }
    const int code =
        RunProgram({program, "--volumes", std::to_string(volumes), installerFolder, scratch});
    // The screens are read only after exit code 0. On any other code DrawPictures is not called,
    // and the message below points to what the program itself printed.
    const bool drawn =
        code == 0 && DrawPictures(scratch, folder, cd ? "cd" : "floppy", font, preview, error);
    if (code != 0)
        *error = "the preview of " + installerFolder + " failed (" + program + " said why)";
    // The pictures are already in the output folder by now, so the scratch folder goes whether or
    // not drawing succeeded.
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    // Normalizing the path tidies the title: "out/./floppy" is shown as "out/floppy".
    preview->Title = std::string(cd ? "The CD edition (" : "The floppy edition (") +
                     medium.Installer->Name + "), " + fs::path(shown).lexically_normal().string();
    return drawn;
}

// Editions appear in the order the media were given. Text from the media passes through Html()
// before it enters the page.
std::string LanguagePage(const std::string& language, const std::vector<EditionPreview>& editions) {
    std::ostringstream page;
    page << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         << "<title>The installer's screens: " << Html(language) << "</title>\n"
         << "<style>body{font-family:sans-serif;margin:2em;background:#eee}"
            "figure{margin:0 0 2em 0}img{display:block;image-rendering:pixelated}"
            "figcaption{margin-top:.4em}</style>\n</head>\n<body>\n"
         << "<h1>The installer's screens: " << Html(language) << "</h1>\n"
         << "<p>Every screen a player can meet, in the order of an installation, as the "
            "installer draws it with this medium's catalogue and settings.</p>\n";
    for (const EditionPreview& edition : editions) {
        const auto screens = edition.Screens.find(language);
        // An edition without screens in this language is left out whole, its heading and notes
        // included.
        if (screens == edition.Screens.end())
            continue;
        page << "<h2>" << Html(edition.Title) << "</h2>\n";
        for (const std::string& note : edition.Notes)
            page << "<p class=\"note\">" << Html(note) << "</p>\n";
        // Numbering starts again at 1 for each edition.
        int number = 0;
        for (const Shown& shown : screens->second)
            page << "<figure><img src=\"" << Html(shown.Picture)
                 << "\" width=\"640\" height=\"400\" alt=\"" << Html(shown.Caption)
                 << "\"><figcaption>" << ++number << ". " << Html(shown.Caption)
                 << "</figcaption></figure>\n";
    }
    page << "</body>\n</html>\n";
    return page.str();
}

// As in WriteInto, the flush brings a write error to light before the result is returned.
bool WritePage(const fs::path& path, const std::string& text, std::string* error) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out.flush())
        *error = "cannot write " + path.string();
    return static_cast<bool>(out);
}

} // namespace

// Returns 0 when all is written, or 1 at the first failure, which leaves the pictures already
// drawn in the folder but does not go on to the remaining media.
int PreviewMedia(const std::string& folder, const std::vector<std::string>& media,
                 std::ostream& out) {
    ConsoleFont font;
    std::string error;
    if (!LoadConsoleFont(PREVIEW_FONT, &font, &error)) {
        Fail("cannot draw the screens: " + error +
             " (the console font comes with Debian's console-data)");
        return 1;
    }
    std::error_code failure;
    fs::create_directories(folder, failure);
    std::vector<EditionPreview> editions;
    std::vector<std::string> languages;
    for (const std::string& path : media) {
        std::string scratch;
        const bool image = IsCdImage(path);
        Medium medium;
        EditionPreview preview;
        const bool scanned =
            image ? ReadImage(path, &medium, &scratch, &error) : ScanMedium(path, &medium, &error);
        // The scan succeeded and so left no message of its own; this one explains the failure
        // reported below.
        if (scanned && !medium.Installer)
            error = "it holds no installer";
        // For an image this is the scratch folder ReadImage filled; for a folder it is where the
        // installer was found, which need not be `path` itself.
        const std::string installerFolder =
            !medium.Installer ? ""
            : image           ? scratch
                              : fs::path(medium.Installer->Path).parent_path().string();
        const bool drawn =
            scanned && medium.Installer &&
            PreviewEdition(medium, installerFolder, path, folder, font, &preview, &error);
        // Done before the result is looked at, so a failed preview leaves no copy behind either.
        // For a folder medium `scratch` is empty and nothing is removed.
        if (!scratch.empty())
            fs::remove_all(scratch, failure);
        if (!drawn) {
            Fail("cannot preview " + path + ": " + error);
            return 1;
        }
        // A language found on several media is listed once, and so gets one page that holds all
        // its editions.
        for (const auto& [language, screens] : preview.Screens)
            if (std::find(languages.begin(), languages.end(), language) == languages.end())
                languages.push_back(language);
        editions.push_back(preview);
    }
    // Sorted so that the index does not depend on the order in which the media were given.
    std::sort(languages.begin(), languages.end());
    std::ostringstream index;
    index << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
          << "<title>The installer's screens</title>\n</head>\n<body>\n"
          << "<h1>The installer's screens</h1>\n<ul>\n";
    size_t pictures = 0;
    for (const std::string& language : languages) {
        const std::string page = LowerAscii(language) + ".html";
        if (!WritePage(fs::path(folder) / page, LanguagePage(language, editions), &error)) {
            Fail(error);
            return 1;
        }
        index << "<li><a href=\"" << page << "\">" << Html(language) << "</a></li>\n";
        // Counts over all editions: 20 floppy screens and 22 CD screens in one language add 42.
        for (const EditionPreview& edition : editions)
            if (const auto screens = edition.Screens.find(language);
                screens != edition.Screens.end())
                pictures += screens->second.size();
    }
    index << "</ul>\n</body>\n</html>\n";
    // Written after the language pages, so a new index does not link to a page that failed to be
    // written.
    if (!WritePage(fs::path(folder) / "index.html", index.str(), &error)) {
        Fail(error);
        return 1;
    }
    out << "preview: " << pictures << " screens in " << languages.size()
        << (languages.size() == 1 ? " language" : " languages") << ", "
        << (fs::path(folder) / "index.html").string() << "\n";
    return 0;
}
