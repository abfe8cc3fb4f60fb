/*
 * Writes printf-style formats into a fixed buffer, taking tagged arguments from an array.
 * FormatMessage copies plain characters and hands each '%' to ReadPlaceholder, which answers how
 * long the placeholder is, which kind of argument it wants and whether it fits the Rules table. A
 * fitting conversion whose argument has that kind goes to PutConversion; any other is copied as it
 * stands. Both end in Put, which drops what the buffer has no room for, while one Output record
 * carries the position.
 */
#include "base/Format.h"

namespace {

constexpr uint16_t WidestField = 80; // a screen row
constexpr uint16_t CountCap = 1000;  // digits beyond this change nothing that fits

struct Output {
    char* Buffer;
    size_t Size;
    size_t Length;
};

void Put(Output& out, char c) {
    // One place stays free for the terminator: with Size 5, the last character is stored at index
    // 3.
    if (out.Length + 1 < out.Size)
        out.Buffer[out.Length++] = c;
}

void PutRange(Output& out, const char* begin, size_t length) {
    while (length-- > 0)
        Put(out, *begin++);
}

// The position of `c` in `set`, or -1; the terminator is never found.
int IndexIn(const char* set, char c) {
    for (int i = 0; set[i] != '\0'; ++i)
        if (set[i] == c)
            return i;
    return -1;
}

// Takes digits while the count is below 1000, so the largest result is 9999, which also fits the
// int16_t precision. Later digits are skipped, and with no digit the count keeps the caller's
// value.
const char* ReadCount(const char* p, uint16_t* count) {
    for (; *p >= '0' && *p <= '9'; ++p)
        if (*count < CountCap)
            *count = static_cast<uint16_t>(*count * 10 + (*p - '0'));
    return p;
}

// What fits each conversion the formatter writes: its kind, its flags, whether a precision.
struct ConversionRule {
    char Conversion;
    FormatKind Kind;
    uint8_t Flags;
    bool Precision;
};
constexpr ConversionRule Rules[] = {
    {'d', FormatInt, FlagLeftAlign | FlagSign | FlagSpace | FlagZeroPad, false},
    {'i', FormatInt, FlagLeftAlign | FlagSign | FlagSpace | FlagZeroPad, false},
    {'u', FormatInt, FlagLeftAlign | FlagZeroPad, false},
    {'c', FormatChar, FlagLeftAlign, false},
    {'s', FormatText, FlagLeftAlign, true},
};

// The field of the placeholder's width: the sign, if any, and the body. Blanks pad on the
// left, or on the right when left-aligned; zeros go between the sign and the body.
void PutConversion(Output& out, const Placeholder& h, const FormatArg& arg) {
    char digits[12];
    const char* body = digits;
    size_t length = 1;
    char sign = '\0';
    if (h.Kind == FormatChar) {
        digits[0] = static_cast<char>(arg.Number);
    } else if (h.Kind == FormatText) {
        body = arg.Text != nullptr ? arg.Text : "";
        for (length = 0; body[length] != '\0' &&
                         (h.Precision < 0 || length < static_cast<size_t>(h.Precision));)
            ++length;
    } else {
        uint32_t magnitude = static_cast<uint32_t>(arg.Number);
        // For FormatInt only the low 16 bits count: -1 prints as 65535 under %u, while %d extends
        // the sign back to 32 bits for the test below.
        if (h.Kind == FormatInt)
            magnitude = h.Conversion == 'u'
                            ? static_cast<uint16_t>(magnitude)
                            : static_cast<uint32_t>(static_cast<int16_t>(magnitude));
        if (h.Conversion != 'u' && !arg.Unsigned && static_cast<int32_t>(magnitude) < 0) {
            sign = '-';
            // Unsigned subtraction also handles -2147483648, whose magnitude has no int32_t form.
            magnitude = 0u - magnitude;
        } else if (h.Flags & (FlagSign | FlagSpace)) {
            sign = h.Flags & FlagSign ? '+' : ' ';
        }
        length = 0;
        do {
            // Digits come lowest first, so they fill the array from its end; the do loop gives
            // zero its one digit.
            digits[sizeof digits - ++length] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        body = digits + sizeof digits - length;
    }
    const size_t used = length + (sign != '\0' ? 1 : 0);
    // For %05d and -42, used is 3 and pad is 2, which gives -0042. A body wider than the field is
    // not cut.
    size_t pad = h.Width > used ? h.Width - used : 0;
    const bool left = h.Flags & FlagLeftAlign;
    const bool zeros = !left && (h.Flags & FlagZeroPad);
    for (; !left && !zeros && pad > 0; --pad)
        Put(out, ' ');
    if (sign != '\0')
        Put(out, sign);
    for (; zeros && pad > 0; --pad)
        Put(out, '0');
    PutRange(out, body, length);
    for (; pad > 0; --pad)
        Put(out, ' ');
}

} // namespace

Placeholder ReadPlaceholder(const char* percent) {
    Placeholder h;
    const char* p = percent + 1;
    if (*p == '%') {
        h.Form = PlaceholderPercent;
        h.Length = 2;
        return h;
    }
    // The order of the set matches the Flag constants: '-' at index 0 sets 0x01, '#' at index 4
    // sets 0x10.
    for (int flag; (flag = IndexIn("-+ 0#", *p)) >= 0; ++p)
        h.Flags = static_cast<uint8_t>(h.Flags | 1 << flag);
    // A width or precision taken from an argument would use two: it never fits.
    bool fits = *p != '*';
    p = fits ? ReadCount(p, &h.Width) : p + 1;
    if (*p == '.') {
        uint16_t precision = 0;
        fits = fits && *++p != '*';
        p = *p == '*' ? p + 1 : ReadCount(p, &precision);
        h.Precision = static_cast<int16_t>(precision);
    }
    const char* lengthLetters = p;
    while (IndexIn("hlLjzt", *p) >= 0)
        ++p;
    // The format's terminator is not found either, so a text that breaks off after "%5" gives a
    // stray '%' and the 5 follows as plain text.
    if (IndexIn("diouxXeEfFgGaAcspn", *p) < 0)
        return h; // a stray '%'
    h.Form = PlaceholderConversion;
    h.Conversion = *p;
    h.Length = static_cast<uint16_t>(p + 1 - percent);

    // A single l is the one length accepted: %ld wants a FormatLong, while %hd, %lld and %ls do
    // not fit.
    const bool isLong = p == lengthLetters + 1 && *lengthLetters == 'l';
    fits = fits && h.Width <= WidestField && (p == lengthLetters || isLong);
    for (const ConversionRule& rule : Rules)
        if (rule.Conversion == h.Conversion) {
            h.Kind = isLong && rule.Kind == FormatInt ? FormatLong : rule.Kind;
            h.Fits = fits && (h.Flags & ~rule.Flags) == 0 && (rule.Precision || h.Precision < 0) &&
                     (!isLong || rule.Kind == FormatInt);
        }
    return h;
}

size_t FormatMessage(char* out, size_t size, const char* format, const FormatArg* args,
                     int argCount) {
    Output o{out, size, 0};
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
            if (h.Fits && taken < argCount && args[taken].Kind == h.Kind)
                PutConversion(o, h, args[taken]);
            else
                PutRange(o, p, h.Length);
        }
        p += h.Length;
    }
    // Put keeps Length below size, so the terminator lands inside the buffer. The answer is the
    // length after any cut.
    out[o.Length] = '\0';
    return o.Length;
}
