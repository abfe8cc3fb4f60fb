// Reading a catalogue source and building the catalogue file the installer reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CatalogueBuild {
    std::vector<uint8_t> File;       // the compiled catalogue
    std::vector<std::string> Errors; // "source:line: what is wrong"
    int Texts = 0;
};

constexpr size_t LongestMessageText = 199; // the installer's text buffer holds 200 bytes

// The numbers of every message the installer shows (base/Messages.def), in ascending order: the
// ones a source must give.
const std::vector<int>& RequiredMessages();

// What keeps the installer from showing `text` (code page 437, as a catalogue holds it) as
// message `id`: a text too long for its buffer, a % in a text one edition writes unformatted,
// placeholders that do not fit the arguments it is formatted with, a text that does not fit
// its room (base/Messages.def) with the widest arguments, a control character in a text shown on
// the screen. Empty when it can. RoomsIgnored leaves out the room, for a text whose figures are
// not known yet.
enum RoomCheck { RoomsChecked, RoomsIgnored };
std::string MessageTextProblem(int id, const std::string& text, RoomCheck rooms = RoomsChecked);

// Message `id`'s text as the installer shows it at its widest: a format with the widest
// arguments the message list gives, formatted by the installer's own formatter.
std::string WidestShown(int id, const std::string& text);

// A line of a source as the compiler reads it: blank, or a comment from a '#' on; else a message
// number of 1 to 5 digits, then a blank or a tab and the text, without the blanks, tabs and
// carriage return at the line's end.
enum SourceLineKind { SourceNoMessage, SourceMessage, SourceMalformed };
struct SourceLine {
    SourceLineKind Kind = SourceNoMessage;
    int Id = 0;
    std::string Text; // as written: escapes and UTF-8 undecoded
};
SourceLine ReadSourceLine(std::string line);

// `text`, UTF-8, in code page 437 as the compiler converts a message's text (its escapes
// aside): false with `problem` set for bytes that are not UTF-8, a control character, or a
// character code page 437 lacks. For the packer's other texts that DOS programs show.
bool Utf8ToCodePage437(const std::string& text, std::string* out, std::string* problem);

// Compiles UTF-8 source text (one "number text" line per message) into code page 437.
CatalogueBuild CompileCatalogue(const std::string& source, const std::string& sourceName,
                                RoomCheck rooms = RoomsChecked);
