// The video BIOS's cell buffer shown in the terminal through ncursesw. The installer's video
// calls change only the buffer; the terminal is brought up to date (the damaged cells only) when
// the program next does anything else, so that what it draws appears before it waits or works.
#pragma once

#include "platform/common/VideoModel.h"

#include <stdint.h>

extern VideoModel HostVideo;

// The terminal is taken when the program first sets a video mode; without a terminal the
// buffer is kept all the same and nothing is shown.
void StartScreen();
void EndScreen();
bool ScreenActive();

// Brings the terminal up to date when the buffer has changed or the terminal was resized.
void PresentScreen();
// The same before a read or write of a file, and FileCallEnded after it. A copy makes thousands
// of those a second, and bringing the terminal up to date for each progress dot cost more than
// copying the chunk; so the main thread does it only once a frame has passed since it last was.
// What it drew meanwhile is shown by a thread of the screen's own once its frame is due, also
// while the call blocks (a stalled disk, a floppy, a CD): so everything drawn shows within a
// frame. The two never present at once: between these two calls the main thread must not touch
// the screen, and at all other times the screen is its alone.
constexpr int FrameMs = 20;
void PresentScreenForFileCall();
void FileCallEnded();
// The main thread is to touch the screen inside a file call (DOS's own critical-error question,
// the way out of the program): it takes the screen back from the presenter for the rest of the
// call. PresentScreen does this itself.
void ClaimScreen();
// The terminal was resized: the presenter draws the new size if the main thread waits in a file
// call meanwhile. Safe in a signal handler.
void WakePresenter();
void RingBell();

// How a cell attribute is shown: a colour pair and whether the foreground is bold. With 16
// colours the pair holds the bright foreground itself; with 8, bold stands for bright.
struct CellStyle {
    short Pair;
    bool Bold;
};
struct ColourPair {
    short Foreground; // terminal colour numbers
    short Background;
};
constexpr int PairsFor16Colours = 16 * 8;
constexpr int PairsFor8Colours = 8 * 8;
// `colours` is 16 or 8; `pairs` how many colour pairs the terminal has. The blink bit is not
// shown.
CellStyle StyleOfAttribute(uint8_t attribute, int colours, int pairs);
ColourPair ColoursOfPair(short pair, int colours, int pairs);
