// Plain loops over fixed buffers and nothing from a library: the installer's freestanding
// code and the packer both build this file (and base/Text.cpp).
#include "base/GameSettings.h"

#include "base/Text.h"

namespace {

// The kind picks both the check of a value and how ReadLine stores it: a space is written as a
// uint32_t, a flag as a bool, the others as terminated text. A row of Keys must therefore pair its
// kind with a field of that type, or the cast in ReadLine writes the wrong bytes.
enum KeyKind { KindSet, KindDirectory, KindProgram, KindSpace, KindCdLetter, KindFlag };

struct SettingsKey {
    const char* Name;
    KeyKind Kind;
    size_t Field; // where in GameSettings its value goes
};

// In the order the packer writes them.
constexpr SettingsKey Keys[] = {
    {"SET", KindSet, offsetof(GameSettings, FloppySet)},
    {"CDSET", KindSet, offsetof(GameSettings, CdSet)},
    {"TYPE1SET", KindSet, offsetof(GameSettings, TypeSet[0])},
    {"TYPE2SET", KindSet, offsetof(GameSettings, TypeSet[1])},
    {"TYPE3SET", KindSet, offsetof(GameSettings, TypeSet[2])},
    {"DIRECTORY", KindDirectory, offsetof(GameSettings, Directory)},
    {"PROGRAM", KindProgram, offsetof(GameSettings, Program)},
    {"SPACE", KindSpace, offsetof(GameSettings, Space)},
    {"SVGASPACE", KindSpace, offsetof(GameSettings, SvgaSpace)},
    {"TYPE1SPACE", KindSpace, offsetof(GameSettings, TypeSpace[0])},
    {"TYPE2SPACE", KindSpace, offsetof(GameSettings, TypeSpace[1])},
    {"TYPE3SPACE", KindSpace, offsetof(GameSettings, TypeSpace[2])},
    {"PATCHSPACE", KindSpace, offsetof(GameSettings, PatchSpace)},
    {"CDLETTER", KindCdLetter, offsetof(GameSettings, CdLetter)},
    {"ROLLBACK", KindFlag, offsetof(GameSettings, Rollback)},
};
constexpr int KeyCount = sizeof Keys / sizeof Keys[0];

// The characters DOS allows in a name besides letters and digits.
constexpr char NameSpecials[] = "!#$%&'()-@^_`{}~";
// The devices DOS opens under these names whatever the extension, as the file system of the
// platform and the packer's checks of a member's names list them: one text after the other,
// which the DOS programs hold in fewer bytes than a table of pointers.
constexpr char Devices[] = "CON\0PRN\0AUX\0NUL\0COM1\0COM2\0COM3\0COM4\0LPT1\0LPT2\0LPT3\0CLOCK$\0";

bool IsLetterOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool IsNameCharacter(char c) {
    if (IsLetterOrDigit(c))
        return true;
    for (const char* s = NameSpecials; *s != '\0'; ++s)
        if (*s == c)
            return true;
    return false;
}

// `text` is `word` in any case.
bool SameText(const char* text, size_t length, const char* word) {
    size_t i = 0;
    for (; i < length && word[i] != '\0'; ++i)
        if (UpperCase(text[i]) != word[i])
            return false;
    return i == length && word[i] == '\0';
}

// Steps from one text to the next by its length plus its terminator. The last explicit \0 and the
// literal's own terminator form an empty text, which ends the walk.
bool IsDevice(const char* base, size_t length) {
    for (const char* device = Devices; *device != '\0'; device += TextLength(device) + 1)
        if (SameText(base, length, device))
            return true;
    return false;
}

// One 8.3 name: 1 to 8 characters, then optionally a dot and 1 to 3 more; `strict` allows only
// what the path editor takes (letters, digits and _), otherwise every DOS name character.
bool IsShortName(const char* text, size_t length, bool strict) {
    // The first dot parts base and extension. In A.B.C the extension counts as the three
    // characters B.C, and the loop below then refuses the second dot, which is no name character.
    size_t base = 0;
    while (base < length && text[base] != '.')
        ++base;
    const size_t extension = base < length ? length - base - 1 : 0;
    if (base == 0 || base > 8 || extension > 3 || (base < length && extension == 0))
        return false;
    for (size_t i = 0; i < length; ++i) {
        if (i == base)
            continue;
        const char c = text[i];
        if (strict ? !(IsLetterOrDigit(c) || c == '_') : !IsNameCharacter(c))
            return false;
    }
    // The base alone is compared, because DOS opens the device for CON.TXT as well.
    return !IsDevice(text, base);
}

// Names joined by backslashes, 1 to 40 characters in all.
bool IsShortPath(const char* text, size_t length, bool strict) {
    if (length == 0 || length > SettingsPathLongest)
        return false;
    size_t start = 0;
    // Runs one step past the last character so that the final name is checked too. A leading,
    // trailing or doubled backslash leaves an empty name, which IsShortName refuses.
    for (size_t i = 0; i <= length; ++i) {
        if (i < length && text[i] != '\\')
            continue;
        if (!IsShortName(text + start, i - start, strict))
            return false;
        start = i + 1;
    }
    return true;
}

bool ParseSpace(const char* text, size_t length, uint32_t* value) {
    // Ten digits reach at most 9999999999, which the 64-bit sum holds, so the range test below
    // sees the true number: 4294967295 passes and 4294967296 does not. Leading zeros count towards
    // the ten.
    if (length == 0 || length > 10)
        return false;
    uint64_t number = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        number = number * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    if (number > 0xFFFFFFFFu)
        return false;
    *value = static_cast<uint32_t>(number);
    return true;
}

// A value is a stretch of the file's line, not a terminated text.
void CopyValue(char* field, const char* text, size_t length) {
    // The field needs length + 1 bytes; ValueFits has already held the length to the constants the
    // fields are declared with.
    for (size_t i = 0; i < length; ++i)
        field[i] = text[i];
    field[length] = '\0';
}

bool ValueFits(KeyKind kind, const char* value, size_t length) {
    switch (kind) {
    case KindSet:
        return IsSettingsSetName(value, length);
    case KindDirectory:
        return IsSettingsDirectory(value, length);
    case KindProgram:
        return IsSettingsProgram(value, length);
    case KindCdLetter:
        return IsSettingsCdLetter(value, length);
    default:
        return false;
    }
}

// Keys match in capitals only and no blanks are trimmed, so "set=X" and "SET =X" are unknown keys.
bool SameKey(const char* text, size_t length, const char* name) {
    size_t i = 0;
    while (i < length && name[i] != '\0' && text[i] == name[i])
        ++i;
    return i == length && name[i] == '\0';
}

// One KEY=value line into `settings`.
int ReadLine(const char* text, size_t length, GameSettings* settings, bool* seen) {
    // The first '=' ends the key; later ones belong to the value, and a CDLETTER command may
    // contain them.
    size_t equals = 0;
    while (equals < length && text[equals] != '=')
        ++equals;
    if (equals == length || equals == 0)
        return SettingsNoValue;
    int key = 0;
    while (key < KeyCount && !SameKey(text, equals, Keys[key].Name))
        ++key;
    if (key == KeyCount)
        return SettingsUnknownKey;
    if (seen[key])
        return SettingsRepeated;
    seen[key] = true;
    const char* value = text + equals + 1;
    const size_t valueLength = length - equals - 1;
    char* field = reinterpret_cast<char*>(settings) + Keys[key].Field;
    if (Keys[key].Kind == KindSpace)
        return ParseSpace(value, valueLength, reinterpret_cast<uint32_t*>(field))
                   ? SettingsOk
                   : SettingsBadValue;
    if (Keys[key].Kind == KindFlag) {
        if (!IsSettingsFlag(value, valueLength))
            return SettingsBadValue;
        *reinterpret_cast<bool*>(field) = value[0] == '1';
        return SettingsOk;
    }
    if (!ValueFits(Keys[key].Kind, value, valueLength))
        return SettingsBadValue;
    CopyValue(field, value, valueLength);
    return SettingsOk;
}

// The signature line: SettingsOk for ours, SettingsForeign for none, SettingsOtherVersion for
// ours of a version this reader does not know.
int ReadSignature(const char* bytes, size_t size) {
    const char* signature = GAME_SETTINGS_SIGNATURE;
    size_t at = 0;
    for (; signature[at] != '\0'; ++at)
        if (at == size || bytes[at] != signature[at])
            return SettingsForeign;
    uint32_t version = 0;
    const size_t digits = at;
    // At most five digits are read, which keeps the sum far from overflow. A sixth is left
    // standing, so the line does not count as ended and the answer is SettingsOtherVersion.
    for (; at < size && bytes[at] >= '0' && bytes[at] <= '9' && at - digits < 5; ++at)
        version = version * 10 + static_cast<uint32_t>(bytes[at] - '0');
    if (at < size && bytes[at] == '\r')
        ++at;
    const bool ended = at == size || bytes[at] == '\n';
    return at > digits && ended && version == SettingsVersion ? SettingsOk : SettingsOtherVersion;
}

} // namespace

// Call this before ReadGameSettings, which leaves the fields of absent keys as it finds them.
void DefaultGameSettings(GameSettings* settings) {
    *settings = TodaysSettings;
}

int ReadGameSettings(const char* bytes, size_t size, GameSettings* settings, uint16_t* line) {
    *line = 0;
    const int signature = ReadSignature(bytes, size);
    if (signature != SettingsOk) {
        *line = signature == SettingsOtherVersion ? 1 : 0;
        return signature;
    }
    // Comes after the signature test so that another program's large file is answered as foreign,
    // not as too large. The limit also keeps the line number within its uint16_t.
    if (size > SettingsFileLargest)
        return SettingsTooLarge;
    GameSettings read = *settings;
    bool seen[KeyCount] = {};
    size_t start = 0;
    for (uint16_t number = 1; start < size; ++number) {
        *line = number;
        size_t end = start;
        while (end < size && bytes[end] != '\n')
            ++end;
        size_t length = end - start;
        // A CR as the very last byte has no LF after it, so it stays in the line and the check
        // below refuses it.
        if (length > 0 && bytes[end - 1] == '\r' && end < size)
            --length; // a CR LF line end
        for (size_t i = start; i < start + length; ++i) {
            // Unsigned, because a signed char above 0x7F would be negative and count as a control
            // character. Comment lines are checked too, and a tab is refused.
            const unsigned char c = static_cast<unsigned char>(bytes[i]);
            if (c < 0x20 || c == 0x7F)
                return SettingsControl;
        }
        // The signature begins with ';', so the first line passes here as a comment.
        if (length > 0 && bytes[start] != ';') {
            const int fault = ReadLine(bytes + start, length, &read, seen);
            if (fault != SettingsOk)
                return fault;
        }
        // When the last line has no LF this gives size + 1, which ends the loop.
        start = end + 1;
    }
    *line = 0;
    *settings = read;
    return SettingsOk;
}

// The size 2048 and the version 1 are written out in these texts, so they must change along with
// SettingsFileLargest and SettingsVersion.
const char* SettingsFaultText(int fault) {
    switch (fault) {
    case SettingsOk:
        return "the settings are good";
    case SettingsTooLarge:
        return "the settings file is larger than 2048 bytes";
    case SettingsControl:
        return "a control character where only text may stand";
    case SettingsNoValue:
        return "a line that is not KEY=value, a comment (;) or blank";
    case SettingsUnknownKey:
        return "a key the installer does not know";
    case SettingsRepeated:
        return "a key given twice";
    case SettingsUnreadable:
        return "the settings file could not be read";
    case SettingsForeign:
        return "the file does not begin with the line " GAME_SETTINGS_SIGNATURE
               "1, so it is another program's";
    case SettingsOtherVersion:
        return "a settings format this installer does not read (its first line is "
               "not " GAME_SETTINGS_SIGNATURE "1)";
    default:
        return "a value out of its bounds";
    }
}

// A dot is not a name character, so a set name has no extension; the device check keeps out names
// such as NUL or com1.
bool IsSettingsSetName(const char* text, size_t length) {
    if (length == 0 || length > SetNameLongest)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (!IsNameCharacter(text[i]))
            return false;
    return !IsDevice(text, length);
}

// The strict rules refuse a folder such as MY-GAME, which IsSettingsProgram below would accept.
bool IsSettingsDirectory(const char* text, size_t length) {
    return IsShortPath(text, length, true);
}

bool IsSettingsProgram(const char* text, size_t length) {
    return IsShortPath(text, length, false);
}

bool IsSettingsCdLetter(const char* text, size_t length) {
    if (length > CdLetterLongest)
        return false;
    bool letter = false;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c > 0x7E)
            return false;
        if (c != '%')
            continue;
        // A '%' must begin %% or %c. The extra step at the end of the loop skips the second
        // character, so %%c reads as a literal % and a plain c, not as the drive's place.
        if (i + 1 == length || (text[i + 1] != '%' && text[i + 1] != 'c'))
            return false;
        if (text[i + 1] == 'c') {
            if (letter)
                return false;
            letter = true;
        }
        ++i;
    }
    return true;
}

// Exactly one character, which lets ReadLine take the flag from value[0] alone; "01" and an empty
// value are refused.
bool IsSettingsFlag(const char* text, size_t length) {
    return length == 1 && (text[0] == '0' || text[0] == '1');
}
