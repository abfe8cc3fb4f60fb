#include "engine/CheckDestination.h"

#include "base/Catalogue.h"
#include "base/Format.h"
#include "base/InstallState.h"
#include "base/SettingsFile.h"
#include "base/Text.h"
#include "platform/Platform.h"
#include "screen/Console.h"
#include "screen/Keyboard.h"
#include "screen/Write.h"

namespace {

constexpr int LineSize = 82;
constexpr int ProbeNameSize = 16; // "X:\" and a name DOS makes up, or "X:\test.fil"

struct FloppyBand {
    uint32_t Below;
    int16_t Class;
};

// A destination on A: or B: by its free space, tested in this order.
constexpr FloppyBand FloppyBands[] = {{370000, DestinationFloppy360},
                                      {780000, DestinationFloppy720},
                                      {1300000, DestinationFloppy1200},
                                      {1500000, DestinationFloppy1440}};

// Creates the probe in the root of the destination. A "test.fil" that is there already is
// the user's: the probe then takes a name that DOS makes up in the same root.
DosError CreateWriteProbe(char* probeName, DosHandle* probe) {
    const char root[] = {InstallState.DestinationDrive, ':', '\\', '\0'};
    CopyText(probeName, ProbeNameSize, root);
    AppendText(probeName, ProbeNameSize, "test.fil");
    const DosError error = DosCreateNewFile(probeName, FileAttrNormal, probe);
    if (error != DosErrorFileExists)
        return error;
    CopyText(probeName, ProbeNameSize, root);
    return DosCreateUniqueFile(probeName, FileAttrNormal, probe);
}

// On the message row what is wrong, on the status row the drive and what to do, in AttrError.
void ShowNotWritable() {
    char line[LineSize];
    FormatMessage(line, sizeof line, GetMessage(MessageDriveNotWritable),
                  CharArg(InstallState.DestinationDrive));
    ClearRow(StatusRow);
    ClearRow(MessageRow);
    SetAttribute(AttrError);
    WriteCentred(GetMessage(MessageDiskNotWritable));
    MoveCursor(1, StatusRow);
    WriteCentred(line);
    Beep();
}

bool QueryFreeSpace(uint32_t* freeBytes) {
    DiskFreeSpace space;
    DosGetDiskFreeSpace(static_cast<uint8_t>(InstallState.DestinationDrive - 'A' + 1), &space);
    if (space.SectorsPerCluster == 0xFFFF)
        return false;
    *freeBytes = static_cast<uint32_t>(space.AvailableClusters) * space.BytesPerSector *
                 space.SectorsPerCluster;
    return true;
}

bool SourceHas(const char* markerName) {
    DosHandle marker;
    if (DosOpenFile(markerName, OpenRead, &marker) != DosOk)
        return false;
    DosCloseFile(marker);
    return true;
}

// What the installation needs, from the marker files on the source (and in the CD edition
// the install type, which also picks the volume set). The figures and the sets are the game's.
uint32_t ChooseRequiredSpace() {
#if INSTALLER_EDITION_CD
    InstallState.VolumeSetName = Settings.CdSet;
#endif
    DosSelectDisk(static_cast<uint8_t>(InstallState.SourceDrive - 'A'));
    uint32_t requiredSpace = Settings.Space;
    const bool svga = SourceHas("svga.txt");
    if (svga)
        requiredSpace = Settings.SvgaSpace;
#if INSTALLER_EDITION_CD
    InstallState.SvgaMarker = svga ? 1 : 0;
    InstallState.CdMarker = 0;
    if (SourceHas("CD.txt")) {
        requiredSpace = Settings.TypeSpace[0];
        InstallState.CdMarker = 1;
        InstallState.VolumeSetName = Settings.TypeSet[0];
        if (InstallState.InstallTypeVga == 1) {
            requiredSpace = Settings.TypeSpace[2];
            InstallState.VolumeSetName = Settings.TypeSet[2];
        }
        if (InstallState.InstallTypeSvga == 1) {
            requiredSpace = Settings.TypeSpace[1];
            InstallState.VolumeSetName = Settings.TypeSet[1];
        }
    }
    if (SourceHas("patch.txt"))
        requiredSpace = Settings.PatchSpace;
#endif
    DosSelectDisk(static_cast<uint8_t>(InstallState.DestinationDrive - 'A'));
    return requiredSpace;
}

} // namespace

int16_t CheckDestination() {
    char probeName[ProbeNameSize];
    DosHandle probe;
    if (CreateWriteProbe(probeName, &probe) != DosOk) {
        ShowNotWritable();
        bool created = false;
        while (!created && ReadKey() != KeyEsc)
            created = CreateWriteProbe(probeName, &probe) == DosOk;
        SetAttribute(AttrNormal);
        if (!created) {
            ClearRow(StatusRow);
            ClearRow(MessageRow);
            return DestinationStop;
        }
    }
    DosCloseFile(probe);
    DosDeleteFile(probeName);

    uint32_t freeBytes;
    if (!QueryFreeSpace(&freeBytes)) {
        for (;;) {
            ShowNotWritable();
            const KeyCode key = ReadKey();
            if (QueryFreeSpace(&freeBytes)) {
                SetAttribute(AttrNormal);
                ClearRow(MessageRow);
                ClearRow(StatusRow);
                break;
            }
            SetAttribute(AttrNormal);
            if (key == KeyEsc) {
                ClearRow(MessageRow);
                ClearRow(StatusRow);
                return DestinationStop;
            }
        }
    }

    const uint32_t requiredSpace = ChooseRequiredSpace();
    if (freeBytes < requiredSpace) {
        char line[LineSize];
        FormatMessage(line, sizeof line, GetMessage(MessageNoRoom), LongArg(requiredSpace));
        ClearRow(StatusRow);
        ClearRow(MessageRow);
        SetAttribute(AttrError);
        WriteCentred(line);
        Beep();
        ReadKey();
        SetAttribute(AttrNormal);
        ClearRow(StatusRow);
        ClearRow(MessageRow);
        return DestinationStop;
    }

    if (InstallState.DestinationDrive == 'A' || InstallState.DestinationDrive == 'B')
        for (const FloppyBand& band : FloppyBands)
            if (freeBytes < band.Below)
                return band.Class;
    return DestinationOther;
}
