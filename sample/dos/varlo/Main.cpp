// VARLO.EXE for DOS: the sample game as the DOS installers install it. Like the host program it
// shows the stamp the installer put at its end: the last 34 bytes of its own file, the words
// 0x9876 and 0x1234 and a 30-byte block. An MZ .EXE, so that DOS loads only the image and the
// trailer stays on disk. The second example game's program is this one under another title.
#include "platform/Platform.h"

namespace {

constexpr uint16_t TrailerSize = 34;
constexpr uint16_t BlockSize = 30;
constexpr uint8_t Signature[4] = {0x76, 0x98, 0x34, 0x12};

void Say(const char* text) {
    uint16_t length = 0;
    while (text[length] != '\0')
        ++length;
    uint16_t done;
    DosWriteFile(DosStdout, text, length, &done);
}

// The trailer of the file at `path`, when it ends with one; false for a file too short, with
// another end, or one that cannot be read.
bool ReadTrailer(const char* path, uint8_t trailer[TrailerSize]) {
    DosHandle file;
    if (DosOpenFile(path, OpenRead, &file) != DosOk)
        return false;
    uint32_t size = 0, at = 0;
    uint16_t done = 0;
    const bool read =
        DosSeekFile(file, SeekFromEnd, 0, &size) == DosOk && size > TrailerSize &&
        DosSeekFile(file, SeekFromStart, static_cast<int32_t>(size - TrailerSize), &at) == DosOk &&
        DosReadFile(file, trailer, TrailerSize, &done) == DosOk && done == TrailerSize;
    DosCloseFile(file);
    if (!read)
        return false;
    for (int i = 0; i < 4; ++i)
        if (trailer[i] != Signature[i])
            return false;
    return true;
}

} // namespace

#ifndef SAMPLE_GAME_TITLE
#define SAMPLE_GAME_TITLE "Varlo, the sample game of the installer"
#endif

int InstallerMain(int argc, char** argv) {
    Say(SAMPLE_GAME_TITLE "\r\n");
    uint8_t trailer[TrailerSize];
    // argv[0] is the program's own path, which DOS 3 and later hand over.
    if (argc < 1 || argv[0] == nullptr || argv[0][0] == '\0' || !ReadTrailer(argv[0], trailer)) {
        Say("no stamp: this copy has not been installed\r\n");
        return 1;
    }
    const uint8_t* block = trailer + (TrailerSize - BlockSize);
    static const char Digits[] = "0123456789ABCDEF";
    char hex[BlockSize * 3 + 1];
    for (uint16_t i = 0; i < BlockSize; ++i) {
        hex[3 * i] = ' ';
        hex[3 * i + 1] = Digits[block[i] >> 4];
        hex[3 * i + 2] = Digits[block[i] & 0x0F];
    }
    hex[BlockSize * 3] = '\0';
    char text[BlockSize + 1];
    for (uint16_t i = 0; i < BlockSize; ++i)
        text[i] = block[i] >= 0x20 && block[i] < 0x7F ? static_cast<char>(block[i]) : '.';
    text[BlockSize] = '\0';
    Say("stamp:");
    Say(hex);
    Say("\r\nstamp text: \"");
    Say(text);
    Say("\"\r\n");
    return 0;
}
