// The pictures of all golden screens and the page that shows them: docs/screens/<area>-<name>.png
// from tests/screens/<area>/<name>.screen, and docs/screens.md with a caption for each.
#pragma once

#include "tools/screenshot/ConsoleFont.h"

#include <string>
#include <vector>

// The command that brings the pictures up to date, named by every complaint of the check.
extern const char* const RegenerateCommand;

struct GalleryPaths {
    std::string Screens;  // tests/screens
    std::string Docs;     // docs: the pictures go to docs/screens, the page is docs/screens.md
    std::string FontName; // named on the page
};

struct ScreenEntry {
    std::string Name;        // "form/confirm"
    std::string ScreenPath;  // .../tests/screens/form/confirm.screen
    std::string PictureFile; // "form-confirm.png"
};

// Every golden screen below the folder, by name.
bool FindScreens(const std::string& screensFolder, std::vector<ScreenEntry>* screens,
                 std::string* error);

struct Caption {
    std::string Name;
    std::string Text;
};

// Lines "area/name caption"; # starts a comment. The page lists captioned screens in this
// order, then the others by name.
bool ParseCaptions(const std::string& text, std::vector<Caption>* captions, std::string* error);

std::string ScreensPage(const std::vector<ScreenEntry>& screens,
                        const std::vector<Caption>& captions, const std::string& fontName);

// Writes the pictures that are missing or differ, removes pictures without a screen and
// rewrites the page when it changed; what it did goes to log, failures to errors.
bool RegenerateGallery(const GalleryPaths& paths, const ConsoleFont& font,
                       std::vector<std::string>* log, std::vector<std::string>* errors);

// What is out of date; empty when every picture shows its screen as drawn now.
std::vector<std::string> CheckGallery(const GalleryPaths& paths, const ConsoleFont& font);
