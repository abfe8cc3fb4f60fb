// The one global record of the user's choices and the progress of the run.
#pragma once

#include "platform/Edition.h"

#include <stdint.h>

constexpr uint16_t StampSignatureFirst = 0x9876;
constexpr uint16_t StampSignatureSecond = 0x1234;
constexpr int StampBlockSize = 30;
constexpr int StampTrailerSize = 34;

struct StampTrailer {
    uint16_t Signature[2] = {StampSignatureFirst, StampSignatureSecond};
    uint8_t Block[StampBlockSize] = {};
};

// What the environment probe found (EnvironmentCode).
constexpr uint16_t EnvironmentDos = 1;
constexpr uint16_t EnvironmentWindowsStandard = 2;
constexpr uint16_t EnvironmentWindowsOther = 3;
constexpr uint16_t EnvironmentWindowsEnhanced = 4; // the installer runs, with a warning
constexpr uint16_t EnvironmentBroadcastAnswered = 5;
constexpr uint16_t EnvironmentBroadcastSilent = 6;

// What the destination check found (DestinationClass): a small floppy by its free space, which
// the user must accept, or any other destination.
constexpr int16_t DestinationStop = 0;
constexpr int16_t DestinationFloppy360 = 2;
constexpr int16_t DestinationFloppy720 = 3;
constexpr int16_t DestinationFloppy1200 = 4;
constexpr int16_t DestinationFloppy1440 = 5;
constexpr int16_t DestinationOther = 6;

constexpr int InstallPathMax = 40;
constexpr int FieldTextSize = 241;

struct InstallRecord {
    char DestinationDrive = 'C';
    char SourceDrive = 'A';
    char InstallPath[InstallPathMax + 1] = "QUARN\\TQ";
    // The folders of InstallPath this run made, bit 0 for the one under the root (a run that
    // stopped there and was put back counts as this one).
    uint32_t MadeFolders = 0;
    uint8_t VolumeIndex = 0;
    StampTrailer Stamp;
    uint32_t ResumeOffset = 0;
    // The header block of the first volume as the first call read it, and the members read
    // since: the packer's header says how many volumes and members the set holds.
    bool SetHeaderRead = false;
    uint8_t SetHeader[6] = {};
    uint16_t MembersRead = 0;
    char FieldText[FieldTextSize] = {};
    int16_t DestinationClass = 0;
    uint8_t LastDriveIndex = 0;
    uint8_t StartDrive = 0; // an index while the drive table is built, a letter after
    uint8_t DriveExists[26] = {};
    uint16_t EnvironmentCode = 0;
#if INSTALLER_EDITION_CD
    const char* VolumeSetName = "QUARN";
    int16_t InstallTypeSvga = 0;
    int16_t InstallTypeVga = 0;
    int16_t CdMarker = 0;
    int16_t SvgaMarker = 0;
#endif
};

extern InstallRecord InstallState;
