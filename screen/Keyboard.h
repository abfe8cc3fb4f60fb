// Keys, the cursor kept out of sight, and the warning tone.
#pragma once

#include <stdint.h>

using KeyCode = uint16_t;

constexpr KeyCode KeyBackspace = 8;
constexpr KeyCode KeyEnter = 13;
constexpr KeyCode KeyEsc = 27;
constexpr KeyCode KeySpace = 32;
constexpr KeyCode KeyUp = 200;    // scan code 72 with bit 7
constexpr KeyCode KeyLeft = 203;  // 75
constexpr KeyCode KeyRight = 205; // 77
constexpr KeyCode KeyDown = 208;  // 80

constexpr uint32_t TimerInputHz = 1193181;
constexpr uint32_t BeepFrequencyHz = 800;
constexpr uint32_t BeepDurationMs = 200;

// An ordinary key as its character (a-z upper-cased), an extended key as its scan code | 0x80.
KeyCode ReadKey();
void FlushKeys();
void ParkCursor(); // one row below the screen
void Beep();
