// A member's verification list, read by lines as a DOS program reads a file opened in text
// mode: CR LF arrives as one line end ('\n') and Ctrl-Z ends the file.
#pragma once

#include "platform/Platform.h"

#include <stdint.h>

constexpr uint16_t FileListLineSize = 100; // 99 characters, line end included, and the terminator

struct TextReader {
    DosHandle Handle = 0;
    uint8_t Bytes[128];
    uint16_t Length = 0;
    uint16_t Next = 0;
    bool Ended = false;
    bool Failed = false; // a read reported an error; the file is not known to its end
};

void StartTextReader(TextReader* reader, DosHandle handle);
// Takes at most size - 1 characters, up to and including a line end, and terminates them.
// Answers false at the end of the file (or after an error) when nothing was taken.
bool ReadTextLine(TextReader* reader, char* line, uint16_t size);

// 1 when the list ZIP<n>.VER opens and every file it names opens. The list is deleted when it
// passes; when it fails the installation's files are removed.
int16_t VerifyFileList(uint16_t memberNumber);
