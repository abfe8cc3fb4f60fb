// Plain loops over fixed buffers and nothing from a library: the installer's freestanding code,
// both unpacking programs and the tests build this file.
#include "base/JournalRecord.h"

namespace {

// The layout of a record, little-endian.
constexpr uint16_t AtMagic = 0;    // "RJ"
constexpr uint16_t AtVersion = 2;  // 1
constexpr uint16_t AtKind = 3;     // JournalKind
constexpr uint16_t AtReplaces = 4; // 0 or 1
constexpr uint16_t AtIndex = 8;
constexpr uint16_t AtRun = 12;
constexpr uint16_t AtMadeFolders = 16;
constexpr uint16_t AtTarget = 20;
constexpr uint16_t AtCrc = JournalRecordSize - 4; // of every byte before it
constexpr uint8_t FormatVersion = 1;

// A backup's name: the folder, a separator, the record's place in 8 hex digits, its extension.
constexpr char BackupTemplate[] = "ROLLBACK.BAK\\00000000.NEW";
constexpr uint16_t BackupDigitsAt = 13;

static_assert(AtTarget + JournalTargetSize <= AtCrc, "the target overlaps the CRC");

// CRC-32 (the polynomial of ZIP), a bit at a time: a record is 124 bytes, and a table would cost
// the DOS programs a kilobyte.
uint32_t Crc32(const uint8_t* bytes, size_t count) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PutWord(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetWord(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The slice of `text` from `start` up to `end` is `name`, in any case.
bool SliceIs(const char* text, size_t start, size_t end, const char* name) {
    size_t i = 0;
    for (; start + i < end && name[i] != '\0'; ++i)
        if (Upper(text[start + i]) != name[i])
            return false;
    return start + i == end && name[i] == '\0';
}

// A part of dots and spaces only, which DOSBox reads as this folder or one above it: it drops
// a path's spaces and takes each dot past the first as a folder up.
bool DotsOnly(const char* text, size_t start, size_t end) {
    for (size_t i = start; i < end; ++i)
        if (text[i] != '.' && text[i] != ' ')
            return false;
    return true;
}

bool KnownKind(uint8_t kind) {
    return kind == JournalOpened || kind == JournalFolder || kind == JournalFile;
}

bool IsWhole(const uint8_t bytes[JournalRecordSize]) {
    return bytes[AtMagic] == 'R' && bytes[AtMagic + 1] == 'J' &&
           bytes[AtVersion] == FormatVersion && GetWord(bytes + AtCrc) == Crc32(bytes, AtCrc);
}

} // namespace

void EncodeJournalFields(uint8_t bytes[JournalRecordSize], uint8_t kind, bool replaces,
                         uint32_t index, uint32_t run, uint32_t madeFolders, const char* target) {
    for (uint16_t i = 0; i < JournalRecordSize; ++i)
        bytes[i] = 0;
    bytes[AtMagic] = 'R';
    bytes[AtMagic + 1] = 'J';
    bytes[AtVersion] = FormatVersion;
    bytes[AtKind] = kind;
    bytes[AtReplaces] = replaces ? 1 : 0;
    PutWord(bytes + AtIndex, index);
    PutWord(bytes + AtRun, run);
    PutWord(bytes + AtMadeFolders, madeFolders);
    for (uint16_t i = 0; i + 1 < JournalTargetSize && target[i] != '\0'; ++i)
        bytes[AtTarget + i] = static_cast<uint8_t>(target[i] == '/' ? '\\' : target[i]);
    PutWord(bytes + AtCrc, Crc32(bytes, AtCrc));
}

void EncodeJournalRecord(const JournalRecord& record, uint8_t bytes[JournalRecordSize]) {
    EncodeJournalFields(bytes, record.Kind, record.Replaces, record.Index, record.Run,
                        record.MadeFolders, record.Target);
}

bool IsJournalStart(const uint8_t bytes[JournalRecordSize], uint32_t* run) {
    if (!IsWhole(bytes) || bytes[AtKind] != JournalOpened || GetWord(bytes + AtIndex) != 0 ||
        bytes[AtTarget] != 0)
        return false;
    *run = GetWord(bytes + AtRun);
    return true;
}

bool DecodeJournalRecord(const uint8_t bytes[JournalRecordSize], uint32_t index, uint32_t run,
                         JournalRecord* record) {
    if (!IsWhole(bytes))
        return false;
    JournalRecord read;
    read.Kind = bytes[AtKind];
    read.Replaces = bytes[AtReplaces] != 0;
    read.Index = GetWord(bytes + AtIndex);
    read.Run = GetWord(bytes + AtRun);
    read.MadeFolders = GetWord(bytes + AtMadeFolders);
    if (!KnownKind(read.Kind) || bytes[AtReplaces] > 1 || read.Index != index)
        return false;
    if ((read.Kind == JournalOpened) != (index == 0) || (index != 0 && read.Run != run))
        return false;
    uint16_t length = 0;
    while (length < JournalTargetSize && bytes[AtTarget + length] != 0) {
        read.Target[length] = static_cast<char>(bytes[AtTarget + length]);
        ++length;
    }
    if (length == JournalTargetSize)
        return false; // no end inside the record
    read.Target[length] = '\0';
    if (read.Kind == JournalOpened ? length != 0 : !IsJournalTarget(read.Target))
        return false;
    *record = read;
    return true;
}

bool IsJournalTargetCharacter(char c) {
    // What DOS refuses in a name: the undo's calls could not name the file, or would take a
    // wildcard for many (DOSBox renames a file to "*.TXT" as it stands).
    static const char Refused[] = "\"*+,:;<=>?[]|";
    for (const char refused : Refused)
        if (refused != '\0' && c == refused)
            return false;
    return static_cast<uint8_t>(c) >= 0x20;
}

bool IsJournalTarget(const char* target) {
    size_t start = 0, end = 0;
    for (;; ++end) {
        const char c = target[end];
        if (c != '\0' && c != '\\') {
            if (c == '/' || !IsJournalTargetCharacter(c))
                return false;
            continue;
        }
        if (end == start || DotsOnly(target, start, end))
            return false;
        if (start == 0 &&
            (SliceIs(target, 0, end, JournalName) || SliceIs(target, 0, end, JournalEndedName) ||
             SliceIs(target, 0, end, BackupFolderName)))
            return false;
        if (c == '\0')
            return true;
        start = end + 1;
    }
}

bool IsJournalName(const char* name, size_t length) {
    return SliceIs(name, 0, length, JournalName) || SliceIs(name, 0, length, JournalEndedName) ||
           SliceIs(name, 0, length, BackupFolderName);
}

void BackupName(uint32_t index, bool old, char separator, char name[BackupNameSize]) {
    static_assert(sizeof BackupTemplate == BackupNameSize, "the backup name's size");
    for (uint16_t i = 0; i < BackupNameSize; ++i)
        name[i] = BackupTemplate[i];
    name[BackupDigitsAt - 1] = separator;
    for (int digit = 7; digit >= 0; --digit, index >>= 4)
        name[BackupDigitsAt + digit] = "0123456789ABCDEF"[index & 0xF];
    if (old) {
        name[BackupDigitsAt + 9] = 'O';
        name[BackupDigitsAt + 10] = 'L';
        name[BackupDigitsAt + 11] = 'D';
    }
}
