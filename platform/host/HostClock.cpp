// The BIOS timer and the speaker: ticks from the monotonic clock, counted from the time of day at
// start as the BIOS counts them from midnight; the beep as the terminal's bell.
#include "platform/Platform.h"
#include "platform/host/HostScreen.h"

#include <cerrno>
#include <time.h>

namespace {

constexpr uint64_t TicksPerDay = 0x1800B0; // 18.2065 a second
constexpr uint64_t MicrosecondsPerDay = 86400ull * 1000000ull;

struct ClockState {
    bool Started = false;
    uint64_t DayMicrosecondsAtStart = 0;
    timespec MonotonicAtStart{};
    uint32_t LastAnswer = 0xFFFFFFFF;
    int EqualAnswers = 0; // in a row
};

ClockState Clock;

uint64_t MicrosecondsBetween(const timespec& from, const timespec& to) {
    const int64_t seconds = static_cast<int64_t>(to.tv_sec - from.tv_sec);
    const int64_t nanoseconds = static_cast<int64_t>(to.tv_nsec - from.tv_nsec);
    return static_cast<uint64_t>(seconds * 1000000 + nanoseconds / 1000);
}

void StartClock() {
    Clock.Started = true;
    clock_gettime(CLOCK_MONOTONIC, &Clock.MonotonicAtStart);
    timespec wall;
    clock_gettime(CLOCK_REALTIME, &wall);
    tm local{};
    localtime_r(&wall.tv_sec, &local);
    const uint64_t seconds =
        static_cast<uint64_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
    Clock.DayMicrosecondsAtStart = seconds * 1000000 + static_cast<uint64_t>(wall.tv_nsec / 1000);
}

void SleepMicroseconds(uint64_t microseconds) {
    timespec left{static_cast<time_t>(microseconds / 1000000),
                  static_cast<long>(microseconds % 1000000) * 1000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR)
        PresentScreen(); // a resize arrived: redraw and sleep on
}

uint64_t DayMicroseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (Clock.DayMicrosecondsAtStart + MicrosecondsBetween(Clock.MonotonicAtStart, now)) %
           MicrosecondsPerDay;
}

uint32_t TicksAt(uint64_t dayMicroseconds) {
    return static_cast<uint32_t>(dayMicroseconds * TicksPerDay / MicrosecondsPerDay);
}

} // namespace

uint32_t BiosReadTickCount() {
    PresentScreen();
    if (!Clock.Started)
        StartClock();
    const uint64_t dayMicroseconds = DayMicroseconds();
    uint32_t ticks = TicksAt(dayMicroseconds);
    // A program that waits for the next tick reads the count again and again. After the first
    // equal answer a short nap; after the second the wait is plain, and the program sleeps
    // until the tick is due rather than waking two thousand times a second to look.
    if (ticks != Clock.LastAnswer) {
        Clock.EqualAnswers = 0;
    } else if (++Clock.EqualAnswers == 1) {
        SleepMicroseconds(500);
    } else {
        const uint64_t due = ((ticks + 1) * MicrosecondsPerDay + TicksPerDay - 1) / TicksPerDay;
        SleepMicroseconds(due - dayMicroseconds);
        ticks = TicksAt(DayMicroseconds());
        Clock.EqualAnswers = 0; // a new answer: whoever reads it next gets it at once
    }
    Clock.LastAnswer = ticks;
    return ticks;
}

void BiosWait(uint32_t microseconds) {
    PresentScreen();
    SleepMicroseconds(microseconds);
}

void SpeakerOn(uint16_t) {
    PresentScreen();
    RingBell();
}

void SpeakerOff() {
    PresentScreen();
}
