// The volume set: numbered files on the source that together hold one stream of members.
#pragma once

#include "platform/Platform.h"

#include <stdint.h>

constexpr uint16_t CopyBufferSize = 64000;
constexpr uint16_t HeaderBlockSize = 6;
constexpr uint8_t EndMarkerByte = 0xFF;

// What ReadMember answers; ExtractAll makes its own answer from it.
enum MemberResult : int16_t {
    ReadFailed = -1,    // the error box shown, or a silent failure: no buffer, no first volume
    MemberRead = 0,     // the member is in the output file
    SetEnded = 1,       // no member is left; nothing was written
    ReadCancelled = 27, // Esc at a disk prompt
};

// Copies the next member into `outputName`; `sourceDrive` is a text such as "A:".
MemberResult ReadMember(const char* sourceDrive, const char* outputName);
