// The BIOS tick count of the host, as the zoom animation reads it while it waits for a tick.
#include "platform/Platform.h"

#include <gtest/gtest.h>

namespace {

// As the zoom reads it: a step's start, then the count again and again until the next tick.
TEST(HostClock, AWaitForTheNextTickEndsAtItWithoutPollingThroughTheTick) {
    uint32_t start = BiosReadTickCount();
    for (int step = 0; step < 3; ++step) {
        uint32_t now = start;
        int reads = 0;
        while (now == start && reads < 100) {
            now = BiosReadTickCount();
            ++reads;
        }
        EXPECT_TRUE(now == start + 1 || now == 0) << "the count moves on by one tick, or restarts";
        EXPECT_LE(reads, 3) << "a nap, then a sleep until the tick is due";
        const uint32_t next = BiosReadTickCount();
        EXPECT_EQ(next, now) << "the next step starts in the tick the wait ended in";
        start = next;
    }
}

} // namespace
