#include "platform/host/KeyDecoder.h"

#include "platform/common/Cp437.h"

namespace {

constexpr uint8_t Escape = 0x1B;

// PC scan codes of the extended keys.
constexpr uint8_t ScanShiftTab = 15;
constexpr uint8_t ScanF1 = 59; // F1 to F10 follow on
constexpr uint8_t ScanHome = 71;
constexpr uint8_t ScanUp = 72;
constexpr uint8_t ScanPageUp = 73;
constexpr uint8_t ScanLeft = 75;
constexpr uint8_t ScanRight = 77;
constexpr uint8_t ScanEnd = 79;
constexpr uint8_t ScanDown = 80;
constexpr uint8_t ScanPageDown = 81;
constexpr uint8_t ScanInsert = 82;
constexpr uint8_t ScanDelete = 83;
constexpr uint8_t ScanF11 = 0x85;
constexpr uint8_t ScanF12 = 0x86;

void EmitExtended(KeyDecoder& decoder, uint8_t scanCode) {
    decoder.Keys.push_back(0);
    decoder.Keys.push_back(scanCode);
}

void EmitCharacter(KeyDecoder& decoder, uint8_t byte) {
    switch (byte) {
    case 0x00: // Ctrl-@ comes from DOS as an extended key, never as a lone 0
        EmitExtended(decoder, 3);
        return;
    case 0x0A: // a line end from a script or a terminal that sends LF for Enter
        decoder.Keys.push_back(0x0D);
        return;
    case 0x7F: // the Backspace key of most terminals
        decoder.Keys.push_back(0x08);
        return;
    default:
        decoder.Keys.push_back(byte);
    }
}

// The scan code of the key that "ESC [ number ~" names, or 0.
uint8_t TildeKey(int number) {
    switch (number) {
    case 1:
    case 7:
        return ScanHome;
    case 2:
        return ScanInsert;
    case 3:
        return ScanDelete;
    case 4:
    case 8:
        return ScanEnd;
    case 5:
        return ScanPageUp;
    case 6:
        return ScanPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
        return static_cast<uint8_t>(ScanF1 + number - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
        return static_cast<uint8_t>(ScanF1 + 5 + number - 17);
    case 23:
        return ScanF11;
    case 24:
        return ScanF12;
    default:
        return 0;
    }
}

// The scan code of a cursor or function key by the final byte of its sequence, or 0.
uint8_t LetterKey(uint8_t final) {
    switch (final) {
    case 'A':
        return ScanUp;
    case 'B':
        return ScanDown;
    case 'C':
        return ScanRight;
    case 'D':
        return ScanLeft;
    case 'H':
        return ScanHome;
    case 'F':
        return ScanEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
        return static_cast<uint8_t>(ScanF1 + final - 'P');
    case 'Z':
        return ScanShiftTab;
    default:
        return 0;
    }
}

// A complete sequence ESC, introducer, parameters, final byte.
void EmitSequence(KeyDecoder& decoder) {
    const uint8_t* bytes = decoder.Pending;
    const size_t count = decoder.PendingCount;
    const uint8_t final = bytes[count - 1];
    uint8_t scanCode = 0;
    if (bytes[1] == '[' && count == 4 && bytes[2] == '[') {
        if (final >= 'A' && final <= 'E') // the Linux console's F1 to F5
            scanCode = static_cast<uint8_t>(ScanF1 + final - 'A');
    } else if (final == '~') {
        int number = 0;
        for (size_t i = 2; i < count && bytes[i] >= '0' && bytes[i] <= '9'; ++i)
            number = number * 10 + (bytes[i] - '0');
        scanCode = TildeKey(number);
    } else if (bytes[1] == 'O' && final == 'M') {
        decoder.Keys.push_back(0x0D); // Enter on the keypad in application mode
        return;
    } else {
        scanCode = LetterKey(final); // modifiers, as in "ESC [ 1 ; 5 A", are not told apart
    }
    if (scanCode != 0)
        EmitExtended(decoder, scanCode);
}

void EmitUtf8(KeyDecoder& decoder) {
    const uint8_t* bytes = decoder.Pending;
    const size_t count = decoder.PendingCount;
    uint32_t codePoint = bytes[0] & (0x7F >> count);
    for (size_t i = 1; i < count; ++i)
        codePoint = (codePoint << 6) | (bytes[i] & 0x3F);
    const int mapped = UnicodeToCp437(codePoint);
    if (mapped >= 0)
        decoder.Keys.push_back(static_cast<uint8_t>(mapped));
}

size_t Utf8Length(uint8_t lead) {
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 0;
}

void Begin(KeyDecoder& decoder, uint8_t byte) {
    if (byte == Escape || Utf8Length(byte) != 0) {
        decoder.Pending[0] = byte;
        decoder.PendingCount = 1;
    } else if (byte < 0x80) {
        EmitCharacter(decoder, byte);
    }
    // a stray continuation byte or an invalid lead byte is dropped
}

void ContinueEscape(KeyDecoder& decoder, uint8_t byte) {
    KeyDecoder& d = decoder;
    if (d.PendingCount == 1) {
        if (byte == '[' || byte == 'O') {
            d.Pending[d.PendingCount++] = byte;
            return;
        }
        // Esc followed by anything else: the Esc key, then a key of its own
        d.PendingCount = 0;
        d.Keys.push_back(Escape);
        Begin(d, byte);
        return;
    }
    const bool linuxFunctionKey = d.PendingCount == 2 && d.Pending[1] == '[' && byte == '[';
    const bool parameter = byte >= 0x20 && byte <= 0x3F;
    const bool final = byte >= 0x40 && byte <= 0x7E;
    if (linuxFunctionKey || (parameter && d.PendingCount < sizeof d.Pending - 1)) {
        d.Pending[d.PendingCount++] = byte;
        return;
    }
    if (final) {
        d.Pending[d.PendingCount++] = byte;
        EmitSequence(d);
        d.PendingCount = 0;
        return;
    }
    // not a sequence after all (or one too long to be a key): drop it, take the byte afresh
    d.PendingCount = 0;
    Begin(d, byte);
}

void ContinueUtf8(KeyDecoder& decoder, uint8_t byte) {
    if ((byte & 0xC0) != 0x80) {
        decoder.PendingCount = 0;
        Begin(decoder, byte);
        return;
    }
    decoder.Pending[decoder.PendingCount++] = byte;
    if (decoder.PendingCount == Utf8Length(decoder.Pending[0])) {
        EmitUtf8(decoder);
        decoder.PendingCount = 0;
    }
}

} // namespace

void DecodeKeyByte(KeyDecoder& decoder, uint8_t byte) {
    if (decoder.PendingCount == 0)
        Begin(decoder, byte);
    else if (decoder.Pending[0] == Escape)
        ContinueEscape(decoder, byte);
    else
        ContinueUtf8(decoder, byte);
}

void DecodeKeyTimeout(KeyDecoder& decoder) {
    if (decoder.PendingCount == 0)
        return;
    if (decoder.Pending[0] == Escape)
        for (size_t i = 0; i < decoder.PendingCount; ++i)
            EmitCharacter(decoder, decoder.Pending[i]);
    decoder.PendingCount = 0; // an unfinished UTF-8 character is lost
}

bool KeyDecoderWaiting(const KeyDecoder& decoder) {
    return decoder.PendingCount > 0;
}
