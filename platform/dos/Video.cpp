// The video BIOS, page 0. Some BIOSes change BP (and DS on scrolls) in INT 10h, so every call
// keeps both.
#include "platform/Platform.h"

namespace {

// The zero defaults matter: a call that leaves Bx alone thereby asks for page 0 in BH.
struct VideoRegisters {
    uint16_t Ax = 0, Bx = 0, Cx = 0, Dx = 0;
};

// Results replace the inputs in the same structure. The flags are not handed back, and SI and DI
// are declared lost because a BIOS may change them.
void CallVideo(VideoRegisters& r) {
    asm volatile("push %%bp\n\t"
                 "pushw %%ds\n\t"
                 "int $0x10\n\t"
                 "popw %%ds\n\t"
                 "pop %%bp"
                 : "+a"(r.Ax), "+b"(r.Bx), "+c"(r.Cx), "+d"(r.Dx)
                 :
                 : "memory", "cc", "esi", "edi");
}

// Builds a register from its halves: Pair(0x06, 5) is 0605h, AH 6 and AL 5.
uint16_t Pair(uint8_t high, uint8_t low) {
    return static_cast<uint16_t>(high << 8 | low);
}

} // namespace

void BiosSetVideoMode(uint8_t mode) {
    VideoRegisters r;
    // The mode fills AL and leaves AH 0, which is the function that sets the mode.
    r.Ax = mode;
    CallVideo(r);
}

uint8_t BiosGetVideoMode() {
    VideoRegisters r;
    r.Ax = 0x0F00;
    CallVideo(r);
    // Bit 7 only tells that the screen was not cleared on the mode set, so 83h is answered as mode
    // 3.
    return static_cast<uint8_t>(r.Ax & 0x7F);
}

void BiosSetCursorShape(uint8_t firstLine, uint8_t lastLine) {
    VideoRegisters r;
    r.Ax = 0x0100;
    r.Cx = Pair(firstLine, lastLine);
    CallVideo(r);
}

void BiosSetCursorPosition(uint8_t row, uint8_t column) {
    VideoRegisters r;
    r.Ax = 0x0200;
    r.Dx = Pair(row, column);
    CallVideo(r);
}

void BiosGetCursorPosition(uint8_t* row, uint8_t* column) {
    VideoRegisters r;
    r.Ax = 0x0300;
    CallVideo(r);
    *row = static_cast<uint8_t>(r.Dx >> 8);
    *column = static_cast<uint8_t>(r.Dx);
}

void BiosScrollUp(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                  uint8_t right) {
    VideoRegisters r;
    r.Ax = Pair(0x06, lines);
    r.Bx = Pair(attribute, 0);
    r.Cx = Pair(top, left);
    r.Dx = Pair(bottom, right);
    CallVideo(r);
}

void BiosReadCharAttr(uint8_t* character, uint8_t* attribute) {
    VideoRegisters r;
    r.Ax = 0x0800;
    CallVideo(r);
    *character = static_cast<uint8_t>(r.Ax);
    *attribute = static_cast<uint8_t>(r.Ax >> 8);
}

// Writes count copies from the cursor on without moving it, so the caller positions the cursor
// before each call.
void BiosWriteCharAttr(uint8_t character, uint8_t attribute, uint16_t count) {
    VideoRegisters r;
    r.Ax = Pair(0x09, character);
    r.Bx = attribute;
    r.Cx = count;
    CallVideo(r);
}
