/*
 * Builds output lines in a fixed buffer, one character at a time. Every append ends in Put, which
 * writes a terminator after each character and drops what no longer fits, so callers need no
 * length checks of their own. Only AppendShown looks ahead, to leave room for its cut mark.
 */
#include "tools/unpacker/common/Message.h"

#include "tools/unpacker/common/EntryNames.h"

namespace {

constexpr uint16_t CutMark = 3; // "..."

void Put(Message& message, char c) {
    if (message.Length < MessageMax) {
        message.Text[message.Length++] = c;
        message.Text[message.Length] = '\0';
    }
}

} // namespace

void Append(Message& message, const char* text) {
    for (; *text != '\0'; ++text)
        Put(message, *text);
}

void AppendNumber(Message& message, uint32_t value) {
    // Ten digits are enough for the largest value, 4294967295. They come out lowest first and are
    // put in reverse.
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0)
        Put(message, digits[--count]);
}

void AppendShown(Message& message, const char* bytes, uint16_t length) {
    static const char hex[] = "0123456789ABCDEF";
    for (uint16_t at = 0; at < length;) {
        uint16_t size = 1;
        // A control character may span several bytes, each written as four. One such byte needs 4
        // + 3 free places, so the text is cut there once Length has passed 473.
        const bool control = ControlCharacterAt(bytes, length, at, &size);
        // room for the character and for the mark of a cut after it
        if (message.Length + (control ? 4 * size : size) + CutMark > MessageMax) {
            Append(message, "...");
            return;
        }
        for (const uint16_t end = static_cast<uint16_t>(at + size); at < end; ++at) {
            const uint8_t c = static_cast<uint8_t>(bytes[at]);
            if (control) {
                Put(message, '\\');
                Put(message, 'x');
                Put(message, hex[c >> 4]);
                Put(message, hex[c & 15]);
            } else {
                Put(message, static_cast<char>(c));
            }
        }
    }
}

void AppendShown(Message& message, const char* text) {
    uint16_t length = 0;
    while (text[length] != '\0' && length < 0xFFFF)
        ++length;
    AppendShown(message, text, length);
}
