// The BIOS tick count, the BIOS wait and the speaker on interval-timer channel 2.
#include "platform/Platform.h"

namespace {

constexpr uint32_t MicrosecondsPerTick = 54925;

void PortWrite(uint16_t port, uint8_t value) {
    asm volatile("outb %b0, %w1" : : "a"(value), "d"(port));
}

uint8_t PortRead(uint16_t port) {
    uint8_t value;
    asm volatile("inb %w1, %b0" : "=a"(value) : "d"(port));
    return value;
}

} // namespace

uint32_t BiosReadTickCount() {
    uint16_t ax = 0, cx, dx;
    asm volatile("int $0x1a" : "+a"(ax), "=c"(cx), "=d"(dx) : : "cc");
    return static_cast<uint32_t>(cx) << 16 | dx;
}

void BiosWait(uint32_t microseconds) {
    bool carry;
    uint16_t ax = 0x8600;
    asm volatile("int $0x15"
                 : "=@ccc"(carry), "+a"(ax)
                 : "c"(static_cast<uint16_t>(microseconds >> 16)),
                   "d"(static_cast<uint16_t>(microseconds))
                 : "cc", "memory");
    if (!carry)
        return;
    // Machines without the wait service (the first PCs) count timer ticks instead.
    const uint32_t ticks = (microseconds + MicrosecondsPerTick - 1) / MicrosecondsPerTick;
    uint32_t last = BiosReadTickCount();
    for (uint32_t passed = 0; passed < ticks;) {
        const uint32_t now = BiosReadTickCount();
        if (now != last) {
            ++passed;
            last = now;
        }
    }
}

void SpeakerOn(uint16_t divisor) {
    PortWrite(0x43, 0xB6); // channel 2, both bytes, square wave
    PortWrite(0x42, static_cast<uint8_t>(divisor));
    PortWrite(0x42, static_cast<uint8_t>(divisor >> 8));
    PortWrite(0x61, static_cast<uint8_t>(PortRead(0x61) | 0x03));
}

void SpeakerOff() {
    PortWrite(0x61, static_cast<uint8_t>(PortRead(0x61) & 0xFC));
}
