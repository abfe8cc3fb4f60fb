#include "engine/VolumeReader.h"

#include "base/Catalogue.h"
#include "base/Format.h"
#include "base/InstallState.h"
#include "base/SettingsFile.h"
#include "base/Text.h"
#include "engine/DiskPrompt.h"
#include "engine/InstallError.h"
#include "engine/InstalledFiles.h"
#include "screen/Keyboard.h"
#include "screen/Write.h"

namespace {

constexpr int VolumeNameSize = 24; // "X:\" + an 8-character base + ".nnn"

// One call of ReadMember: its buffer, the volume being read and the output file.
struct MemberReading {
    FarBlock Buffer = 0;
    char Drive = 'A';
    DosHandle Volume = NoFile;
    uint32_t VolumeSize = 0;
    uint32_t Position = 0; // in the volume, kept from what each read and seek answered
    DosHandle Output = NoFile;
};

// The CD edition reads the set the destination check chose, the floppy edition the game's one.
const char* VolumeSetBaseName() {
#if INSTALLER_EDITION_CD
    return InstallState.VolumeSetName;
#else
    return Settings.FloppySet;
#endif
}

void CloseVolume(MemberReading* reading) {
    if (reading->Volume != NoFile)
        DosCloseFile(reading->Volume);
    reading->Volume = NoFile;
}

void CloseOutput(MemberReading* reading) {
    if (reading->Output != NoFile)
        DosCloseFile(reading->Output);
    reading->Output = NoFile;
}

MemberResult Leave(MemberReading* reading, MemberResult result) {
    CloseVolume(reading);
    CloseOutput(reading);
    if (reading->Buffer != 0)
        DosFreeMemory(reading->Buffer);
    reading->Buffer = 0;
    return result;
}

// The error box closes the output file itself.
MemberResult Fail(MemberReading* reading, uint16_t code) {
    ShowInstallError(reading->Output, code);
    reading->Output = NoFile;
    return Leave(reading, ReadFailed);
}

// Opens volume VolumeIndex + 1 and learns its size, so that the end of the volume can be told
// from the position.
DosError OpenVolume(MemberReading* reading) {
    char name[VolumeNameSize];
    const FormatArg args[] = {CharArg(reading->Drive), TextArg(VolumeSetBaseName()),
                              IntArg(static_cast<int16_t>(InstallState.VolumeIndex + 1))};
    FormatMessage(name, sizeof name, "%c:\\%s.%03d", args, 3);
    DosError error = DosOpenFile(name, OpenRead, &reading->Volume);
    if (error != DosOk) {
        reading->Volume = NoFile;
        return error;
    }
    uint32_t start;
    error = DosSeekFile(reading->Volume, SeekFromEnd, 0, &reading->VolumeSize);
    if (error == DosOk)
        error = DosSeekFile(reading->Volume, SeekFromStart, 0, &start);
    if (error != DosOk)
        CloseVolume(reading);
    reading->Position = 0;
    return error;
}

bool VolumeAtEnd(const MemberReading* reading) {
    return reading->Position >= reading->VolumeSize;
}

// Reads into the near buffer; answers false on a DOS error. `done` may be short at the end.
bool ReadNear(MemberReading* reading, void* bytes, uint16_t count, uint16_t* done) {
    const DosError error = DosReadFile(reading->Volume, bytes, count, done);
    if (error != DosOk)
        return false;
    reading->Position += *done;
    return true;
}

bool ReadVolumeNumber(MemberReading* reading, uint8_t* number) {
    uint16_t done;
    return ReadNear(reading, number, 1, &done) && done == 1;
}

// The set holds at most 127 volumes: the number byte is a signed 8-bit value.
bool IsExpectedVolume(uint8_t number) {
    return static_cast<int8_t>(number) == InstallState.VolumeIndex + 1;
}

bool ReadLengthField(MemberReading* reading, uint8_t field[4], uint16_t* done) {
    return ReadNear(reading, field, 4, done);
}

uint32_t LengthOf(const uint8_t field[4]) {
    return static_cast<uint32_t>(field[0]) | static_cast<uint32_t>(field[1]) << 8 |
           static_cast<uint32_t>(field[2]) << 16 | static_cast<uint32_t>(field[3]) << 24;
}

// The packer's header: "VS", the format version 1, the number of volumes and the number of
// members (16-bit little-endian, 65535 for that many or more). A header of any other form is
// read and not used.
constexpr uint16_t CountedMembersCap = 0xFFFF;

bool SetIsCounted() {
    const uint8_t* header = InstallState.SetHeader;
    return InstallState.SetHeaderRead && header[0] == 'V' && header[1] == 'S' && header[2] == 1;
}

uint8_t CountedVolumes() {
    return InstallState.SetHeader[3];
}

uint16_t CountedMembers() {
    return static_cast<uint16_t>(InstallState.SetHeader[4] | InstallState.SetHeader[5] << 8);
}

// Notes the header block of the first volume at the first call; later calls that start on the
// first volume must find the same one there, or another set's first disk is in the drive.
bool HeaderKept(const MemberReading* reading) {
    uint8_t header[HeaderBlockSize];
    FarCopyToNear(header, reading->Buffer, 0, HeaderBlockSize);
    if (!InstallState.SetHeaderRead) {
        CopyBytes(InstallState.SetHeader, header, HeaderBlockSize);
        InstallState.SetHeaderRead = true;
        return true;
    }
    if (!SetIsCounted())
        return true;
    for (uint16_t i = 0; i < HeaderBlockSize; ++i)
        if (header[i] != InstallState.SetHeader[i])
            return false;
    return true;
}

// Whether a counted set may hold one more member than those read.
bool MemberExpected() {
    return !SetIsCounted() || CountedMembers() == CountedMembersCap ||
           InstallState.MembersRead < CountedMembers();
}

// Whether a counted set has ended where its header says: in its last volume, every member read
// (the count of members read stops at the cap, as the header's does).
bool EndedWhole() {
    if (!SetIsCounted())
        return true;
    return InstallState.MembersRead == CountedMembers() &&
           InstallState.VolumeIndex + 1 == CountedVolumes();
}

void ShowCopying() {
    ClearRow(MessageRow);
    WriteCentred(GetMessage(MessageCopying));
    ClearRow(StatusRow);
}

// The wrong disk said and a key read; the message and status rows are cleared again on Esc.
KeyCode AskForRightDisk() {
    ClearRow(MessageRow);
    WriteCentred(GetMessage(MessageWrongDisk));
    ClearRow(StatusRow);
    WriteCentred(GetMessage(MessageInsertRightDisk));
    const KeyCode key = ReadKey();
    if (key == KeyEsc) {
        ClearRow(StatusRow);
        ClearRow(MessageRow);
    }
    return key;
}

// The disk swap for volume VolumeIndex + 1: MemberRead once it is open past its number byte,
// ReadCancelled or ReadFailed (the box shown) otherwise. The caller leaves ReadMember with
// anything but MemberRead.
MemberResult WaitForVolume(MemberReading* reading, uint16_t code) {
    for (;;) {
        CloseVolume(reading);
        for (;;) {
            if (PromptForDisk() == KeyEsc) {
                // Half a member is of no use; what the installation placed goes with it.
                if (code == InstallErrorContinuedVolumeNumber) {
                    CloseOutput(reading);
                    DiscardInstalledFiles();
                }
                ClearRow(StatusRow);
                ClearRow(MessageRow);
                return ReadCancelled;
            }
            if (OpenVolume(reading) == DosOk)
                break;
            Beep();
        }
        uint8_t number;
        if (!ReadVolumeNumber(reading, &number)) {
            ShowInstallError(reading->Output, code);
            reading->Output = NoFile;
            return ReadFailed;
        }
        if (IsExpectedVolume(number))
            return MemberRead;
        if (AskForRightDisk() == KeyEsc)
            return ReadCancelled;
    }
}

// Moves to the next volume; answers MemberRead when it is open past its number byte. A counted
// set has no volume past its last: the box says so before any disk is asked for.
MemberResult NextVolume(MemberReading* reading, uint16_t code) {
    ++InstallState.VolumeIndex;
    if (SetIsCounted() && InstallState.VolumeIndex >= CountedVolumes()) {
        ShowInstallError(reading->Output, InstallErrorSetHeader);
        reading->Output = NoFile;
        return ReadFailed;
    }
    const MemberResult swapped = WaitForVolume(reading, code);
    if (swapped == MemberRead)
        ShowCopying();
    return swapped;
}

// Copies up to `count` bytes of the volume to the output file with one read and one write,
// and draws a dot. A write that stores less than it was given (a full disk) is a failure.
bool CopyPiece(MemberReading* reading, uint16_t count, uint16_t readCode, uint16_t writeCode,
               uint16_t* copied, uint16_t* failedCode) {
    uint16_t done;
    if (DosReadFileFar(reading->Volume, reading->Buffer, 0, count, &done) != DosOk) {
        *failedCode = readCode;
        return false;
    }
    reading->Position += done;
    if (done > 0) { // a write of nothing would cut the file on DOS
        uint16_t written;
        if (DosWriteFileFar(reading->Output, reading->Buffer, 0, done, &written) != DosOk ||
            written != done) {
            *failedCode = writeCode;
            return false;
        }
    }
    WriteCell('.', CurrentAttribute());
    *copied = done;
    return true;
}

} // namespace

MemberResult ReadMember(const char* sourceDrive, const char* outputName) {
    MemberReading reading;
    reading.Buffer = DosAllocateMemory(CopyBufferSize / 16);
    if (reading.Buffer == 0)
        return ReadFailed;
    reading.Drive = UpperCase(sourceDrive[0]);
    if (OpenVolume(&reading) != DosOk)
        return Leave(&reading, ReadFailed);

    uint8_t number;
    if (!ReadVolumeNumber(&reading, &number))
        return Fail(&reading, InstallErrorVolumeNumber);
    if (!IsExpectedVolume(number)) {
        if (AskForRightDisk() == KeyEsc)
            return Leave(&reading, ReadCancelled);
        const MemberResult swapped = WaitForVolume(&reading, InstallErrorVolumeNumber);
        if (swapped != MemberRead)
            return Leave(&reading, swapped);
    }

    if (InstallState.VolumeIndex == 0) {
        // The header block is not used, but a first volume that cannot be read this far is
        // broken: cut inside its header it would pass for an empty set, a success with
        // nothing installed.
        uint16_t done;
        if (DosReadFileFar(reading.Volume, reading.Buffer, 0, HeaderBlockSize, &done) != DosOk ||
            done != HeaderBlockSize)
            return Fail(&reading, InstallErrorVolumeNumber);
        reading.Position += done;
        if (!HeaderKept(&reading))
            return Fail(&reading, InstallErrorSetHeader);
    }
    if (InstallState.ResumeOffset != 0) {
        if (DosSeekFile(reading.Volume, SeekFromStart,
                        static_cast<int32_t>(InstallState.ResumeOffset),
                        &reading.Position) != DosOk)
            return Fail(&reading, InstallErrorLengthField);
    }
    if (VolumeAtEnd(&reading)) {
        // A counted set that ends early has lost volumes or members: never a success.
        if (!EndedWhole())
            return Fail(&reading, InstallErrorSetHeader);
        InstallState.VolumeIndex = 0;
        return Leave(&reading, SetEnded);
    }
    if (!MemberExpected())
        return Fail(&reading, InstallErrorSetHeader);

    if (DosCreateFile(outputName, FileAttrNormal, &reading.Output) != DosOk) {
        reading.Output = NoFile;
        return Leave(&reading, ReadFailed);
    }
    SetAttribute(AttrNormal);
    ShowCopying();

    uint8_t field[4];
    uint16_t fieldBytes;
    if (!ReadLengthField(&reading, field, &fieldBytes))
        return Fail(&reading, InstallErrorLengthField);
    if (fieldBytes < 4) {
        if (fieldBytes == 0 || field[0] != EndMarkerByte)
            return Fail(&reading, InstallErrorLengthField); // a length field is never cut
        const MemberResult swapped = NextVolume(&reading, InstallErrorMarkerVolumeNumber);
        if (swapped != MemberRead)
            return Leave(&reading, swapped);
        if (!ReadLengthField(&reading, field, &fieldBytes) || fieldBytes < 4)
            return Fail(&reading, InstallErrorMarkerLengthField);
    }
    if (VolumeAtEnd(&reading)) {
        const MemberResult swapped = NextVolume(&reading, InstallErrorDataVolumeNumber);
        if (swapped != MemberRead)
            return Leave(&reading, swapped);
    }

    uint32_t left = LengthOf(field);
    while (left != 0) {
        uint16_t copied, failedCode;
        while (left > CopyBufferSize) {
            if (!CopyPiece(&reading, CopyBufferSize, InstallErrorReadChunk, InstallErrorWriteChunk,
                           &copied, &failedCode))
                return Fail(&reading, failedCode);
            left -= copied;
            if (copied < CopyBufferSize)
                break; // the volume has run out
        }
        if (left != 0 && !VolumeAtEnd(&reading)) {
            const uint16_t count =
                static_cast<uint16_t>(left < CopyBufferSize ? left : CopyBufferSize);
            if (!CopyPiece(&reading, count, InstallErrorReadPiece, InstallErrorWritePiece, &copied,
                           &failedCode))
                return Fail(&reading, failedCode);
            left -= copied;
        }
        if (left != 0) {
            const MemberResult swapped = NextVolume(&reading, InstallErrorContinuedVolumeNumber);
            if (swapped != MemberRead)
                return Leave(&reading, swapped);
        }
    }

    // The host gathers a member's last bytes and writes them out at the close, and DOS its last
    // sectors: a close that fails is the failure of the last write, and the member's last bytes
    // are always written as its last piece.
    CloseVolume(&reading);
    const DosHandle output = reading.Output;
    reading.Output = NoFile;
    if (DosCloseFile(output) != DosOk)
        return Fail(&reading, InstallErrorWritePiece);
    InstallState.ResumeOffset = reading.Position;
    if (InstallState.MembersRead != CountedMembersCap)
        ++InstallState.MembersRead;
    return Leave(&reading, MemberRead);
}
