#include "engine/FileList.h"

#include "base/Format.h"
#include "base/Text.h"
#include "engine/InstalledFiles.h"

namespace {

constexpr uint8_t TextEndOfFile = 0x1A; // Ctrl-Z

// The next byte of the file without taking it, or -1 at its end.
int PeekByte(TextReader* reader) {
    if (reader->Next == reader->Length && !reader->Ended) {
        uint16_t done = 0;
        if (DosReadFile(reader->Handle, reader->Bytes, sizeof reader->Bytes, &done) != DosOk) {
            reader->Failed = true;
            done = 0;
        }
        reader->Length = done;
        reader->Next = 0;
        if (done == 0)
            reader->Ended = true;
    }
    if (reader->Next == reader->Length || reader->Bytes[reader->Next] == TextEndOfFile) {
        reader->Ended = true;
        return -1;
    }
    return reader->Bytes[reader->Next];
}

// The next character with CR LF folded into one line end, or -1 at the end.
int TakeCharacter(TextReader* reader) {
    const int c = PeekByte(reader);
    if (c < 0)
        return -1;
    ++reader->Next;
    if (c == '\r' && PeekByte(reader) == '\n') {
        ++reader->Next;
        return '\n';
    }
    return c;
}

// A list line names a directory when its character before the line end is '/'.
bool NamesDirectory(const char* line, size_t length) {
    return length >= 2 && line[length - 2] == '/';
}

} // namespace

void StartTextReader(TextReader* reader, DosHandle handle) {
    *reader = TextReader{};
    reader->Handle = handle;
}

bool ReadTextLine(TextReader* reader, char* line, uint16_t size) {
    uint16_t length = 0;
    while (length + 1 < size) {
        const int c = TakeCharacter(reader);
        if (c < 0)
            break;
        line[length++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    if (size > 0)
        line[length] = '\0';
    return length > 0;
}

int16_t VerifyFileList(uint16_t memberNumber) {
    char listName[16];
    FormatMessage(listName, sizeof listName, "ZIP%d.VER",
                  IntArg(static_cast<int16_t>(memberNumber)));
    DosHandle list;
    if (DosOpenFile(listName, OpenRead, &list) != DosOk)
        return 0;

    int16_t good = 1;
    TextReader reader;
    StartTextReader(&reader, list);
    char line[FileListLineSize];
    while (good == 1 && ReadTextLine(&reader, line, sizeof line)) {
        const size_t length = TextLength(line);
        if (NamesDirectory(line, length))
            continue;
        // The line end, or the last character of an unended line. A line that starts with a
        // zero byte names the empty name, which opens nothing.
        if (length > 0)
            line[length - 1] = '\0';
        DosHandle named;
        if (DosOpenFile(line, OpenRead, &named) != DosOk)
            good = 0;
        else
            DosCloseFile(named);
    }
    // A list that could not be read to its end has not vouched for every file.
    if (reader.Failed)
        good = 0;
    DosCloseFile(list);

    if (good == 1)
        DosDeleteFile(listName);
    else
        DiscardInstalledFiles();
    return good;
}
