#include "flow/Stamp.h"

#include "base/Format.h"
#include "base/InstallState.h"
#include "base/SettingsFile.h"
#include "platform/Platform.h"

namespace {

constexpr uint8_t Signature[4] = {StampSignatureFirst & 0xFF, StampSignatureFirst >> 8,
                                  StampSignatureSecond & 0xFF, StampSignatureSecond >> 8};

bool IsSignature(const uint8_t bytes[4]) {
    for (int i = 0; i < 4; ++i)
        if (bytes[i] != Signature[i])
            return false;
    return true;
}

enum TrailerCheck { TrailerAbsent, TrailerPresent, TrailerUnknown };

TrailerCheck CheckTrailer(DosHandle file, uint32_t size) {
    if (size <= StampTrailerSize)
        return TrailerAbsent;
    uint32_t at;
    uint8_t bytes[4];
    uint16_t done = 0;
    if (DosSeekFile(file, SeekFromStart, static_cast<int32_t>(size - StampTrailerSize), &at) !=
            DosOk ||
        DosReadFile(file, bytes, 4, &done) != DosOk || done != 4)
        return TrailerUnknown;
    return IsSignature(bytes) ? TrailerPresent : TrailerAbsent;
}

// Ends the file at `size` (on DOS a write of nothing ends the file where it stands).
void CutBack(const char* name, uint32_t size) {
    DosHandle file;
    if (DosOpenFile(name, OpenReadWrite, &file) != DosOk)
        return;
    uint32_t at;
    uint16_t done;
    if (DosSeekFile(file, SeekFromStart, static_cast<int32_t>(size), &at) == DosOk && at == size)
        DosWriteFile(file, &at, 0, &done);
    DosCloseFile(file);
}

} // namespace

void LoadStamp(const char* path) {
    DosHandle file;
    if (DosOpenFile(path, OpenRead, &file) != DosOk)
        return;
    uint32_t size;
    if (DosSeekFile(file, SeekFromEnd, 0, &size) == DosOk &&
        CheckTrailer(file, size) == TrailerPresent) {
        uint8_t block[StampBlockSize];
        uint16_t done = 0;
        if (DosReadFile(file, block, StampBlockSize, &done) == DosOk && done == StampBlockSize)
            for (int i = 0; i < StampBlockSize; ++i)
                InstallState.Stamp.Block[i] = block[i];
    }
    DosCloseFile(file);
}

void WriteStamp() {
    // The game's program, in the current directory of the destination drive.
    char name[2 + SettingsPathLongest + 1];
    const FormatArg args[] = {CharArg(InstallState.DestinationDrive), TextArg(Settings.Program)};
    FormatMessage(name, sizeof name, "%c:%s", args, 2);

    DosHandle file;
    uint16_t time, date;
    if (DosOpenFile(name, OpenRead, &file) != DosOk)
        return;
    const bool timeRead = DosGetFileTime(file, &time, &date) == DosOk;
    DosCloseFile(file);
    if (!timeRead)
        return;

    if (DosOpenFile(name, OpenReadWrite, &file) != DosOk)
        return;
    // Unless the size and the end of the file are known, the trailer's place is not: writing
    // anyway could land on the game's own bytes or add a second trailer.
    uint32_t size, at;
    const TrailerCheck check = DosSeekFile(file, SeekFromEnd, 0, &size) == DosOk
                                   ? CheckTrailer(file, size)
                                   : TrailerUnknown;
    const uint32_t place = check == TrailerPresent ? size - StampTrailerSize : size;
    bool appending = false, whole = false;
    if (check != TrailerUnknown &&
        DosSeekFile(file, SeekFromStart, static_cast<int32_t>(place), &at) == DosOk &&
        at == place) {
        uint8_t trailer[StampTrailerSize];
        for (int i = 0; i < 4; ++i)
            trailer[i] = Signature[i];
        for (int i = 0; i < StampBlockSize; ++i)
            trailer[4 + i] = InstallState.Stamp.Block[i];
        uint16_t done = 0;
        appending = check == TrailerAbsent;
        whole = DosWriteFile(file, trailer, StampTrailerSize, &done) == DosOk &&
                done == StampTrailerSize;
    }
    // A full disk stores part of an appended trailer and says no more, at the write or, where the
    // bytes were held (the host's gathered writes, DOS's last sector), only at the close. The game
    // is then cut back to its own bytes, so that it never ends with half a trailer.
    if (DosCloseFile(file) != DosOk)
        whole = false;
    if (appending && !whole)
        CutBack(name, place);

    // The time is set through a handle that writes nothing, after the writing one is closed,
    // so that no write stamps the file afresh.
    if (DosOpenFile(name, OpenWrite, &file) != DosOk)
        return;
    DosSeekFile(file, SeekFromEnd, 0, &at);
    DosSetFileTime(file, time, date);
    DosCloseFile(file);
}
