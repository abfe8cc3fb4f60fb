/*
 * Asks for the next volume on the status row, waits for one key, wipes the row and hands the key
 * back uninterpreted.
 */
#include "engine/DiskPrompt.h"

#include "base/Catalogue.h"
#include "base/Format.h"
#include "base/InstallState.h"
#include "screen/Keyboard.h"
#include "screen/Write.h"

uint16_t PromptForDisk() {
    SetAttribute(AttrNormal);
    ClearRow(StatusRow);
    char line[82];
    // VolumeIndex counts from 0, the disks from 1: index 2 asks for disk 3.
    const FormatArg args[] = {IntArg(static_cast<int16_t>(InstallState.VolumeIndex + 1)),
                              CharArg(InstallState.SourceDrive)};
    FormatMessage(line, sizeof line, GetMessage(MessageInsertDisk), args, 2);
    WriteCentred(line);
    Beep();
    const KeyCode key = ReadKey();
    ClearRow(StatusRow);
    SetAttribute(AttrNormal);
    ParkCursor();
    return key;
}
