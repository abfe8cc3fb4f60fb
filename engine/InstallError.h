// The numbered error box with which the installation engine reports a failure.
#pragma once

#include "platform/Platform.h"

#include <stdint.h>

constexpr DosHandle NoFile = 0xFFFF;

// Each code names one place of failure.
constexpr uint16_t InstallErrorVolumeNumber = 1;       // the volume opened at the start of a read
constexpr uint16_t InstallErrorLengthField = 2;        // a member's length field
constexpr uint16_t InstallErrorMarkerVolumeNumber = 3; // the next volume, after an end marker
constexpr uint16_t InstallErrorMarkerLengthField = 4;  // the length field there
constexpr uint16_t InstallErrorDataVolumeNumber = 5;   // the next volume, where the data begins
constexpr uint16_t InstallErrorReadChunk = 6;
constexpr uint16_t InstallErrorWriteChunk = 7;
constexpr uint16_t InstallErrorReadPiece = 8;
constexpr uint16_t InstallErrorWritePiece = 9;
constexpr uint16_t InstallErrorContinuedVolumeNumber = 10; // the next volume, where data goes on
constexpr uint16_t InstallErrorFirstList = 11;             // the first member's list failed
constexpr uint16_t InstallErrorSetHeader = 12; // the set is not what the packer's header says
constexpr uint16_t InstallErrorLaterList = 13; // a later member's list failed
constexpr uint16_t InstallErrorJournal = 14;   // the rollback journal could not be written

// Closes `file` unless it is NoFile and draws the numbered error box; does not wait.
void ShowInstallError(DosHandle file, uint16_t code);
