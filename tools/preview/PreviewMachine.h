// One screen of a preview, drawn by the installer itself: this edition's code runs from its
// start on the simulated machine, in a process of its own so that every screen begins with
// the program's state as at start-up, with the medium's catalogue of one language, its settings
// and markers on the source drive and the screen's keys typed.
//
// The copy reads a small volume set of the game's set names, not the game's own, so that a
// preview takes seconds whatever the game's size: a player sees more dots.
#pragma once

#include "tools/preview/PreviewScreens.h"

#include <filesystem>
#include <string>

// The screen in the golden screen file's form (tools/screenshot/ScreenFile.h), or false with
// `error` set.
bool DrawPreviewScreen(const PreviewMedium& medium, const PreviewScreen& screen,
                       const std::string& language, std::string* screenFile, std::string* error);

// The settings file as the installer reads it: its first bytes, one past the most it takes, so
// that a file too large is told as one whatever its size.
std::string SettingsAsRead(const std::filesystem::path& path);
