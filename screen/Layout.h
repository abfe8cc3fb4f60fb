// The screen's size and the rows with fixed roles, 1-based as the program counts them.
#pragma once

#include "base/Messages.h"

#include <stdint.h>

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;

constexpr int16_t TitleRow = 1; // the title banner, rows 1 to 3
constexpr int16_t TitleHeight = 3;
constexpr int16_t ContentRow = 7;           // the top of the box below the banner
constexpr int16_t BoxWidth = 74;            // the banner's and the content box's
constexpr int16_t BoxInside = BoxWidth - 2; // what a text in it has between the frames
constexpr int16_t ErrorBoxRow = 21;         // the numbered error box, rows 21 to 23
constexpr int16_t MessageRow = 24;          // errors, warnings and progress
constexpr int16_t StatusRow = 25;           // help, and the second line of a message

// The rooms the message list records are the ones these rows and boxes give.
static_assert(RoomRow.Characters == ScreenColumns);
static_assert(RoomBox.Characters == BoxInside);
static_assert(RoomOf(MessageTitle) == BoxInside);
