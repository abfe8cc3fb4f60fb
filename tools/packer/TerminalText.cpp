/*
 * Escapes control characters in text, either in one string or in a stream buffer that gathers a
 * line, escapes it whole and passes it on. The buffer sets up no put area, so characters written
 * arrive through overflow one by one; a line end or a flush empties it.
 */
#include "tools/packer/TerminalText.h"

#include "tools/unpacker/common/EntryNames.h"

#include <algorithm>
#include <cstdint>

std::string Shown(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        // The rule reads at most 64 KB at once; no character is longer than 4 bytes.
        const uint16_t window = static_cast<uint16_t>(std::min<size_t>(text.size() - at, 0xFFFF));
        uint16_t size = 1;
        const bool control = ControlCharacterAt(text.data() + at, window, 0, &size);
        // The inner loop advances the outer index, so a control character of two bytes is escaped
        // as a whole and not looked at again from its second byte.
        for (const size_t end = at + size; at < end; ++at) {
            const uint8_t c = static_cast<uint8_t>(text[at]);
            if (control) {
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

TerminalLines::int_type TerminalLines::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    if (traits_type::to_char_type(c) == '\n') {
        // The line end is added after escaping, since Shown would turn it into \x0A.
        Out << Shown(Line) << '\n';
        Line.clear();
    } else {
        Line += traits_type::to_char_type(c);
    }
    return c;
}

int TerminalLines::sync() {
    if (!Line.empty())
        Out << Shown(Line);
    Line.clear();
    Out.flush();
    return Out ? 0 : -1;
}
