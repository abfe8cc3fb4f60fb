// The names of the messages, from the one list of them (base/Messages.def), and the rooms they
// are shown in.
#pragma once

#include <stdint.h>

using MessageId = uint16_t;

// Where a message is shown: how many characters fit there, whether it is one row of the screen
// (where a control character is a glyph, not a line break) or lines of a standard stream, and
// what to call the place in a complaint. The screen's code asserts that its boxes and columns
// give each room these characters, and clips every text at them.
enum RoomKind : uint8_t { RoomOnScreen, RoomOnStream };

struct MessageRoom {
    uint8_t Characters;
    RoomKind Kind;
    const char* Where;
};

inline constexpr MessageRoom RoomRow{80, RoomOnScreen, "a row of the screen"};
inline constexpr MessageRoom RoomBox{
    72, RoomOnScreen,
    "a line inside the 74-column box (title banner, welcome, install "
    "type)"};
inline constexpr MessageRoom RoomOptionsTitle{48, RoomOnScreen,
                                              "the title inside the 50-column options frame"};
inline constexpr MessageRoom RoomDriveLabel{
    24, RoomOnScreen, "a label at column 20, before the drive letter at column 44"};
inline constexpr MessageRoom RoomPathLabel{
    33, RoomOnScreen,
    "a label at column 20, in the 33 columns the confirmation "
    "blanks"};
inline constexpr MessageRoom RoomConfirmation{
    45, RoomOnScreen, "the confirmation at column 20, up to the options frame"};
inline constexpr MessageRoom RoomQuestion{
    40, RoomOnScreen,
    "the question at column 20 with its answer after it, in the "
    "42 columns the form blanks"};
// DOS shows the standard streams on 80 columns, where an 80th character would push the line
// end onto a line of its own.
inline constexpr MessageRoom RoomStream{79, RoomOnStream, "a line of the standard output"};
inline constexpr MessageRoom RoomRowAndStream{
    79, RoomOnScreen, "a row of the screen, then a line of the standard output"};

#define MESSAGE(name, number, use, arguments, room, widest) constexpr MessageId name = number;
#include "base/Messages.def"
#undef MESSAGE

// The room of a message of the list; a number the list does not name has none (0).
constexpr uint8_t RoomOf(MessageId id) {
#define MESSAGE(name, number, use, arguments, room, widest)                                        \
    if (id == number)                                                                              \
        return room.Characters;
#include "base/Messages.def"
#undef MESSAGE
    return 0;
}

// The list names every number once.
consteval bool MessagesNamedOnce() {
    const MessageId numbers[] = {
#define MESSAGE(name, number, use, arguments, room, widest) number,
#include "base/Messages.def"
#undef MESSAGE
    };
    for (MessageId a : numbers) {
        int seen = 0;
        for (MessageId b : numbers)
            seen += a == b ? 1 : 0;
        if (seen != 1)
            return false;
    }
    return true;
}
static_assert(MessagesNamedOnce(), "base/Messages.def names a message number twice");
