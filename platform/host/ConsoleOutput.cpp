/*
 * Turns the bytes of the installer and of its child programs into text that shows control bytes
 * instead of sending them to the terminal, and writes that text or holds it in memory. Each kind
 * of text has its own converter with a state per descriptor, because a CR or a UTF-8 sequence may
 * be split between two calls. Held text is kept in order of arrival over both descriptors until
 * ReleaseOutput replays it. Text given to WriteHostText directly is not converted.
 */
#include "platform/host/ConsoleOutput.h"

#include "platform/common/Cp437.h"
#include "platform/host/HostSignals.h"

#include <cerrno>
#include <unistd.h>
#include <vector>

namespace {

// A run of text for one descriptor; the order of the chunks keeps output and error interleaved as
// they came.
struct HeldChunk {
    int Fd;
    std::string Text;
};

// A program that writes without end while the screen is up must not eat all memory; past this
// much the rest is dropped and said so.
constexpr size_t HoldLimit = 4u << 20;

bool Held = false;
// Indexed by host descriptor and refreshed by SetOutputHeld; slot 0 stays false.
bool TerminalFd[3] = {false, false, false};
std::vector<HeldChunk> Chunks;
size_t HeldBytes = 0;
bool HoldOverflowed = false;
InstallerTextState InstallerTexts[3];
ChildTextState ChildTexts[3];

void WriteAll(int fd, const char* data, size_t count) {
    while (count > 0) {
        const ssize_t n = write(fd, data, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Any other error gives up the rest of the text; the caller is not told.
            return;
        }
        data += n;
        count -= static_cast<size_t>(n);
    }
}

void HoldOutput(int fd, const char* data, size_t count) {
    if (count == 0)
        return;
    // Appending may move the chunks and their text, which ReleaseOutput walks even from a signal
    // handler, so the change stays inside the critical section.
    BeginCritical();
    // A piece that does not fit is dropped whole: with 4194300 bytes held, 4 more are kept but 5
    // are not.
    if (HeldBytes + count > HoldLimit) {
        HoldOverflowed = true;
    } else {
        if (Chunks.empty() || Chunks.back().Fd != fd)
            Chunks.push_back(HeldChunk{fd, std::string()});
        Chunks.back().Text.append(data, count);
        HeldBytes += count;
    }
    EndCritical();
}

void AppendGlyph(std::string& out, uint8_t character) {
    char bytes[4];
    out.append(bytes, static_cast<size_t>(EncodeUtf8(Cp437ToUnicode(character), bytes)));
}

void AppendHex(std::string& out, const char* bytes, size_t count) {
    static const char digits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < count; ++i) {
        const auto byte = static_cast<uint8_t>(bytes[i]);
        out += "\\x";
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
}

// The length of the UTF-8 sequence that `lead` begins, 0 for a byte that begins none.
size_t SequenceLength(uint8_t lead) {
    if (lead < 0x80)
        return 1;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Whether the `length` bytes are one whole sequence that encodes a code point the shortest way,
// and not a surrogate or one past U+10FFFF; answers it.
bool DecodeSequence(const char* bytes, size_t length, uint32_t* codePoint) {
    if (length < 2 || SequenceLength(static_cast<uint8_t>(bytes[0])) != length)
        return false;
    // The mask keeps the payload of the lead byte, 0x0F for three bytes: E2 82 AC gives 2, then
    // 0x82, then 0x20AC.
    uint32_t value = static_cast<uint8_t>(bytes[0]) & (0x7Fu >> length);
    for (size_t i = 1; i < length; ++i)
        value = (value << 6) | (static_cast<uint8_t>(bytes[i]) & 0x3Fu);
    // Indexed by length, the smallest value that needs that many bytes; E0 80 AF decodes to 0x2F,
    // below 0x800, and is refused.
    static const uint32_t Least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < Least[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        return false;
    *codePoint = value;
    return true;
}

void AppendVisible(std::string& out, ChildTextState& state, const char* bytes, size_t length) {
    const auto first = static_cast<uint8_t>(bytes[0]);
    if (state.PendingCarriageReturn) {
        state.PendingCarriageReturn = false;
        // A CR before LF vanishes and the LF alone ends the line, so CR CR LF becomes ^M and one
        // line end.
        if (first != '\n')
            out += "^M";
    }
    uint32_t codePoint;
    if (length == 1 && (first == '\n' || first == '\t' || (first >= 0x20 && first < 0x7F))) {
        out += static_cast<char>(first);
    } else if (length == 1 && first == '\r') {
        state.PendingCarriageReturn = true;
    } else if (length == 1 && first < 0x20) {
        out += '^';
        out += static_cast<char>(first + 0x40);
    } else if (length == 1 && first == 0x7F) {
        out += "^?";
    } else if (DecodeSequence(bytes, length, &codePoint) && codePoint >= 0xA0) {
        out.append(bytes, length);
    } else {
        AppendHex(out, bytes, length);
    }
}

} // namespace

std::string InstallerTextForTerminal(InstallerTextState& state, const char* data, size_t count) {
    std::string out;
    out.reserve(count + 8);
    for (size_t i = 0; i < count; ++i) {
        const auto c = static_cast<uint8_t>(data[i]);
        if (state.PendingCarriageReturn) {
            state.PendingCarriageReturn = false;
            if (c == '\n') {
                out += '\n';
                continue;
            }
            // The waiting CR ended no line, so its glyph goes out before the current byte is
            // handled below.
            AppendGlyph(out, '\r');
        }
        if (c == '\r')
            state.PendingCarriageReturn = true;
        else if (c == '\n')
            out += '\n';
        else if (c >= 0x20 && c < 0x7F)
            out += static_cast<char>(c);
        else
            AppendGlyph(out, c);
    }
    return out;
}

size_t EndInstallerText(InstallerTextState& state, char out[4]) {
    const bool pending = state.PendingCarriageReturn;
    state.PendingCarriageReturn = false;
    return pending ? static_cast<size_t>(EncodeUtf8(Cp437ToUnicode('\r'), out)) : 0;
}

std::string VisibleChildText(ChildTextState& state, const char* data, size_t count) {
    std::string out;
    out.reserve(count + 8);
    for (size_t i = 0; i < count; ++i) {
        const auto byte = static_cast<uint8_t>(data[i]);
        if (state.PendingCount > 0 && (byte & 0xC0) == 0x80) {
            state.Pending[state.PendingCount++] = data[i];
            // The lead byte fixes the length at four or less, so Pending cannot overflow.
            if (state.PendingCount == SequenceLength(static_cast<uint8_t>(state.Pending[0]))) {
                AppendVisible(out, state, state.Pending, state.PendingCount);
                state.PendingCount = 0;
            }
            continue;
        }
        if (state.PendingCount > 0) { // a sequence cut short by this byte
            // The short sequence fails to decode and shows as hex, then the byte that cut it is
            // handled afresh: E2 82 41 gives \xE2\x82A.
            AppendVisible(out, state, state.Pending, state.PendingCount);
            state.PendingCount = 0;
        }
        if (SequenceLength(byte) > 1)
            state.Pending[state.PendingCount++] = data[i];
        else
            AppendVisible(out, state, data + i, 1);
    }
    return out;
}

std::string EndVisibleChildText(ChildTextState& state) {
    std::string out;
    // This goes first because a CR may be waiting in front of the sequence; AppendVisible then
    // writes its ^M and clears the flag, so it is not written twice below.
    if (state.PendingCount > 0)
        AppendVisible(out, state, state.Pending, state.PendingCount);
    state.PendingCount = 0;
    if (state.PendingCarriageReturn)
        out += "^M";
    state.PendingCarriageReturn = false;
    return out;
}

DosError ConsoleWrite(DosHandle handle, const void* data, uint16_t count, uint16_t* done) {
    const int fd = handle == DosStderr ? 2 : 1;
    WriteHostText(
        fd, InstallerTextForTerminal(InstallerTexts[fd], static_cast<const char*>(data), count));
    *done = count;
    return DosOk;
}

// Holds without asking OutputHeld, so the text appears only at the next ReleaseOutput; fd must be
// 1 or 2, as it indexes the state.
void HoldChildOutput(int fd, const char* data, size_t count) {
    const std::string text = VisibleChildText(ChildTexts[fd], data, count);
    HoldOutput(fd, text.data(), text.size());
}

void EndChildOutput(int fd) {
    const std::string text = EndVisibleChildText(ChildTexts[fd]);
    HoldOutput(fd, text.data(), text.size());
}

void WriteHostText(int fd, const std::string& text) {
    if (OutputHeld(fd))
        HoldOutput(fd, text.data(), text.size());
    else
        WriteAll(fd, text.data(), text.size());
}

void SetOutputHeld(bool held) {
    // A descriptor sent to a file or pipe does not disturb the screen, so its text is not held.
    for (int fd = 1; fd <= 2; ++fd)
        TerminalFd[fd] = isatty(fd) != 0;
    // Clearing the flag writes nothing by itself; the held text waits for ReleaseOutput.
    Held = held;
}

bool OutputHeld(int fd) {
    return Held && fd >= 1 && fd <= 2 && TerminalFd[fd];
}

void ReleaseOutput() {
    Held = false;
    for (const HeldChunk& chunk : Chunks)
        WriteAll(chunk.Fd, chunk.Text.data(), chunk.Text.size());
    if (HoldOverflowed) {
        static const char note[] = "(more output was written while the screen was shown)\n";
        WriteAll(2, note, sizeof note - 1);
    }
    for (int fd = 1; fd <= 2; ++fd) {
        char glyph[4];
        // The glyph is filled in while the arguments are evaluated, before WriteAll reads it; with
        // no CR waiting the count is 0 and nothing is written.
        WriteAll(fd, glyph, EndInstallerText(InstallerTexts[fd], glyph));
    }
    HoldOverflowed = false;
    HeldBytes = 0;
    if (HandlingFatalSignal)
        return; // a signal handler frees nothing; the process ends right after it
    Chunks.clear();
}
