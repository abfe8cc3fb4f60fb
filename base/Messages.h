// The names of the messages, from the one list of them (base/Messages.def).
#pragma once

#include <stdint.h>

using MessageId = uint16_t;

#define MESSAGE(name, number, use, arguments) constexpr MessageId name = number;
#include "base/Messages.def"
#undef MESSAGE

// The list names every number once.
consteval bool MessagesNamedOnce() {
    const MessageId numbers[] = {
#define MESSAGE(name, number, use, arguments) number,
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
