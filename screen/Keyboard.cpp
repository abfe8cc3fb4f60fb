/*
 * Reads keys through DOS without echo, taking a second read for the scan code when the first gives
 * 0, and sounds a tone that blocks for its 200 ms.
 */
#include "screen/Keyboard.h"

#include "platform/Platform.h"
#include "screen/Layout.h"

KeyCode ReadKey() {
    const uint8_t first = DosReadCharNoEcho();
    if (first != 0)
        return (first >= 'a' && first <= 'z') ? static_cast<KeyCode>(first - 'a' + 'A') : first;
    return static_cast<KeyCode>(DosReadCharNoEcho() | 0x80);
}

void FlushKeys() {
    while (DosInputWaiting())
        DosReadCharNoEcho();
}

void ParkCursor() {
    // MoveCursor would refuse this row, so the BIOS is called directly.
    BiosSetCursorPosition(ScreenRows, 0);
}

void Beep() {
    SpeakerOn(static_cast<uint16_t>(TimerInputHz / BeepFrequencyHz));
    BiosWait(BeepDurationMs * 1000);
    SpeakerOff();
}
