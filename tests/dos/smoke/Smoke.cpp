/*
 * Draws a title box, two catalogue messages and a status line, then waits for a key and shows its
 * code as a number. That same text goes to SMOKE.TXT with a piece of the catalogue, a DOS command
 * is run, and a second key ends the run. The console calls come first because the drawing relies
 * on them.
 */
#include "tests/dos/smoke/Smoke.h"

#include "base/Catalogue.h"
#include "base/Format.h"
#include "base/Text.h"
#include "platform/Platform.h"
#include "screen/Box.h"
#include "screen/Console.h"
#include "screen/Keyboard.h"
#include "screen/Write.h"

namespace {

// Leaves a file behind, written through a block of DOS memory, that the test reads back.
void WriteProof(const char* text, uint16_t length) {
    DosHandle handle;
    if (DosCreateFile("SMOKE.TXT", FileAttrNormal, &handle) != DosOk)
        return;
    uint16_t done = 0;
    DosWriteFile(handle, text, length, &done);
    // Sixteen bytes from the start of the catalogue's block follow the text, so the file covers
    // near and far writes.
    DosWriteFileFar(handle, Catalogue.Block, 0, 16, &done);
    DosCloseFile(handle);
}

} // namespace

int RunSmoke() {
    RecordStartupAttribute();
    OpenCatalogue(nullptr);
    InitConsole();
    SetTextMode();
    SetCursorShape(CursorHidden);
    SetAttribute(AttrNormal);
    FillBackground();
    ZoomBox(7, 70, 9, GetMessage(MessageTitle));
    MoveCursor(1, 11);
    WriteCentred(GetMessage(MessageWelcome));
    char line[MessageTextSize];
    // A %lu format: 32-bit division in real mode.
    FormatMessage(line, sizeof line, GetMessage(MessageNoRoom), LongArg(uint32_t{8649670}));
    MoveCursor(1, 12);
    WriteCentred(line);
    ShowStatus(GetMessage(MessageWelcomeKeys), AttrTitle);
    const KeyCode first = ReadKey();

    // The code is printed signed: one of 8000h or more would show as a negative number.
    FormatMessage(line, sizeof line, "%d", IntArg(static_cast<int16_t>(first)));
    SetAttribute(AttrField);
    MoveCursor(1, 13);
    WriteCentred(line);
    SetAttribute(AttrNormal);
    Beep();
    WriteProof(line, static_cast<uint16_t>(TextLength(line)));
    DosRunCommandLine("echo ran>RAN.TXT");
    ParkCursor();
    return ReadKey();
}
