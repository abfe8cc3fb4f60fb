// For tests of calls that would block for ever when they go wrong (an open of a FIFO, a read
// from one): the watchdog ends the test program with a message once its seconds have passed,
// rather than leave the whole test run waiting. It is called off when it goes out of scope.
#pragma once

#include <csignal>
#include <unistd.h>

class Watchdog {
  public:
    Watchdog(unsigned seconds, const char* what) {
        What = what;
        signal(SIGALRM, [](int) {
            const ssize_t ignored = write(2, What, Length(What));
            (void)ignored;
            _exit(1);
        });
        alarm(seconds);
    }
    ~Watchdog() {
        alarm(0);
        signal(SIGALRM, SIG_DFL);
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

  private:
    static size_t Length(const char* text) {
        size_t n = 0;
        while (text[n] != '\0')
            ++n;
        return n;
    }
    inline static const char* What = "";
};
