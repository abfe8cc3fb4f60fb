// The BIOS tick count of the host, as the zoom animation reads it while it waits for a tick.
#include "platform/Platform.h"

#include <gtest/gtest.h>

namespace {

TEST(HostClock, AProgramWaitingForTheNextTickGetsItWithoutPollingThroughTheTick) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const uint32_t t0 = BiosReadTickCount();
        uint32_t now = t0;
        int reads = 0;
        while (now == t0 && reads < 100) {
            now = BiosReadTickCount();
            ++reads;
        }
        EXPECT_TRUE(now == t0 + 1 || now == 0) << "the count moves on by one tick, or restarts";
        EXPECT_LE(reads, 3) << "a nap, then a sleep until the tick is due";
    }
}

} // namespace
