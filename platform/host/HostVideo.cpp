// INT 10h over the host's cell buffer. These calls only change the buffer; the terminal follows
// at the program's next call of anything else (see HostScreen.h).
#include "platform/Platform.h"
#include "platform/host/HostScreen.h"

void BiosSetVideoMode(uint8_t mode) {
    VideoSetMode(HostVideo, mode);
    StartScreen();
}

uint8_t BiosGetVideoMode() {
    return HostVideo.Mode;
}

void BiosSetCursorShape(uint8_t firstLine, uint8_t lastLine) {
    VideoSetCursorShape(HostVideo, firstLine, lastLine);
}

void BiosSetCursorPosition(uint8_t row, uint8_t column) {
    VideoSetCursorPosition(HostVideo, row, column);
}

void BiosGetCursorPosition(uint8_t* row, uint8_t* column) {
    *row = HostVideo.CursorRow;
    *column = HostVideo.CursorColumn;
}

void BiosScrollUp(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                  uint8_t right) {
    VideoScrollUp(HostVideo, lines, attribute, top, left, bottom, right);
}

void BiosReadCharAttr(uint8_t* character, uint8_t* attribute) {
    VideoReadCharAttr(HostVideo, character, attribute);
}

void BiosWriteCharAttr(uint8_t character, uint8_t attribute, uint16_t count) {
    VideoWriteCharAttr(HostVideo, character, attribute, count);
}
