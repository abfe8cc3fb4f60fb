// The installation sequence: the preparation of the machine and the stages in their order.
#pragma once

#include "platform/Platform.h"

#include <stdint.h>

constexpr uint16_t WorkBufferSize = 10240;
extern FarBlock WorkBuffer;

int RunInstallation(int argc, char** argv);
void PrepareMachine(char** argv, char* homeDrive);
uint8_t OnCriticalError(uint16_t deviceInfo, uint16_t errorCode);
// The options form's screen: the title banner and the empty frame, zoomed open.
void OpenOptionsFrame();
