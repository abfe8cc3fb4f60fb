// A line of the unpacking program's output, built in a fixed buffer: the program has no string
// library on DOS, and none of its own on Linux.
#pragma once

#include <stdint.h>

constexpr uint16_t MessageMax = 480;

struct Message {
    Message() { Text[0] = '\0'; }
    char Text[MessageMax + 1];
    uint16_t Length = 0;
};

// Each appends what fits and keeps the text terminated.
void Append(Message& message, const char* text);
void AppendNumber(Message& message, uint32_t value);
// Bytes that came from an archive or the command line: a control character (see
// ControlCharacterAt) is written as \xNN, so that no hostile name reaches a terminal as a
// command. A text cut short for room ends in "...".
void AppendShown(Message& message, const char* bytes, uint16_t length);
void AppendShown(Message& message, const char* text);
