// The volume set: numbered files on the source that together hold one stream of members.
#pragma once

#include "platform/Platform.h"

#include <stdint.h>

constexpr uint16_t CopyBufferSize = 64000;
constexpr uint16_t HeaderBlockSize = 6;
constexpr uint8_t EndMarkerByte = 0xFF;
// The floppy edition's set; the CD edition reads InstallState.VolumeSetName.
constexpr const char* FloppyVolumeSetName = "Quarn";

constexpr int16_t MemberRead = 0;
constexpr int16_t SetEnded = 1;
constexpr int16_t ReadCancelled = 27;
constexpr int16_t ReadFailed = -1;

// Copies the next member into `outputName`; `sourceDrive` is a text such as "A:".
int16_t ReadMember(const char* sourceDrive, const char* outputName);
