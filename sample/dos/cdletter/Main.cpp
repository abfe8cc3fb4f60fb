// CDLETTER.EXE for DOS: the sample's CD drive-letter tool. CDINSTAL.COM runs "cdletter D" in
// the install directory after a CD install; the tool notes the letter in CDLETTER.TXT there,
// where the game would look for its CD. It behaves as the host tool does.
#include "platform/Platform.h"

namespace {

void Say(DosHandle handle, const char* text) {
    uint16_t length = 0;
    while (text[length] != '\0')
        ++length;
    uint16_t done;
    DosWriteFile(handle, text, length, &done);
}

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

int InstallerMain(int argc, char** argv) {
    const char* letter = argc == 2 ? argv[1] : "";
    if (!IsLetter(letter[0]) || letter[1] != '\0') {
        Say(DosStderr, "usage: cdletter LETTER\r\n"
                       "Notes the drive letter of the CD in CDLETTER.TXT.\r\n");
        return 2;
    }
    const char record[3] = {letter[0], '\r', '\n'};
    DosHandle file;
    bool written = false;
    if (DosCreateFile("CDLETTER.TXT", FileAttrNormal, &file) == DosOk) {
        uint16_t done = 0;
        written = DosWriteFile(file, record, sizeof record, &done) == DosOk && done == 3;
        written = DosCloseFile(file) == DosOk && written;
    }
    if (!written) {
        Say(DosStderr, "cdletter: cannot write CDLETTER.TXT\r\n");
        return 1;
    }
    return 0;
}
