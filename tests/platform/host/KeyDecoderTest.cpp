/*
 * Pins how the bytes a terminal sends become the bytes a DOS program reads from the keyboard.
 * Input goes into a KeyDecoder one byte at a time and the results gather in its Keys; an escape
 * sequence stays pending until its last byte or DecodeKeyTimeout settles it. The table cases send
 * one burst and then the timeout, while the last two tests drive the decoder by hand to look at it
 * between bytes.
 */
#include "platform/host/KeyDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds the bytes as one burst, lets the escape delay run out, and answers the DOS bytes.
std::vector<uint8_t> Decode(const std::string& bytes) {
    KeyDecoder decoder;
    for (char c : bytes)
        DecodeKeyByte(decoder, static_cast<uint8_t>(c));
    // Settles what is still pending: a lone "\x1b" becomes 27, and "\x1b[" becomes 27 and '['.
    DecodeKeyTimeout(decoder);
    return std::vector<uint8_t>(decoder.Keys.begin(), decoder.Keys.end());
}

struct KeyCase {
    const char* Name;
    // A std::string and not a char pointer, because the ctrl-@ case feeds a NUL byte.
    std::string Input;
    // An extended key is two bytes, 0 and then its scan code, as {0, 72} for up. Empty means that
    // the input gives no key.
    std::vector<uint8_t> Expected;
};

class KeyDecoding : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyDecoding, GivesTheBytesOfDosFunction07) {
    EXPECT_EQ(Decode(GetParam().Input), GetParam().Expected) << GetParam().Name;
}

// A hex escape in a literal takes in every hex digit after it, so a case with 0-9 or a-f right
// behind one needs the literal split in two.
const KeyCase KeyCases[] = {
    {"letter", "y", {'y'}},
    {"enter as CR", "\r", {13}},
    {"enter as LF", "\n", {13}},
    {"backspace as DEL", "\x7f", {8}},
    {"backspace as BS", "\b", {8}},
    {"ctrl-@ is an extended key", std::string(1, '\0'), {0, 3}},
    {"up", "\x1b[A", {0, 72}},
    {"down", "\x1b[B", {0, 80}},
    {"right", "\x1b[C", {0, 77}},
    {"left", "\x1b[D", {0, 75}},
    {"up in application mode", "\x1bOA", {0, 72}},
    {"ctrl-right ignores the modifier", "\x1b[1;5C", {0, 77}},
    {"home", "\x1b[H", {0, 71}},
    {"home as 1~", "\x1b[1~", {0, 71}},
    {"home as 7~ (rxvt)", "\x1b[7~", {0, 71}},
    {"end", "\x1b[F", {0, 79}},
    {"end as 4~", "\x1b[4~", {0, 79}},
    {"insert", "\x1b[2~", {0, 82}},
    {"delete", "\x1b[3~", {0, 83}},
    {"page up", "\x1b[5~", {0, 73}},
    {"page down", "\x1b[6~", {0, 81}},
    {"F1", "\x1bOP", {0, 59}},
    {"F4", "\x1bOS", {0, 62}},
    {"F1 as 11~", "\x1b[11~", {0, 59}},
    {"F5", "\x1b[15~", {0, 63}},
    {"F6", "\x1b[17~", {0, 64}},
    {"F10", "\x1b[21~", {0, 68}},
    {"F1 of the Linux console", "\x1b[[A", {0, 59}},
    {"F5 of the Linux console", "\x1b[[E", {0, 63}},
    {"unknown sequence is dropped", "\x1b[99~x", {'x'}},
    {"lone Esc", "\x1b", {27}},
    {"two Esc keys", "\x1b\x1b", {27, 27}},
    {"Esc then a letter", "\x1bq", {27, 'q'}},
    {"Esc and [ typed before the delay ran out", "\x1b[", {27, '['}},
    {"e acute", "\xc3\xa9", {0x82}},
    {"light shade", "\xe2\x96\x91", {176}},
    {"a character the code page lacks", "\xe2\x82\xac", {}},
    {"a four-byte character", "\xf0\x9f\x98\x80", {}},
    {"a stray continuation byte", "\x80z", {'z'}},
    {"a broken UTF-8 character", "\xc3z", {'z'}},
    {"keys in a row", "a\x1b[Ab", {'a', 0, 72, 'b'}},
};

INSTANTIATE_TEST_SUITE_P(Keys, KeyDecoding, ::testing::ValuesIn(KeyCases));

TEST(KeyDecoder, WaitsForTheRestOfASequenceThatArrivesInPieces) {
    KeyDecoder decoder;
    DecodeKeyByte(decoder, 0x1b);
    EXPECT_TRUE(KeyDecoderWaiting(decoder));
    DecodeKeyByte(decoder, '[');
    DecodeKeyByte(decoder, '5');
    // Esc, [ and 5 may still become page up, so none of them may be given out as a key yet.
    EXPECT_TRUE(decoder.Keys.empty());
    EXPECT_TRUE(KeyDecoderWaiting(decoder));
    DecodeKeyByte(decoder, '~');
    EXPECT_FALSE(KeyDecoderWaiting(decoder));
    EXPECT_EQ(std::vector<uint8_t>(decoder.Keys.begin(), decoder.Keys.end()),
              (std::vector<uint8_t>{0, 73}));
}

TEST(KeyDecoder, EscWhoseDelayRanOutIsNotJoinedToWhatFollows) {
    KeyDecoder decoder;
    DecodeKeyByte(decoder, 0x1b);
    // The timeout makes the Esc a key of its own, so [ and A count as typed letters; without it
    // the same three bytes would be up, {0, 72}.
    DecodeKeyTimeout(decoder);
    for (char c : std::string("[A"))
        DecodeKeyByte(decoder, static_cast<uint8_t>(c));
    EXPECT_EQ(std::vector<uint8_t>(decoder.Keys.begin(), decoder.Keys.end()),
              (std::vector<uint8_t>{27, '[', 'A'}));
}

} // namespace
