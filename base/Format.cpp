#include "base/Format.h"

namespace {

struct Output {
    char* Buffer;
    size_t Size;
    size_t Length;
};

void Put(Output& out, char c) {
    if (out.Length + 1 < out.Size)
        out.Buffer[out.Length++] = c;
}

void PutRange(Output& out, const char* begin, const char* end) {
    for (const char* p = begin; p < end; ++p)
        Put(out, *p);
}

void PutNumber(Output& out, uint32_t magnitude, bool negative, int width, bool zeroPad) {
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    int length = count + (negative ? 1 : 0);
    if (!zeroPad)
        for (; length < width; ++length)
            Put(out, ' ');
    if (negative)
        Put(out, '-');
    if (zeroPad)
        for (; length < width; ++length)
            Put(out, '0');
    while (count > 0)
        Put(out, digits[--count]);
}

} // namespace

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
        const char* start = p++;
        if (*p == '%') {
            Put(o, '%');
            ++p;
            continue;
        }
        bool zeroPad = false;
        if (*p == '0') {
            zeroPad = true;
            ++p;
        }
        int width = 0;
        while (*p >= '0' && *p <= '9') {
            if (width <= 80)
                width = width * 10 + (*p - '0');
            ++p;
        }
        bool isLong = false;
        if (*p == 'l') {
            isLong = true;
            ++p;
        }
        const char conversion = *p;
        if (conversion != '\0')
            ++p;
        FormatKind wanted;
        switch (conversion) {
        case 'd':
        case 'u':
            wanted = isLong ? FormatLong : FormatInt;
            break;
        case 'c':
            wanted = FormatChar;
            break;
        case 's':
            wanted = FormatText;
            break;
        default:
            PutRange(o, start, p);
            continue;
        }
        // The k-th placeholder takes the k-th argument; one that does not fit its argument,
        // or has none, stands as written.
        const int taken = next++;
        if ((isLong && conversion != 'd' && conversion != 'u') || width > 80 || taken >= argCount ||
            args[taken].Kind != wanted) {
            PutRange(o, start, p);
            continue;
        }
        const FormatArg& arg = args[taken];
        switch (conversion) {
        case 'd': {
            const int32_t value = isLong ? arg.Number : static_cast<int16_t>(arg.Number);
            const bool negative = value < 0;
            const uint32_t magnitude =
                negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
            PutNumber(o, magnitude, negative, width, zeroPad);
            break;
        }
        case 'u': {
            const uint32_t value =
                isLong ? static_cast<uint32_t>(arg.Number) : static_cast<uint16_t>(arg.Number);
            PutNumber(o, value, false, width, zeroPad);
            break;
        }
        case 'c':
            for (int pad = 1; pad < width; ++pad)
                Put(o, ' ');
            Put(o, static_cast<char>(arg.Number));
            break;
        case 's': {
            const char* text = arg.Text != nullptr ? arg.Text : "";
            int length = 0;
            while (text[length] != '\0')
                ++length;
            for (int pad = length; pad < width; ++pad)
                Put(o, ' ');
            PutRange(o, text, text + length);
            break;
        }
        }
    }
    out[o.Length] = '\0';
    return o.Length;
}
