#include "tools/unpacker/common/EntryNames.h"

#include "tools/unpacker/common/Message.h"

namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// A part of dots and spaces only: DOSBox drops the spaces of a path and takes every dot past
// the first as one folder up, so that "..." and ". ." lead out as ".." does.
bool IsDotsOnly(const char* part, uint16_t length, uint16_t* dots) {
    *dots = 0;
    for (uint16_t i = 0; i < length; ++i) {
        if (part[i] == '.')
            ++*dots;
        else if (part[i] != ' ')
            return false;
    }
    return true;
}

bool IsContinuation(uint8_t c) {
    return (c & 0xC0) == 0x80;
}

// Bytes of the UTF-8 sequence of two or more bytes at `at`, or 0. A terminal that reads UTF-8
// takes a sequence as one character (a malformed one as a replacement), so only the lead byte
// and the count of continuation bytes matter here.
uint16_t Utf8SequenceAt(const uint8_t* p, uint16_t left) {
    // 0xC0 and 0xC1 could only start overlong forms, and 0xF5 upwards would exceed U+10FFFF, so
    // none of them is a lead byte.
    const uint16_t size = p[0] < 0xC2 ? 0 : p[0] < 0xE0 ? 2 : p[0] < 0xF0 ? 3 : p[0] < 0xF5 ? 4 : 0;
    // A sequence cut off by the end of the name does not count, which also keeps the loop from
    // reading past it.
    if (size == 0 || size > left)
        return 0;
    for (uint16_t i = 1; i < size; ++i)
        if (!IsContinuation(p[i]))
            return 0;
    return size;
}

} // namespace

bool ControlCharacterAt(const char* bytes, uint16_t length, uint16_t at, uint16_t* size) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes) + at;
    *size = 1;
    if (p[0] < 0x20 || p[0] == 0x7F)
        return true;
    if (p[0] < 0x80)
        return false;
    const uint16_t sequence = Utf8SequenceAt(p, static_cast<uint16_t>(length - at));
    // Outside a sequence 0x85 is a control character, while 0xE9 is not.
    if (sequence == 0)
        return p[0] <= 0x9F;
    *size = sequence;
    // U+0080 to U+009F are encoded as 0xC2 followed by 0x80 to 0x9F, so the bytes C2 85 are a
    // control character and C3 85 are not.
    return p[0] == 0xC2 && p[1] <= 0x9F;
}

const char* CheckEntryName(const char* name, uint16_t length, bool keepFolders,
                           EntryTarget* target) {
    if (length == 0)
        return "has no name";
    if (length > StoredNameMax)
        return "has a name too long (over 255 characters)";
    if (IsSeparator(name[0]))
        return "has an absolute path";
    for (uint16_t i = 0; i < length; ++i)
        if (name[i] == ':')
            return "names a drive or a device";
    // No DOS name holds one, and the installer's calls would take it for many files: DOSBox
    // writes it as it stands, where no later call can name that file alone.
    for (uint16_t i = 0; i < length; ++i)
        if (name[i] == '*' || name[i] == '?')
            return "has a wildcard in its name";
    // A line end in a name would make the list name other files than those unpacked, and the
    // others would reach a terminal as commands wherever the name is shown.
    for (uint16_t i = 0, size = 1; i < length; i = static_cast<uint16_t>(i + size))
        if (ControlCharacterAt(name, length, i, &size))
            return "has a control character in its name";
    target->Directory = IsSeparator(name[length - 1]);
    const uint16_t end = target->Directory ? static_cast<uint16_t>(length - 1) : length;
    uint16_t componentStart = 0, lastComponent = 0;
    for (uint16_t i = 0; i <= end; ++i) {
        if (i < end && !IsSeparator(name[i]))
            continue;
        const uint16_t componentLength = static_cast<uint16_t>(i - componentStart);
        uint16_t dots = 0;
        if (IsDotsOnly(name + componentStart, componentLength, &dots) && dots > 1)
            return "would land outside the directory";
        if (componentLength == 0 || IsDotsOnly(name + componentStart, componentLength, &dots))
            return "is not a plain relative name";
        lastComponent = componentStart;
        componentStart = static_cast<uint16_t>(i + 1);
    }
    const uint16_t from = keepFolders ? 0 : lastComponent;
    if (end - from > TargetMax)
        return "has a path too long for its list (over 98 characters)";
    target->Length = 0;
    target->FolderLength = 0;
    for (uint16_t i = from; i < end; ++i) {
        const char c = IsSeparator(name[i]) ? '/' : name[i];
        if (c == '/')
            target->FolderLength = target->Length;
        target->Path[target->Length++] = c;
    }
    target->Path[target->Length] = '\0';
    return nullptr;
}

uint16_t ListNumber(const char* comment, uint16_t length) {
    // The length is tested first, so the fixed positions after it exist; it leaves one to five
    // digits, too few to overflow 32 bits.
    if (length < 8 || length > 12 || comment[0] != 'Z' || comment[1] != 'I' || comment[2] != 'P' ||
        comment[3] == '0' || comment[length - 4] != '.' || comment[length - 3] != 'V' ||
        comment[length - 2] != 'E' || comment[length - 1] != 'R')
        return 0;
    uint32_t number = 0;
    for (uint16_t i = 3; i < length - 4; ++i) {
        if (comment[i] < '0' || comment[i] > '9')
            return 0;
        number = number * 10 + static_cast<uint32_t>(comment[i] - '0');
    }
    return number <= 0xFFFF ? static_cast<uint16_t>(number) : 0;
}

void ListName(uint16_t number, char* name) {
    Message text;
    Append(text, "ZIP");
    AppendNumber(text, number);
    Append(text, ".VER");
    // The copy includes the byte after the text. The longest name, "ZIP65535.VER", has 12
    // characters and so fills 13 bytes.
    for (uint16_t i = 0; i <= text.Length; ++i)
        name[i] = text.Text[i];
}

char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

void UpperCopy(const char* from, char* to) {
    // The test comes after the copy, so the NUL is copied too; the destination needs room for it.
    do
        *to++ = UpperAscii(*from);
    while (*from++ != '\0');
}

bool SameText(const char* a, const char* b) {
    for (; *a != '\0' && *a == *b; ++a, ++b) {
    }
    // Equal only if both ended together: "AB" against "ABC" compares the NUL with 'C' and gives
    // false.
    return *a == *b;
}
