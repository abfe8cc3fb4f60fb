/*
 * Paints and edits the destination directory as a single line that grows and shrinks only at its
 * end. EditDestinationPath loads InstallPath into the shared FieldText, passes keys to Offer or
 * the erasers, and hands the text back through Store on Up, Down or Enter. The text, its length,
 * the last component's count and the screen cursor move together, so a change to one needs the
 * others. Until Store runs, InstallPath keeps its old value.
 */
#include "form/PathEditor.h"

#include "base/Catalogue.h"
#include "base/InstallState.h"
#include "base/Text.h"
#include "form/FormLayout.h"
#include "screen/Console.h"
#include "screen/Keyboard.h"
#include "screen/Write.h"

namespace {

// The counter of the last component: 0 to 8 the name, a dot sets 9, 9 to 12 dot and extension.
constexpr int16_t NameFull = 8;
constexpr int16_t DotCount = 9;
constexpr int16_t ExtensionFull = 12;

struct PathBuffer {
    char* Text; // FieldText
    // Also the index of the terminating zero.
    int16_t Length;
    int16_t ComponentCount;
};

// Stops at InstallPathMax, so the padding width PaintDestinationPath derives from the result
// cannot go negative.
int16_t BoundedLength(const char* text) {
    int16_t length = 0;
    while (length < InstallPathMax && text[length] != '\0')
        ++length;
    return length;
}

void CursorLeft() {
    MoveCursor(static_cast<int16_t>(CursorColumn() - 1), CursorRow());
}

// Blanks the last cell of the buffer and leaves the cursor on it.
void EraseLast(PathBuffer& buffer) {
    // The caller has already shortened Length and stepped the cursor back, so both point at the
    // character to remove.
    buffer.Text[buffer.Length] = '\0';
    WriteCell(' ', AttrField);
    CursorLeft();
}

void EraseAll(PathBuffer& buffer) {
    while (buffer.Length > 0) {
        --buffer.Length;
        CursorLeft();
        EraseLast(buffer);
    }
    buffer.ComponentCount = 0;
}

void EraseBack(PathBuffer& buffer) {
    if (buffer.Length == 0)
        return;
    --buffer.Length;
    CursorLeft();
    if (buffer.Text[buffer.Length] == '\\') {
        // The component before the backslash is the last one again; count it anew.
        int16_t start = buffer.Length;
        while (start > 0 && buffer.Text[start - 1] != '\\')
            --start;
        buffer.ComponentCount = static_cast<int16_t>(buffer.Length - start);
    } else {
        --buffer.ComponentCount;
    }
    EraseLast(buffer);
}

bool IsPathCharacter(KeyCode key) {
    // The range check precedes the narrowing, so a larger key code cannot turn into an accepted
    // character.
    if (key >= 128)
        return false;
    const char c = static_cast<char>(key);
    return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '\\' || c == '_' || c == '.';
}

// The empty case comes first because the next test reads the character before the end. A count of
// 8 lets only a dot or a backslash through, and 12 only a backslash: typing ABCDEFGH.TXT counts 8
// for the name, 9 at the dot and 12 at the end.
bool Refused(const PathBuffer& buffer, char c) {
    if (c == '\\' && buffer.Length == 0)
        return true;
    if (c == '\\' && buffer.Text[buffer.Length - 1] == '\\')
        return true;
    if (c != '\\' && c != '.' && buffer.ComponentCount == NameFull)
        return true;
    if (buffer.ComponentCount == ExtensionFull && c != '\\')
        return true;
    return buffer.Length >= InstallPathMax;
}

void Offer(PathBuffer& buffer, KeyCode key) {
    if (!IsPathCharacter(key))
        return;
    const char c = static_cast<char>(key);
    if (Refused(buffer, c))
        return;
    buffer.Text[buffer.Length] = c;
    WriteCell(static_cast<uint8_t>(c), AttrField);
    ++buffer.Length;
    buffer.Text[buffer.Length] = '\0';
    if (c == '.')
        buffer.ComponentCount = DotCount;
    else if (c == '\\')
        buffer.ComponentCount = 0;
    else
        ++buffer.ComponentCount;
}

// Trailing blanks go (the first character stays), then one trailing backslash.
void Trim(PathBuffer& buffer) {
    while (buffer.Length > 1 && buffer.Text[buffer.Length - 1] == ' ')
        --buffer.Length;
    if (buffer.Length > 0 && buffer.Text[buffer.Length - 1] == '\\')
        --buffer.Length;
    buffer.Text[buffer.Length] = '\0';
}

// The painter composes in FieldText too, so the path is stored before it paints.
void Store(const PathBuffer& buffer) {
    CopyText(InstallState.InstallPath, sizeof InstallState.InstallPath, buffer.Text);
    PaintDestinationPath(AttrField);
}

} // namespace

void PaintDestinationPath(TextAttribute attribute) {
    char* text = InstallState.FieldText;
    SetAttribute(AttrNormal);
    text[0] = InstallState.DestinationDrive;
    text[1] = ':';
    text[2] = '\\';
    text[3] = '\0';
    MoveCursor(LabelColumn, PathRow);
    WriteString(text, CurrentAttribute());

    SetAttribute(attribute);
    const int16_t length = BoundedLength(InstallState.InstallPath);
    // The drive prefix is already on the screen, so FieldText can be reused; the path follows it
    // at PathColumn.
    CopyBytes(text, InstallState.InstallPath, static_cast<size_t>(length));
    // The blanks wipe the rest of a longer path shown before and give the field its full width.
    FillBytes(text + length, ' ', static_cast<size_t>(InstallPathMax - length));
    text[InstallPathMax] = '\0';
    WriteString(text, CurrentAttribute());

    SetAttribute(AttrNormal);
    ParkCursor();
}

FieldResult EditDestinationPath() {
    ClearRow(StatusRow);
    MoveCursor(1, StatusRow);
    WriteCentred(GetMessage(MessagePathHelp));

    PaintDestinationPath(AttrField);
    SetAttribute(AttrField);

    // The painter left FieldText padded with blanks, so the path is copied in afresh to get its
    // true length.
    PathBuffer buffer{InstallState.FieldText, 0, 0};
    buffer.Length = static_cast<int16_t>(
        CopyText(buffer.Text, sizeof InstallState.InstallPath, InstallState.InstallPath));
    MoveCursor(PathColumn, PathRow);
    SetCursorShape(CursorNormal);
    // Writing the characters again brings the cursor to the end of the path, where editing starts.
    for (int16_t i = 0; i < buffer.Length; ++i) {
        WriteCell(static_cast<uint8_t>(buffer.Text[i]), AttrField);
        buffer.ComponentCount =
            buffer.Text[i] == '\\' ? int16_t{0} : static_cast<int16_t>(buffer.ComponentCount + 1);
    }

    for (;;) {
        const KeyCode key = ReadKey();
        switch (key) {
        case KeyUp:
        case KeyDown:
            // Only Enter trims; Up and Down store the text as it stands.
            Store(buffer);
            ClearRow(StatusRow);
            SetAttribute(AttrNormal);
            return FieldExit(key);
        case KeyEnter:
            Trim(buffer);
            Store(buffer);
            SetAttribute(AttrNormal);
            ClearRow(StatusRow);
            SetCursorShape(CursorHidden);
            return FieldAccepted;
        case KeySpace:
        case KeyRight:
            break;
        // Esc empties the line but stays in the field, so this editor does not answer FieldEsc for
        // it.
        case KeyEsc:
            EraseAll(buffer);
            break;
        case KeyBackspace:
        case KeyLeft:
            EraseBack(buffer);
            break;
        default:
            Offer(buffer, key);
            break;
        }
    }
}
