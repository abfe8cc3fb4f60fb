// Reading and writing a golden screen file of the tests: the cursor line, the legend of
// attribute letters, 25 rows of glyphs and 25 rows of attribute letters, each row framed by |.
#pragma once

#include "platform/common/VideoModel.h"

#include <string>

// Fills the cells and the cursor of video; an error names the line and what is wrong with it.
bool ReadScreenFile(const std::string& text, VideoModel* video, std::string* error);
// The file of a screen, as ReadScreenFile reads it back.
std::string RenderScreen(const VideoModel& video);
// The rows that differ, each as expected and actual with its glyphs and attributes; empty when
// the two screens and their cursors are the same.
std::string DescribeScreenDifference(const VideoModel& expected, const VideoModel& actual);
