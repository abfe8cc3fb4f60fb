// Terminal input bytes to the bytes of DOS function 07h: a typed character as its code page 437
// code, a cursor or function key as 0 and then the PC scan code. The escape sequences are those of
// the xterm family (CSI and SS3 forms, with or without modifiers), of the Linux console and of
// rxvt, which covers the terminals this runs in without asking terminfo.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <deque>

struct KeyDecoder {
    uint8_t Pending[16]; // an escape sequence or UTF-8 character not yet complete
    size_t PendingCount = 0;
    std::deque<uint8_t> Keys; // the bytes DOS function 07h hands out, in order
};

void DecodeKeyByte(KeyDecoder& decoder, uint8_t byte);
// Nothing more came within the escape delay: a lone Esc is the Esc key, and whatever else is
// pending is taken as typed.
void DecodeKeyTimeout(KeyDecoder& decoder);
// True while a byte that arrives soon may still change the meaning of what is pending.
bool KeyDecoderWaiting(const KeyDecoder& decoder);

constexpr int EscapeDelayMs = 50;
