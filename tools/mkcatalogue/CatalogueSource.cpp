#include "tools/mkcatalogue/CatalogueSource.h"

#include "base/Format.h"
#include "base/Messages.h"
#include "platform/common/Cp437.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

namespace {

constexpr size_t LargestFile = 0xFFFF;

enum MessageUse { Plain, Format, FormatOnCd };

struct MessageEntry {
    int Number;
    MessageUse Use;
    const char* Arguments;
    MessageRoom Room;
    const char* Widest;
};

// The installer's messages, from its one list of them.
constexpr MessageEntry Messages[] = {
#define MESSAGE(name, number, use, arguments, room, widest) {number, use, arguments, room, widest},
#include "base/Messages.def"
#undef MESSAGE
};

const MessageEntry* FindMessage(int id) {
    for (const MessageEntry& entry : Messages)
        if (entry.Number == id)
            return &entry;
    return nullptr;
}

// The texts used as formats and the kind of each argument they are given, in order.
const std::map<int, std::string>& FormatArguments() {
    static const std::map<int, std::string> formats = [] {
        std::map<int, std::string> out;
        for (const MessageEntry& entry : Messages)
            if (entry.Use == Format)
                out[entry.Number] = entry.Arguments;
        return out;
    }();
    return formats;
}

// Texts that one edition formats and the other writes as they stand (the floppy edition shows
// the error box's first line raw, and the code on a line of its own). Both read the same
// catalogue, so any % in these would reach the floppy edition's screen.
bool WrittenUnformattedSomewhere(int id) {
    const MessageEntry* entry = FindMessage(id);
    return entry != nullptr && entry->Use == FormatOnCd;
}

char KindLetter(FormatKind kind) {
    return kind == FormatInt ? 'i' : kind == FormatLong ? 'l' : kind == FormatChar ? 'c' : 's';
}

// The kinds of the placeholders in a text, or an explanation of the first one that the
// installer's formatter would write as it stands whatever it is given. The formatter's own
// reading decides, so the two cannot disagree on what a placeholder is.
bool PlaceholderKinds(const std::string& text, std::string* kinds, std::string* problem) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        const Placeholder h = ReadPlaceholder(text.c_str() + i);
        if (h.Form == PlaceholderPercent) {
            ++i;
            continue;
        }
        const std::string written = text.substr(i, h.Form == PlaceholderStray ? 2 : h.Length);
        if (h.Form == PlaceholderConversion && h.Width > 80) {
            *problem = "placeholder \"" + written + "\" is wider than a screen row";
            return false;
        }
        if (!h.Fits) {
            *problem =
                "\"" + written + "\" is not a placeholder the installer knows (use %% for %)";
            return false;
        }
        *kinds += KindLetter(h.Kind);
        i += h.Length - 1;
    }
    return true;
}

std::string KindNames(const std::string& kinds) {
    std::string out;
    for (char kind : kinds) {
        if (!out.empty())
            out += ", ";
        out += kind == 'i'   ? "integer (%d)"
               : kind == 'l' ? "long (%ld)"
               : kind == 'c' ? "character (%c)"
                             : "text (%s)";
    }
    return out.empty() ? "none" : out;
}

// The length of the UTF-8 sequence at `at` and its code point, or 0 when the bytes there are
// not well-formed UTF-8 (a stray continuation byte, a cut sequence, an overlong form, a
// surrogate or a number beyond U+10FFFF).
int DecodeUtf8(const std::string& text, size_t at, uint32_t* codePoint) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    }
    const int length = (lead & 0xE0) == 0xC0   ? 2
                       : (lead & 0xF0) == 0xE0 ? 3
                       : (lead & 0xF8) == 0xF0 ? 4
                                               : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    uint32_t value = lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (next & 0x3F);
    }
    static constexpr uint32_t Smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < Smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *codePoint = value;
    return length;
}

// The UTF-8 character at `at` in code page 437 onto `out`; answers its length, or 0 with
// `problem` set (to `control` for a control character).
size_t ConvertCharacter(const std::string& text, size_t at, std::string* out, std::string* problem,
                        const char* control) {
    uint32_t codePoint = 0;
    const int length = DecodeUtf8(text, at, &codePoint);
    if (length == 0) {
        *problem = "the line is not valid UTF-8";
        return 0;
    }
    if ((codePoint < 0x20 && codePoint != '\t') || codePoint == 0x7F) {
        *problem = control;
        return 0;
    }
    const int mapped = codePoint < 0x80 ? static_cast<int>(codePoint) : UnicodeToCp437(codePoint);
    if (mapped < 0) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "U+%04X", codePoint);
        *problem = std::string("character ") + hex + " has no place in code page 437";
        return 0;
    }
    *out += static_cast<char>(mapped);
    return static_cast<size_t>(length);
}

// Decodes UTF-8 and the escapes \n \r \t \\ into code page 437.
bool ToCodePage(const std::string& text, std::string* out, std::string* problem) {
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '\\') {
            if (i + 1 == text.size()) {
                *problem = "the line ends with a lone \\ (write \\\\ for a backslash)";
                return false;
            }
            const char next = text[i + 1];
            const char* escapes = "n\nr\rt\t\\\\";
            bool known = false;
            for (const char* e = escapes; *e; e += 2)
                if (*e == next) {
                    *out += e[1];
                    known = true;
                }
            if (!known) {
                uint32_t ignored;
                const int length = std::max(1, DecodeUtf8(text, i + 1, &ignored));
                *problem = "unknown escape \\" + text.substr(i + 1, static_cast<size_t>(length));
                return false;
            }
            i += 2;
            continue;
        }
        const size_t length = ConvertCharacter(text, i, out, problem,
                                               "control characters must be written as escapes");
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::vector<std::string> Words(const char* text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// The text as the installer shows it with the widest arguments of its list, formatted by the
// installer's own formatter. A number beyond the signed range is also tried as the most negative
// one, which a signed placeholder (%ld) shows wider.
std::string WidestShownOf(const MessageEntry& entry, const std::string& text) {
    if (entry.Use == Plain)
        return text;
    const std::vector<std::string> widest = Words(entry.Widest);
    std::string longest;
    for (const bool negative : {false, true}) {
        std::vector<FormatArg> args;
        for (size_t i = 0; entry.Arguments[i] != '\0'; ++i) {
            const std::string word = i < widest.size() ? widest[i] : "";
            const uint32_t value = static_cast<uint32_t>(std::strtoul(word.c_str(), nullptr, 10));
            switch (entry.Arguments[i]) {
            case 'i':
                args.push_back(
                    IntArg(static_cast<int16_t>(negative && value > 0x7FFF ? 0x8000 : value)));
                break;
            case 'l':
                args.push_back(LongArg(negative && value > 0x7FFFFFFF ? 0x80000000u : value));
                break;
            case 'c':
                args.push_back(CharArg(word.empty() ? ' ' : word[0]));
                break;
            default:
                args.push_back(TextArg(widest.size() > i ? widest[i].c_str() : ""));
            }
        }
        std::vector<char> shown(4 * LongestMessageText);
        FormatMessage(shown.data(), shown.size(), text.c_str(), args.data(),
                      static_cast<int>(args.size()));
        if (std::strlen(shown.data()) > longest.size())
            longest = shown.data();
    }
    return longest;
}

std::string WidestArguments(const MessageEntry& entry) {
    std::string out;
    for (const std::string& word : Words(entry.Widest))
        out += (out.empty() ? "" : ", ") + word;
    return out;
}

// A text that would not fit where the installer shows it: longer than its room, or, on the
// screen, holding a control character, which the screen shows as a glyph and not as a line end.
std::string RoomProblem(const MessageEntry& entry, const std::string& text) {
    const std::string shown = WidestShownOf(entry, text);
    const std::string message = "message " + std::to_string(entry.Number);
    const std::string where = std::string(entry.Room.Where) + ", which has room for " +
                              std::to_string(entry.Room.Characters);
    if (entry.Room.Kind == RoomOnScreen) {
        for (char c : shown)
            if (static_cast<unsigned char>(c) < 0x20)
                return message + " holds a line end or another control character, which the " +
                       "screen shows as a glyph: it is shown on one row";
        if (shown.size() <= entry.Room.Characters)
            return "";
        return message +
               (entry.Use == Plain ? " has " + std::to_string(shown.size()) + " characters"
                                   : " takes " + std::to_string(shown.size()) +
                                         " characters with its widest arguments (" +
                                         WidestArguments(entry) + ")") +
               " where it is shown, " + where;
    }
    size_t longest = 0;
    std::istringstream lines(shown);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        longest = std::max(longest, line.size());
    }
    if (longest <= entry.Room.Characters)
        return "";
    return message + " has a line of " + std::to_string(longest) + " characters" +
           (entry.Use == Plain ? ""
                               : " with its widest arguments (" + WidestArguments(entry) + ")") +
           " where it is shown, " + where;
}

} // namespace

bool Utf8ToCodePage437(const std::string& text, std::string* out, std::string* problem) {
    out->clear();
    for (size_t i = 0, length; i < text.size(); i += length)
        if ((length = ConvertCharacter(text, i, out, problem,
                                       "a control character has no place in it")) == 0)
            return false;
    return true;
}

std::string MessageTextProblem(int id, const std::string& text, RoomCheck rooms) {
    const std::string message = "message " + std::to_string(id);
    if (text.size() > LongestMessageText)
        return message + " has " + std::to_string(text.size()) + " characters; at most " +
               std::to_string(LongestMessageText) + " fit";
    if (WrittenUnformattedSomewhere(id) && text.find('%') != std::string::npos)
        return message + " is also written unformatted, so it may hold no %";
    std::string kinds, problem;
    const auto format = FormatArguments().find(id);
    if (format == FormatArguments().end()) {
        // Shown as it stands: %% for a %, or a placeholder, would reach the player as written.
        // Only a bare one (%d, %ld, %s, ...) is taken for a placeholder meant: "100% done"
        // reads as "% d" too, and is meant as it stands.
        for (size_t i = 0; i < text.size(); ++i) {
            const Placeholder h =
                text[i] == '%' ? ReadPlaceholder(text.c_str() + i) : Placeholder{};
            const bool bare =
                h.Form == PlaceholderConversion && h.Flags == 0 && h.Width == 0 && h.Precision < 0;
            if (text[i] != '%' || (h.Form != PlaceholderPercent && !bare))
                continue;
            return message + " is shown as it stands, not formatted, so the player would see \"" +
                   text.substr(i, h.Length) + "\" as written" +
                   (h.Form == PlaceholderPercent ? ": write one % for a %" : "");
        }
    } else if (!PlaceholderKinds(text, &kinds, &problem)) {
        return message + ": " + problem;
    } else if (kinds.size() > format->second.size() ||
               format->second.compare(0, kinds.size(), kinds) != 0) {
        // A format may leave out trailing arguments, never take one it is not given.
        return message + " is formatted with " + KindNames(format->second) +
               "; its placeholders are " + KindNames(kinds);
    }
    const MessageEntry* entry = FindMessage(id);
    return entry != nullptr && rooms == RoomsChecked ? RoomProblem(*entry, text) : "";
}

std::string WidestShown(int id, const std::string& text) {
    const MessageEntry* entry = FindMessage(id);
    return entry != nullptr ? WidestShownOf(*entry, text) : text;
}

const std::vector<int>& RequiredMessages() {
    static const std::vector<int> ids = [] {
        std::vector<int> out;
        for (const MessageEntry& entry : Messages)
            out.push_back(entry.Number);
        std::sort(out.begin(), out.end());
        return out;
    }();
    return ids;
}

SourceLine ReadSourceLine(std::string line) {
    SourceLine read;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    if (line.empty() || line[0] == '#')
        return read;
    size_t p = 0;
    while (p < line.size() && line[p] >= '0' && line[p] <= '9')
        ++p;
    if (p == 0 || p > 5 || (p < line.size() && line[p] != ' ' && line[p] != '\t')) {
        read.Kind = SourceMalformed;
        return read;
    }
    read.Kind = SourceMessage;
    read.Id = std::stoi(line.substr(0, p));
    read.Text = p < line.size() ? line.substr(p + 1) : "";
    return read;
}

CatalogueBuild CompileCatalogue(const std::string& source, const std::string& sourceName,
                                RoomCheck rooms) {
    CatalogueBuild build;
    std::map<int, std::string> texts;
    std::map<int, int> lineOf;
    // Editors on some systems start UTF-8 files with a byte order mark; it is no text.
    const bool marked = source.compare(0, 3, "\xEF\xBB\xBF") == 0;
    std::istringstream in(marked ? source.substr(3) : source);
    std::string line;
    int number = 0;
    auto fail = [&](int at, const std::string& what) {
        build.Errors.push_back(sourceName + ":" + std::to_string(at) + ": " + what);
    };
    while (std::getline(in, line)) {
        ++number;
        const SourceLine read = ReadSourceLine(line);
        if (read.Kind == SourceNoMessage)
            continue;
        if (read.Kind == SourceMalformed) {
            fail(number, "a line must start with a message number, then a space and the text");
            continue;
        }
        const int id = read.Id;
        if (id > 1000) {
            fail(number, "message number " + std::to_string(id) + " is out of range");
            continue;
        }
        if (FindMessage(id) == nullptr) {
            fail(number, "message " + std::to_string(id) +
                             " is not one the installer shows (base/Messages.def names every "
                             "message it has)");
            continue;
        }
        // A repeat is named even when the first line was refused for another reason.
        if (auto first = lineOf.find(id); first != lineOf.end()) {
            fail(number, "message " + std::to_string(id) + " is given twice (first on line " +
                             std::to_string(first->second) + ")");
            continue;
        }
        lineOf[id] = number;
        std::string text, problem;
        if (!ToCodePage(read.Text, &text, &problem)) {
            fail(number, "message " + std::to_string(id) + ": " + problem);
            continue;
        }
        problem = MessageTextProblem(id, text, rooms);
        if (!problem.empty()) {
            fail(number, problem);
            continue;
        }
        texts[id] = text;
    }
    for (int id : RequiredMessages()) // a refused line has been reported already
        if (!lineOf.count(id))
            build.Errors.push_back(sourceName + ": message " + std::to_string(id) + " is missing");
    if (!build.Errors.empty())
        return build;

    const int entries = std::max(RequiredMessages().back(), texts.rbegin()->first) + 1;
    std::vector<uint8_t>& file = build.File;
    file.assign(2 * static_cast<size_t>(entries), 0);
    const size_t empty = file.size(); // the text of every number the installer never shows
    file.push_back(0);
    for (int id = 0; id < entries; ++id) {
        size_t at = empty;
        if (auto it = texts.find(id); it != texts.end()) {
            at = file.size();
            file.insert(file.end(), it->second.begin(), it->second.end());
            file.push_back(0);
            ++build.Texts;
        }
        if (at > LargestFile)
            break;
        file[2 * id] = static_cast<uint8_t>(at & 0xFF);
        file[2 * id + 1] = static_cast<uint8_t>(at >> 8);
    }
    if (file.size() > LargestFile) {
        build.Errors.push_back(sourceName + ": the catalogue would take " +
                               std::to_string(file.size()) +
                               " bytes; its offsets reach only 65535");
        file.clear();
    }
    return build;
}
