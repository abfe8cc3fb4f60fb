// cdletter.exe: the sample's CD drive-letter tool. The CD edition of the installer runs
// "cdletter D" in the install directory after a CD install; the tool notes the letter in
// CDLETTER.TXT there, where the game would look for its CD.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    const char* letter = argc == 2 ? argv[1] : "";
    const bool isLetter = std::strlen(letter) == 1 && ((letter[0] >= 'A' && letter[0] <= 'Z') ||
                                                       (letter[0] >= 'a' && letter[0] <= 'z'));
    if (!isLetter) {
        std::fprintf(stderr, "usage: cdletter LETTER\n"
                             "Notes the drive letter of the CD in CDLETTER.TXT.\n");
        return 2;
    }
    std::FILE* record = std::fopen("CDLETTER.TXT", "wb");
    bool written = record != nullptr && std::fprintf(record, "%c\r\n", letter[0]) == 3;
    if (record != nullptr)
        written = std::fclose(record) == 0 && written;
    if (!written) {
        std::fprintf(stderr, "cdletter: cannot write CDLETTER.TXT\n");
        return 1;
    }
    return 0;
}
