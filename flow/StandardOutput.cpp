/*
 * Writes texts and catalogue messages to a DOS handle; both line forms go through WriteText, once
 * for the text and once for the line break.
 */
#include "flow/StandardOutput.h"

#include "base/Text.h"

void WriteText(DosHandle stream, const char* text) {
    if (text == nullptr)
        return;
    uint16_t done;
    DosWriteFile(stream, text, static_cast<uint16_t>(TextLength(text)), &done);
}

void WriteMessageLine(DosHandle stream, MessageId id) {
    const char* text = GetMessage(id);
    if (text == nullptr)
        return;
    WriteText(stream, text);
    WriteText(stream, "\r\n");
}

void WriteMessageLine(DosHandle stream, MessageId id, const FormatArg* args, int argCount) {
    const char* format = GetMessage(id);
    if (format == nullptr)
        return;
    char line[MessageTextSize];
    // The line is composed in a local buffer, whose size is passed along as the limit.
    FormatMessage(line, sizeof line, format, args, argCount);
    WriteText(stream, line);
    WriteText(stream, "\r\n");
}
