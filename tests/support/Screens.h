// Golden screens: the 80x25 cells of the simulated screen as a file a reviewer reads as a
// picture, 25 rows of glyphs and 25 rows of attribute letters, with the cursor.
//
// Set UPDATE_SCREENS=1 to write the files from what the tests produce.
#pragma once

#include "platform/common/VideoModel.h"
#include "tools/screenshot/ScreenFile.h"

#include <string>

// Compares the simulated screen with tests/screens/<name>.screen; a difference is a test
// failure that shows the rows that differ.
void ExpectScreen(const std::string& name);
void ExpectScreen(const std::string& name, const VideoModel& video);
// The same for a screen given in the file format, e.g. one captured from another platform.
bool ParseScreen(const std::string& text, VideoModel* video, std::string* error);
