// Where the options form's pieces stand inside its frame, 1-based screen positions.
#pragma once

#include "base/Messages.h"
#include "screen/Box.h"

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
constexpr uint16_t QuestionRowWidth = 42;    // question and answer, columns 20 to 61
constexpr uint16_t ConfirmBlankedWidth = 33; // the fields the confirmation blanks, columns 20 to 52

// The room of each text of the form, which it is cut at: a label ends before its drive letter,
// or within what the confirmation blanks; the confirmation ends before the frame; the question
// leaves a column for its answer inside what the form blanks.
constexpr int16_t DriveLabelRoom = DriveColumn - LabelColumn;
constexpr int16_t PathLabelRoom = ConfirmBlankedWidth;
constexpr int16_t ConfirmationRoom =
    BoxLeft(OptionsFrameWidth) + OptionsFrameWidth - 1 - LabelColumn;
constexpr int16_t QuestionRoom = QuestionRowWidth - 2;

static_assert(RoomOf(MessageSourceLabel) == DriveLabelRoom);
static_assert(RoomOf(MessageDestinationLabel) == DriveLabelRoom);
static_assert(RoomOf(MessagePathLabel) == PathLabelRoom);
static_assert(RoomOf(MessageConfirmFloppy) == ConfirmationRoom);
static_assert(RoomOf(MessageInstallQuestion) == QuestionRoom);
static_assert(RoomOf(MessageOptionsTitle) == OptionsFrameWidth - 2);
