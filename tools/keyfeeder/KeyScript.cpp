/*
 * Compiles a key script in one pass, without allocating: a cursor moves over the text, and each
 * item appends key words, or a mark and its operands, to fixed arrays. The texts of waits go to a
 * separate pool and are referred to by offset. The first error ends the pass, and what was
 * appended before it stays, so the result is usable only after KeyScriptOk. Whoever walks the
 * words afterwards must step by ScriptWordLength, since operands are not marked as such.
 */
#include "tools/keyfeeder/KeyScript.h"

namespace {

struct NamedKey {
    const char* Name;
    uint16_t Word;
};

// Names must be in lower case here, because WordIs folds only the script's side.
constexpr NamedKey NamedKeys[] = {
    {"enter", 0x1C0D},     {"esc", 0x011B},  {"space", 0x3920}, {"tab", 0x0F09},
    {"backspace", 0x0E08}, {"up", 0x4800},   {"down", 0x5000},  {"left", 0x4B00},
    {"right", 0x4D00},     {"home", 0x4700}, {"end", 0x4F00},   {"pgup", 0x4900},
    {"pgdn", 0x5100},      {"ins", 0x5200},  {"del", 0x5300},   {"f1", 0x3B00},
    {"f2", 0x3C00},        {"f3", 0x3D00},   {"f4", 0x3E00},    {"f5", 0x3F00},
    {"f6", 0x4000},        {"f7", 0x4100},   {"f8", 0x4200},    {"f9", 0x4300},
    {"f10", 0x4400},
};

// The scan codes of the US keyboard for the printable characters from the blank on, so that a
// program that looks at the scan code sees what a typed key gives.
constexpr uint8_t ScanCodes[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,
};

// The table starts at the blank, so 'A' (0x41) takes entry 33. A byte outside 0x20 to 0x7E keeps
// its value with scan code 0. The high byte never reaches 0xFF, so a typed character cannot be
// mistaken for a mark.
uint16_t CharacterWord(uint8_t c) {
    const uint8_t scan = c >= 0x20 && c < 0x7F ? ScanCodes[c - 0x20] : 0;
    return static_cast<uint16_t>(scan << 8 | c);
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The text needs no '\0' at its end: every read of At is checked against End first. Line must grow
// with each line end passed, as errors and waits record it.
struct Reader {
    const char* At;
    const char* End;
    uint16_t Line;
};

// The next bare word (up to a blank, a line end or a comment), or an empty one.
size_t BareWord(const Reader& r) {
    // A quote ends the word too, so enter"abc" is a key and then a text, with no blank needed.
    size_t n = 0;
    while (r.At + n < r.End && !IsBlank(r.At[n]) && r.At[n] != '\n' && r.At[n] != ';' &&
           r.At[n] != '"')
        ++n;
    return n;
}

bool WordIs(const char* word, size_t length, const char* name) {
    size_t i = 0;
    for (; i < length; ++i)
        if (name[i] == '\0' || Lower(word[i]) != name[i])
            return false;
    // The name must end where the word does: "f1" matches the first two characters of "f10" but is
    // refused here.
    return name[i] == '\0';
}

// Skips blanks and comments, line ends only when `acrossLines`.
void SkipSpace(Reader& r, bool acrossLines) {
    while (r.At < r.End) {
        if (IsBlank(*r.At)) {
            ++r.At;
        } else if (*r.At == ';') {
            // The comment's line end is left for the next round, so that it is counted in Line, or
            // stops the skipping when operands must stay on their command's line.
            while (r.At < r.End && *r.At != '\n')
                ++r.At;
        } else if (*r.At == '\n' && acrossLines) {
            ++r.At;
            ++r.Line;
        } else {
            return;
        }
    }
}

bool AddWord(KeyScript* script, uint16_t word) {
    if (script->WordCount >= KeyScriptWordsMax)
        return false;
    script->Words[script->WordCount++] = word;
    return true;
}

// A quoted text with \" and \\ inside, on one line: each character goes to `emit`.
template <typename Emit>
KeyScriptError ReadQuoted(Reader& r, Emit emit) {
    if (r.At >= r.End || *r.At != '"')
        return KeyScriptBadText;
    ++r.At;
    size_t count = 0;
    for (;;) {
        // The line end is not consumed, so the error is reported on the line where the text began.
        if (r.At >= r.End || *r.At == '\n')
            return KeyScriptBadText;
        char c = *r.At++;
        if (c == '"')
            break;
        // A backslash before any other character stands for itself: \n types a backslash and an n.
        if (c == '\\' && r.At < r.End && (*r.At == '"' || *r.At == '\\'))
            c = *r.At++;
        if (!emit(c))
            return KeyScriptTooLong;
        ++count;
    }
    return count == 0 ? KeyScriptBadText : KeyScriptOk;
}

// Takes "d" and "D:" alike and gives 'D'. A missing operand arrives with length 0 and is refused.
bool DriveLetter(const char* word, size_t length, uint8_t* letter) {
    if (length < 1 || length > 2 || (length == 2 && word[1] != ':'))
        return false;
    const char c = Lower(word[0]);
    if (c < 'a' || c > 'z')
        return false;
    *letter = static_cast<uint8_t>(c - 'a' + 'A');
    return true;
}

KeyScriptError ReadDisk(Reader& r, KeyScript* script) {
    uint8_t drives[2];
    for (uint8_t& drive : drives) {
        SkipSpace(r, false);
        const size_t n = BareWord(r);
        if (!DriveLetter(r.At, n, &drive))
            return KeyScriptBadDrive;
        r.At += n;
    }
    // "disk d: e:" becomes 0xFFFE, 0x4445: D's files are replaced by those of E.
    if (!AddWord(script, ScriptWordDisk) ||
        !AddWord(script, static_cast<uint16_t>(drives[0] << 8 | drives[1])))
        return KeyScriptTooLong;
    return KeyScriptOk;
}

KeyScriptError ReadTimeout(Reader& r, KeyScript* script) {
    SkipSpace(r, false);
    const size_t n = BareWord(r);
    uint32_t seconds = 0;
    for (size_t i = 0; i < n; ++i) {
        // Testing the sum before it grows keeps it at 36009 or less, so a long row of digits
        // cannot overflow.
        if (r.At[i] < '0' || r.At[i] > '9' || seconds > 3600)
            return KeyScriptBadNumber;
        seconds = seconds * 10 + static_cast<uint32_t>(r.At[i] - '0');
    }
    // The upper limit keeps the ticks within 16 bits: 3600 seconds give 65520, while 3601 would
    // give 65538.
    if (n == 0 || seconds < 1 || seconds > 3600)
        return KeyScriptBadNumber;
    r.At += n;
    // 18.2 ticks a second.
    if (!AddWord(script, ScriptWordTimeout) ||
        !AddWord(script, static_cast<uint16_t>(seconds * 182 / 10)))
        return KeyScriptTooLong;
    return KeyScriptOk;
}

KeyScriptError ReadWait(Reader& r, KeyScript* script) {
    SkipSpace(r, false);
    const uint16_t start = script->TextsLength;
    const KeyScriptError error = ReadQuoted(r, [script](char c) {
        // One byte is kept back for the '\0' added below: the last character accepted goes to
        // index 2046 and the terminator to 2047.
        if (script->TextsLength + 1u >= KeyScriptTextsMax)
            return false;
        script->Texts[script->TextsLength++] = c;
        return true;
    });
    if (error != KeyScriptOk)
        return error;
    script->Texts[script->TextsLength++] = '\0';
    // The order is what FeedKey expects: operand 0 is the line it reports on a failure, operand 1
    // the text's offset.
    if (!AddWord(script, ScriptWordWait) || !AddWord(script, r.Line) || !AddWord(script, start))
        return KeyScriptTooLong;
    return KeyScriptOk;
}

// The caller has skipped blanks, comments and line ends, so At is on a real character and a bare
// word has at least one.
KeyScriptError ReadItem(Reader& r, KeyScript* script) {
    if (*r.At == '"')
        return ReadQuoted(r, [script](char c) {
            return AddWord(script, CharacterWord(static_cast<uint8_t>(c)));
        });
    const size_t n = BareWord(r);
    const char* word = r.At;
    r.At += n;
    for (const NamedKey& key : NamedKeys)
        if (WordIs(word, n, key.Name))
            return AddWord(script, key.Word) ? KeyScriptOk : KeyScriptTooLong;
    if (WordIs(word, n, "screen"))
        return AddWord(script, ScriptWordScreen) ? KeyScriptOk : KeyScriptTooLong;
    if (WordIs(word, n, "wait"))
        return ReadWait(r, script);
    if (WordIs(word, n, "timeout"))
        return ReadTimeout(r, script);
    if (WordIs(word, n, "disk"))
        return ReadDisk(r, script);
    return KeyScriptUnknownWord;
}

} // namespace

// The script is emptied by its counts alone. A text with no items succeeds with WordCount 0, and
// `line` is written only on an error.
KeyScriptError ParseKeyScript(const char* text, size_t length, KeyScript* script, uint16_t* line) {
    script->WordCount = 0;
    script->TextsLength = 0;
    Reader r{text, text + length, 1};
    for (;;) {
        SkipSpace(r, true);
        if (r.At >= r.End)
            return KeyScriptOk;
        const KeyScriptError error = ReadItem(r, script);
        if (error != KeyScriptOk) {
            *line = r.Line;
            return error;
        }
    }
}

// A length too short would make an operand pass for a key. FeedKey steps back by a literal 3 after
// a failed wait, so that number and the wait's length here must change together.
uint16_t ScriptWordLength(uint16_t word) {
    switch (word) {
    case ScriptWordDisk:
    case ScriptWordTimeout:
        return 2;
    case ScriptWordWait:
        return 3;
    default:
        return 1;
    }
}

const char* KeyScriptErrorText(KeyScriptError error) {
    switch (error) {
    case KeyScriptOk:
        return "no error";
    case KeyScriptUnknownWord:
        return "not a key name nor a command";
    case KeyScriptBadText:
        return "a quoted text is empty or has no closing quote on its line";
    case KeyScriptBadDrive:
        return "disk wants two drive letters";
    case KeyScriptBadNumber:
        return "timeout wants whole seconds from 1 to 3600";
    case KeyScriptTooLong:
        return "the script is longer than the feeder holds";
    }
    return "";
}
