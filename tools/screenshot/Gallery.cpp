/*
 * Keeps a folder of PNG pictures and a Markdown page in step with the golden screen files.
 * FindScreens and the captions file supply the input; each screen is then drawn in memory and
 * compared, pixel by pixel, with the picture on disk. RegenerateGallery repairs what differs and
 * CheckGallery only reports it, but both use the same helpers for drawing, comparing and building
 * the page, so a change to one of those helpers reaches both. Page text depends only on the
 * screens, the captions and the font's name, which is what makes a plain text comparison enough.
 */
#include "tools/screenshot/Gallery.h"

#include "tools/screenshot/Picture.h"
#include "tools/screenshot/Png.h"
#include "tools/screenshot/ScreenFile.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

const char* const RegenerateCommand = "cmake --build build --target pictures";

namespace {

std::string PicturesFolder(const GalleryPaths& paths) {
    return (fs::path(paths.Docs) / "screens").string();
}

std::string PagePath(const GalleryPaths& paths) {
    return (fs::path(paths.Docs) / "screens.md").string();
}

std::string CaptionsPath(const GalleryPaths& paths) {
    return (fs::path(PicturesFolder(paths)) / "captions.txt").string();
}

// Binary mode keeps line ends as they are, which matters because the page is compared byte for
// byte. False means the file could not be opened; an empty file gives empty text and true.
bool ReadText(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream bytes;
    bytes << in.rdbuf();
    *text = bytes.str();
    return true;
}

bool WriteText(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out)
            return false;
    }
    std::error_code failure;
    fs::rename(temporary, path, failure);
    return !failure;
}

// A missing captions file leaves every screen with the caption made from its name.
bool LoadCaptions(const GalleryPaths& paths, std::vector<Caption>* captions, std::string* error) {
    std::string text;
    if (!ReadText(CaptionsPath(paths), &text))
        return true;
    if (!ParseCaptions(text, captions, error)) {
        *error = CaptionsPath(paths) + ": " + *error;
        return false;
    }
    return true;
}

bool DrawScreenFile(const ScreenEntry& screen, const ConsoleFont& font, Picture* picture,
                    std::string* error) {
    std::string text;
    if (!ReadText(screen.ScreenPath, &text)) {
        *error = "cannot read " + screen.ScreenPath;
        return false;
    }
    VideoModel video;
    if (!ReadScreenFile(text, &video, error)) {
        *error = screen.ScreenPath + ": " + *error;
        return false;
    }
    *picture = DrawScreen(video, font);
    return true;
}

// Empty when the images agree, else where they first differ.
std::string FirstDifference(const DecodedImage& expected, const DecodedImage& actual) {
    if (expected.Width != actual.Width || expected.Height != actual.Height)
        return "it is " + std::to_string(actual.Width) + "x" + std::to_string(actual.Height) +
               ", not " + std::to_string(expected.Width) + "x" + std::to_string(expected.Height);
    for (size_t at = 0; at < expected.Pixels.size(); ++at) {
        const Rgb& e = expected.Pixels[at];
        const Rgb& a = actual.Pixels[at];
        if (e.Red != a.Red || e.Green != a.Green || e.Blue != a.Blue) {
            // Pixels are counted from 0 and cells from 1, column first. In an image 640 wide,
            // index 10250 is pixel 10,16 and lies in cell 2,2.
            const int x = static_cast<int>(at % static_cast<size_t>(expected.Width));
            const int y = static_cast<int>(at / static_cast<size_t>(expected.Width));
            return "first at pixel " + std::to_string(x) + "," + std::to_string(y) + " (cell " +
                   std::to_string(x / GlyphWidth + 1) + "," + std::to_string(y / GlyphHeight + 1) +
                   ")";
        }
    }
    return "";
}

// Uses only the part after the last slash, so "form/confirm-delete" becomes "Confirm delete." A
// first character outside a to z stays as it is.
std::string CaptionFromName(const std::string& name) {
    std::string text = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    std::replace(text.begin(), text.end(), '-', ' ');
    std::replace(text.begin(), text.end(), '_', ' ');
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text + ".";
}

// A folder that does not exist gives an empty set, because the error code form of the iterator
// does not throw on opening and starts at its end. The extension test leaves out captions.txt and
// the ".tmp" files of an interrupted write. Subfolders are not entered, as picture names contain
// no slash.
std::set<std::string> PicturesOnDisk(const GalleryPaths& paths) {
    std::set<std::string> files;
    std::error_code failure;
    for (const fs::directory_entry& entry : fs::directory_iterator(PicturesFolder(paths), failure))
        if (entry.is_regular_file() && entry.path().extension() == ".png")
            files.insert(entry.path().filename().string());
    return files;
}

} // namespace

bool FindScreens(const std::string& screensFolder, std::vector<ScreenEntry>* screens,
                 std::string* error) {
    std::error_code failure;
    fs::recursive_directory_iterator walk(screensFolder, failure);
    if (failure) {
        *error = "cannot list " + screensFolder + ": " + failure.message();
        return false;
    }
    // Flattening slashes to dashes can make two names meet: "a/b-c" and "a-b/c" both give
    // "a-b-c.png". The map remembers which screen took each picture name, so that the second is
    // refused instead of overwriting the first.
    std::map<std::string, std::string> nameOfPicture;
    for (const fs::directory_entry& entry : walk) {
        if (!entry.is_regular_file() || entry.path().extension() != ".screen")
            continue;
        ScreenEntry screen;
        fs::path relative = fs::relative(entry.path(), screensFolder);
        relative.replace_extension();
        // generic_string gives forward slashes on every platform, which the replacement below,
        // CaptionFromName and the names in the captions file rely on.
        screen.Name = relative.generic_string();
        screen.ScreenPath = entry.path().string();
        screen.PictureFile = screen.Name;
        std::replace(screen.PictureFile.begin(), screen.PictureFile.end(), '/', '-');
        screen.PictureFile += ".png";
        const auto [other, fresh] = nameOfPicture.emplace(screen.PictureFile, screen.Name);
        if (!fresh) {
            *error = "screens " + other->second + " and " + screen.Name +
                     " would share the picture " + screen.PictureFile;
            return false;
        }
        screens->push_back(screen);
    }
    // Directory order is unspecified. Sorting gives the page the same order on every machine;
    // without it the text comparison in CheckGallery could fail with nothing changed.
    std::sort(screens->begin(), screens->end(),
              [](const ScreenEntry& a, const ScreenEntry& b) { return a.Name < b.Name; });
    return true;
}

// Captions are appended as lines are read, so after a failure the list may hold the lines before
// the bad one. Line numbers in errors start at 1 and count blank and comment lines as well.
bool ParseCaptions(const std::string& text, std::vector<Caption>* captions, std::string* error) {
    std::istringstream in(text);
    std::string line;
    std::set<std::string> seen;
    for (int number = 1; std::getline(in, line); ++number) {
        // The text was read in binary mode, so a file with CRLF line ends still has its carriage
        // return here.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t start = line.find_first_not_of(" \t");
        // Only a # that is the first character after any indentation starts a comment; one inside
        // a caption is kept as text.
        if (start == std::string::npos || line[start] == '#')
            continue;
        // "form/confirm   Asks first" splits into "form/confirm" and "Asks first". A name followed
        // by nothing but blanks finds no text start and is an error, just like a bare name.
        const size_t nameEnd = line.find_first_of(" \t", start);
        const size_t textStart = nameEnd == std::string::npos
                                     ? std::string::npos
                                     : line.find_first_not_of(" \t", nameEnd);
        if (textStart == std::string::npos) {
            *error = "line " + std::to_string(number) + ": no caption after the screen's name";
            return false;
        }
        Caption caption{line.substr(start, nameEnd - start), line.substr(textStart)};
        if (!seen.insert(caption.Name).second) {
            *error = "line " + std::to_string(number) + ": " + caption.Name + " is captioned twice";
            return false;
        }
        captions->push_back(caption);
    }
    return true;
}

std::string ScreensPage(const std::vector<ScreenEntry>& screens,
                        const std::vector<Caption>& captions, const std::string& fontName) {
    // The map doubles as the list of screens not yet placed: a captioned screen is erased once
    // listed, and the second loop adds those that remain. It and the list point into the caller's
    // vector, which must not change meanwhile.
    std::map<std::string, const ScreenEntry*> byName;
    for (const ScreenEntry& screen : screens)
        byName[screen.Name] = &screen;
    std::vector<std::pair<const ScreenEntry*, std::string>> listed;
    for (const Caption& caption : captions) {
        const auto found = byName.find(caption.Name);
        if (found == byName.end())
            continue; // its screen is gone or not yet written
        listed.emplace_back(found->second, caption.Text);
        byName.erase(found);
    }
    for (const ScreenEntry& screen : screens)
        if (byName.count(screen.Name))
            listed.emplace_back(&screen, CaptionFromName(screen.Name));

    std::ostringstream page;
    page << "# Screens\n\n"
         << "<!-- Written by `" << RegenerateCommand << "` from the golden screens in\n"
         << "     tests/screens and the captions in docs/screens/captions.txt: edit those, not "
            "this page. -->\n\n"
         << "Every golden screen of the tests, drawn as the colour text adapter shows it: 80x25 "
            "cells in\n"
         << "the 8x16 console font " << fontName
         << " and the sixteen text colours. Blinking characters are drawn\n"
         << "steady; the cursor is drawn where it is visible. A test checks that each picture "
            "still matches\n"
         << "its screen.\n";
    for (const auto& [screen, caption] : listed)
        page << "\n## " << screen->Name << "\n\n"
             << caption << "\n\n"
             << "![" << screen->Name << "](screens/" << screen->PictureFile << ")\n";
    return page.str();
}

// One bad screen does not stop the others: its error is recorded and the loop goes on. The result
// is whether errors is empty at the end, so the caller must pass in an empty vector.
bool RegenerateGallery(const GalleryPaths& paths, const ConsoleFont& font,
                       std::vector<std::string>* log, std::vector<std::string>* errors) {
    std::vector<ScreenEntry> screens;
    std::vector<Caption> captions;
    std::string error;
    if (!FindScreens(paths.Screens, &screens, &error) || !LoadCaptions(paths, &captions, &error)) {
        errors->push_back(error);
        return false;
    }
    std::error_code failure;
    fs::create_directories(PicturesFolder(paths), failure);
    std::set<std::string> stale = PicturesOnDisk(paths);
    for (const ScreenEntry& screen : screens) {
        // Taken off the stale list before drawing, so a screen that cannot be read or drawn keeps
        // its old picture instead of having it removed below.
        stale.erase(screen.PictureFile);
        Picture picture;
        if (!DrawScreenFile(screen, font, &picture, &error)) {
            errors->push_back(error);
            continue;
        }
        // An unchanged picture keeps its file, so another libpng does not churn the history.
        const std::string path = (fs::path(PicturesFolder(paths)) / screen.PictureFile).string();
        DecodedImage existing;
        std::string ignored;
        // A missing or damaged picture is no error here, only a reason to write it, so the message
        // from ReadPng is dropped.
        if (ReadPng(path, &existing, &ignored) &&
            FirstDifference(PictureColours(picture), existing).empty())
            continue;
        if (!WritePicturePng(path, picture, &error)) {
            errors->push_back(error);
            continue;
        }
        log->push_back("wrote " + path);
    }
    for (const std::string& file : stale) {
        const std::string path = (fs::path(PicturesFolder(paths)) / file).string();
        if (fs::remove(path, failure))
            log->push_back("removed " + path + ", which has no screen");
        else
            errors->push_back("cannot remove " + path);
    }
    const std::string page = ScreensPage(screens, captions, paths.FontName);
    std::string current;
    // The page is written only when its text differs, so a second run with the same input leaves
    // the file untouched.
    if (!ReadText(PagePath(paths), &current) || current != page) {
        if (WriteText(PagePath(paths), page))
            log->push_back("wrote " + PagePath(paths));
        else
            errors->push_back("cannot write " + PagePath(paths));
    }
    return errors->empty();
}

// Writes nothing. Unreadable input ends the check with that single problem, since neither pictures
// nor page could be judged without it; later problems are collected so that one run names them
// all.
std::vector<std::string> CheckGallery(const GalleryPaths& paths, const ConsoleFont& font) {
    std::vector<std::string> problems;
    std::vector<ScreenEntry> screens;
    std::vector<Caption> captions;
    std::string error;
    if (!FindScreens(paths.Screens, &screens, &error) || !LoadCaptions(paths, &captions, &error))
        return {error};
    std::set<std::string> stale = PicturesOnDisk(paths);
    for (const ScreenEntry& screen : screens) {
        stale.erase(screen.PictureFile);
        const std::string path = (fs::path(PicturesFolder(paths)) / screen.PictureFile).string();
        Picture picture;
        if (!DrawScreenFile(screen, font, &picture, &error)) {
            problems.push_back(error);
            continue;
        }
        DecodedImage committed;
        if (!ReadPng(path, &committed, &error)) {
            problems.push_back(screen.Name + " has no picture: " + error);
            continue;
        }
        // The freshly drawn picture is passed as the expected one, so a size message reads as what
        // the file is, then what it should be.
        const std::string difference = FirstDifference(PictureColours(picture), committed);
        if (!difference.empty())
            problems.push_back(path + " does not show " + screen.ScreenPath +
                               " as drawn now: " + difference);
    }
    for (const std::string& file : stale)
        problems.push_back((fs::path(PicturesFolder(paths)) / file).string() +
                           " has no golden screen");
    // The page is rebuilt from the same screens and captions and must match exactly. A new screen,
    // an edited caption or another font name therefore shows up here even when no picture differs.
    std::string current;
    if (!ReadText(PagePath(paths), &current))
        problems.push_back(PagePath(paths) + " is missing");
    else if (current != ScreensPage(screens, captions, paths.FontName))
        problems.push_back(PagePath(paths) + " does not list the screens as they are now");
    return problems;
}
