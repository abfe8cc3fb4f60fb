// Reading a golden screen file of the tests: the cursor line, the legend of attribute letters,
// 25 rows of glyphs and 25 rows of attribute letters, each row framed by |.
#pragma once

#include "platform/common/VideoModel.h"

#include <string>

// Fills the cells and the cursor of video; an error names the line and what is wrong with it.
bool ReadScreenFile(const std::string& text, VideoModel* video, std::string* error);
