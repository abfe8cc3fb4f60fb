// Where the options form's pieces stand inside its frame, 1-based screen positions.
#pragma once

#include <stdint.h>

constexpr int16_t OptionsFrameWidth = 50; // the frame opens at the content row
constexpr int16_t OptionsFrameHeight = 14;

constexpr int16_t LabelColumn = 20; // the labels, the path's drive prefix and the question
constexpr int16_t DriveColumn = 44;
constexpr int16_t PathColumn = 23;

constexpr int16_t SourceRow = 11; // the source label and letter; the confirmation text
constexpr int16_t DestinationRow = 13;
constexpr int16_t PathLabelRow = 15;
constexpr int16_t PathRow = 16;
constexpr int16_t QuestionRow = 19;

constexpr int16_t QuestionColumn = LabelColumn;
constexpr uint16_t QuestionRowWidth = 42; // question and answer, columns 20 to 61
