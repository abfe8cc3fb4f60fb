#include "platform/host/ConsoleOutput.h"

#include "platform/host/HostSignals.h"

#include <cerrno>
#include <unistd.h>
#include <vector>

namespace {

struct HeldChunk {
    int Fd;
    std::string Text;
};

// A program that writes without end while the screen is up must not eat all memory; past this
// much the rest is dropped and said so.
constexpr size_t HoldLimit = 4u << 20;

bool Held = false;
bool TerminalFd[3] = {false, false, false};
std::vector<HeldChunk> Chunks;
size_t HeldBytes = 0;
bool HoldOverflowed = false;
LineEndState LineEnds[3];

void WriteAll(int fd, const char* data, size_t count) {
    while (count > 0) {
        const ssize_t n = write(fd, data, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += n;
        count -= static_cast<size_t>(n);
    }
}

} // namespace

std::string TranslateLineEnds(LineEndState& state, const char* data, size_t count) {
    std::string out;
    out.reserve(count + 1);
    for (size_t i = 0; i < count; ++i) {
        const char c = data[i];
        if (state.PendingCarriageReturn) {
            state.PendingCarriageReturn = false;
            if (c != '\n')
                out += '\r';
        }
        if (c == '\r')
            state.PendingCarriageReturn = true;
        else
            out += c;
    }
    return out;
}

DosError ConsoleWrite(DosHandle handle, const void* data, uint16_t count, uint16_t* done) {
    const int fd = handle == DosStderr ? 2 : 1;
    const std::string text = TranslateLineEnds(LineEnds[fd], static_cast<const char*>(data), count);
    if (OutputHeld(fd))
        HoldOutput(fd, text.data(), text.size());
    else
        WriteAll(fd, text.data(), text.size());
    *done = count;
    return DosOk;
}

void SetOutputHeld(bool held) {
    for (int fd = 1; fd <= 2; ++fd)
        TerminalFd[fd] = isatty(fd) != 0;
    Held = held;
}

bool OutputHeld(int fd) {
    return Held && fd >= 1 && fd <= 2 && TerminalFd[fd];
}

void HoldOutput(int fd, const char* data, size_t count) {
    if (count == 0)
        return;
    BeginCritical();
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

void ReleaseOutput() {
    Held = false;
    for (const HeldChunk& chunk : Chunks)
        WriteAll(chunk.Fd, chunk.Text.data(), chunk.Text.size());
    if (HoldOverflowed) {
        static const char note[] = "(more output was written while the screen was shown)\n";
        WriteAll(2, note, sizeof note - 1);
    }
    for (int fd = 1; fd <= 2; ++fd) {
        if (LineEnds[fd].PendingCarriageReturn)
            WriteAll(fd, "\r", 1);
        LineEnds[fd].PendingCarriageReturn = false;
    }
    HoldOverflowed = false;
    HeldBytes = 0;
    if (HandlingFatalSignal)
        return; // a signal handler frees nothing; the process ends right after it
    Chunks.clear();
}
