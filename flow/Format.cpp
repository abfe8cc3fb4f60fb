/*
 * Formats messages with a small, checked subset of printf. FormatMessage copies plain text and
 * hands each '%' to ReadPlaceholder, which measures the placeholder and says whether it is
 * supported. PutConversion then writes the matching argument, while an unsupported or mismatched
 * placeholder is copied out as it stands. Formatted characters all pass through Put, which drops
 * what exceeds the buffer, so the other writers need no length checks.
 */
#include "flow/Format.h"

namespace {

constexpr uint16_t WidestField = 80; // a screen row
constexpr uint16_t CountCap = 1000;  // digits beyond this change nothing that fits

struct Output {
    char* Buffer;
    size_t Size;
    size_t Length;
};

// The + 1 keeps a byte for FormatMessage's terminator: a Size of 4 takes three characters and
// ignores the rest.
void Put(Output& out, char c) {
    if (out.Length + 1 < out.Size)
        out.Buffer[out.Length++] = c;
}

void PutRange(Output& out, const char* begin, const char* end) {
    for (const char* p = begin; p < end; ++p)
        Put(out, *p);
}

void PutRepeated(Output& out, char c, size_t count) {
    for (size_t i = 0; i < count; ++i)
        Put(out, c);
}

// A field of the placeholder's width: the sign, if any, and the body. Blanks pad on the left,
// or on the right when left-aligned; zeros go between the sign and the body.
void PutField(Output& out, const Placeholder& h, char sign, const char* body, size_t length,
              bool zeroPad) {
    const size_t used = length + (sign != '\0' ? 1 : 0);
    // A body wider than the field is written whole. For %05d and -42, used is 3 and pad is 2,
    // giving -0042.
    const size_t pad = h.Width > used ? h.Width - used : 0;
    if (!h.LeftAlign && !zeroPad)
        PutRepeated(out, ' ', pad);
    if (sign != '\0')
        Put(out, sign);
    if (!h.LeftAlign && zeroPad)
        PutRepeated(out, '0', pad);
    PutRange(out, body, body + length);
    if (h.LeftAlign)
        PutRepeated(out, ' ', pad);
}

// Digits fill the array from its end, and the loop runs once even for 0. The widest magnitude,
// 4294967295, takes 10 of the 12 places. A minus outranks the '+' flag, which outranks the blank.
void PutNumber(Output& out, const Placeholder& h, uint32_t magnitude, bool negative) {
    char digits[12];
    size_t count = sizeof digits;
    do {
        digits[--count] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    const char sign = negative ? '-' : h.ForceSign ? '+' : h.SpaceSign ? ' ' : '\0';
    PutField(out, h, sign, digits + count, sizeof digits - count, h.ZeroPad);
}

void PutConversion(Output& out, const Placeholder& h, const FormatArg& arg) {
    const bool isLong = arg.Kind == FormatLong;
    switch (h.Conversion) {
    case 'd':
    case 'i': {
        // A number that is not long is cut to 16 bits, the size of an int on DOS: 65535 prints as
        // -1 here and as 65535 under u.
        const int32_t value = isLong ? arg.Number : static_cast<int16_t>(arg.Number);
        const bool negative = value < 0;
        // Negating as unsigned gives -2147483648 its magnitude, which int32_t cannot hold.
        PutNumber(out, h,
                  negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value),
                  negative);
        break;
    }
    case 'u':
        PutNumber(out, h,
                  isLong ? static_cast<uint32_t>(arg.Number) : static_cast<uint16_t>(arg.Number),
                  false);
        break;
    case 'c': {
        const char c = static_cast<char>(arg.Number);
        PutField(out, h, '\0', &c, 1, false);
        break;
    }
    case 's': {
        // A null text prints as an empty one, still padded to the width.
        const char* text = arg.Text != nullptr ? arg.Text : "";
        size_t length = 0;
        while (text[length] != '\0' &&
               (h.Precision < 0 || length < static_cast<size_t>(h.Precision)))
            ++length;
        PutField(out, h, '\0', text, length, false);
        break;
    }
    }
}

// Digits past the cap are skipped but not added: 12345 stops at 1234, still above WidestField, and
// the largest result, 9999, fits 16 bits.
const char* ReadCount(const char* p, uint16_t* count) {
    for (; *p >= '0' && *p <= '9'; ++p)
        if (*count < CountCap)
            *count = static_cast<uint16_t>(*count * 10 + (*p - '0'));
    return p;
}

bool IsOneOf(char c, const char* set) {
    for (; *set != '\0'; ++set)
        if (c == *set)
            return true;
    return false;
}

} // namespace

// Looks at the format alone, not at the arguments. For a conversion, Length runs from the '%'
// through its letter, so %-5ld gives 5.
Placeholder ReadPlaceholder(const char* percent) {
    Placeholder h;
    const char* p = percent + 1;
    if (*p == '%') {
        h.Form = PlaceholderPercent;
        h.Length = 2;
        return h;
    }
    bool alternate = false, starred = false;
    for (;; ++p) {
        if (*p == '-')
            h.LeftAlign = true;
        else if (*p == '+')
            h.ForceSign = true;
        else if (*p == ' ')
            h.SpaceSign = true;
        else if (*p == '0')
            h.ZeroPad = true;
        else if (*p == '#')
            alternate = true;
        else
            break;
    }
    if (*p == '*') {
        starred = true; // a width taken from an argument: C would use two of them
        ++p;
    } else {
        p = ReadCount(p, &h.Width);
    }
    if (*p == '.') {
        ++p;
        uint16_t precision = 0;
        if (*p == '*') {
            starred = true;
            ++p;
        } else {
            p = ReadCount(p, &precision);
        }
        h.Precision = static_cast<int16_t>(precision);
    }
    const char* lengthStart = p;
    while (IsOneOf(*p, "hlLjzt"))
        ++p;
    // Letters C knows but PutConversion does not, such as x, still count as conversions: they use
    // up an argument and are copied out as text.
    if (*p == '\0' || !IsOneOf(*p, "diouxXeEfFgGaAcspn"))
        return h; // a stray '%'
    h.Form = PlaceholderConversion;
    h.Conversion = *p;
    h.Length = static_cast<size_t>(p + 1 - percent);

    const size_t lengthLetters = static_cast<size_t>(p - lengthStart);
    const bool isLong = lengthLetters == 1 && *lengthStart == 'l';
    const bool signFlags = h.ForceSign || h.SpaceSign;
    // Fits is granted only in the switch below, so leaving here has the placeholder copied out
    // unchanged.
    if (alternate || starred || h.Width > WidestField || (lengthLetters != 0 && !isLong))
        return h;
    switch (h.Conversion) {
    case 'd':
    case 'i':
    case 'u':
        h.Fits = h.Precision < 0 && !(signFlags && h.Conversion == 'u');
        h.Kind = isLong ? FormatLong : FormatInt;
        break;
    case 'c':
        h.Fits = !isLong && h.Precision < 0 && !signFlags && !h.ZeroPad;
        h.Kind = FormatChar;
        break;
    case 's':
        h.Fits = !isLong && !signFlags && !h.ZeroPad;
        h.Kind = FormatText;
        break;
    default:
        break;
    }
    return h;
}

size_t FormatMessage(char* out, size_t size, const char* format, const FormatArg* args,
                     int argCount) {
    Output o{out, size, 0};
    // With no room even for the terminator, out is left untouched.
    if (size == 0)
        return 0;
    int next = 0;
    for (const char* p = format; p != nullptr && *p != '\0';) {
        if (*p != '%') {
            Put(o, *p++);
            continue;
        }
        const Placeholder h = ReadPlaceholder(p);
        if (h.Form != PlaceholderConversion) {
            Put(o, '%');
        } else {
            // Every conversion uses up its argument, so one that does not fit shifts nothing.
            const int taken = next++;
            // The kind must match exactly: %ld given an int argument is copied out as it stands,
            // as is a placeholder beyond argCount.
            if (h.Fits && taken < argCount && args[taken].Kind == h.Kind)
                PutConversion(o, h, args[taken]);
            else
                PutRange(o, p, p + h.Length);
        }
        p += h.Length;
    }
    out[o.Length] = '\0';
    return o.Length;
}
