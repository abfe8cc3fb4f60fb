#include "platform/host/HostKeyboard.h"

#include "platform/Platform.h"
#include "platform/host/HostScreen.h"
#include "platform/host/HostSignals.h"
#include "platform/host/KeyDecoder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

struct KeyboardState {
    bool Started = false;
    bool Terminal = false;
    bool Saved = false;
    bool InputEnded = false;
    termios Original{};
    KeyDecoder Decoder;
    int64_t LastByteMs = 0;
};

KeyboardState Keyboard;

int64_t NowMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Reads what standard input has now; answers false when it has ended.
bool ReadInput() {
    uint8_t bytes[64];
    const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
    if (n < 0)
        return errno == EINTR || errno == EAGAIN;
    if (n == 0)
        return false;
    for (ssize_t i = 0; i < n; ++i)
        DecodeKeyByte(Keyboard.Decoder, bytes[i]);
    Keyboard.LastByteMs = NowMs();
    return true;
}

// Waits up to `timeoutMs` (-1: for ever) for input and decodes it; a resize meanwhile is drawn.
void Poll(int timeoutMs) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, 1, timeoutMs);
    if (ready < 0) {
        if (errno != EINTR)
            Keyboard.InputEnded = true;
        PresentScreen(); // a resize is the usual interruption
        return;
    }
    if (ready > 0 && !ReadInput())
        Keyboard.InputEnded = true;
}

// Settles an escape sequence or character begun at most EscapeDelayMs ago.
void SettlePending() {
    while (KeyDecoderWaiting(Keyboard.Decoder) && !Keyboard.InputEnded) {
        const int64_t left = Keyboard.LastByteMs + EscapeDelayMs - NowMs();
        if (left <= 0)
            break;
        Poll(static_cast<int>(left));
    }
    if (KeyDecoderWaiting(Keyboard.Decoder))
        DecodeKeyTimeout(Keyboard.Decoder);
}

[[noreturn]] void EndForLackOfInput() {
    LeaveHost();
    std::fprintf(stderr, "%s: the keyboard input has ended\n", program_invocation_short_name);
    std::exit(2);
}

} // namespace

void StartKeyboard() {
    if (Keyboard.Started)
        return;
    Keyboard.Started = true;
    Keyboard.Terminal = isatty(STDIN_FILENO) != 0;
    if (Keyboard.Terminal && tcgetattr(STDIN_FILENO, &Keyboard.Original) == 0)
        Keyboard.Saved = true;
    ApplyKeyboardMode();
}

void ApplyKeyboardMode() {
    if (!Keyboard.Saved)
        return;
    termios mode = Keyboard.Original;
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    mode.c_lflag |= ISIG;
    mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    mode.c_cc[VQUIT] = _POSIX_VDISABLE;
    mode.c_cc[VSUSP] = _POSIX_VDISABLE;
    tcsetattr(STDIN_FILENO, TCSANOW, &mode);
}

void RestoreKeyboard() {
    if (Keyboard.Saved)
        tcsetattr(STDIN_FILENO, TCSANOW, &Keyboard.Original);
}

uint8_t DosReadCharNoEcho() {
    PresentScreen();
    StartKeyboard();
    for (;;) {
        if (!Keyboard.Decoder.Keys.empty()) {
            const uint8_t key = Keyboard.Decoder.Keys.front();
            Keyboard.Decoder.Keys.pop_front();
            return key;
        }
        if (KeyDecoderWaiting(Keyboard.Decoder)) {
            SettlePending();
            continue;
        }
        if (Keyboard.InputEnded)
            EndForLackOfInput();
        Poll(-1);
    }
}

bool DosInputWaiting() {
    PresentScreen();
    StartKeyboard();
    if (!Keyboard.InputEnded)
        Poll(0);
    // A sequence under way is settled now, so that a waiting key is always a whole one and a
    // read that follows never waits.
    SettlePending();
    return !Keyboard.Decoder.Keys.empty();
}
