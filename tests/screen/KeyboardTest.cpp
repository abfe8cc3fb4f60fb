/*
 * Feeds raw DOS key bytes and speaker calls through the simulated machine and checks what the
 * keyboard code makes of them. Key bytes wait in a queue that ReadKey and FlushKeys drain, so an
 * empty queue afterwards shows that no half of a two-byte key was left behind.
 */
#include "screen/Keyboard.h"
#include "tests/support/InstallerTest.h"

namespace {

struct KeyCase {
    std::vector<uint8_t> Bytes; // as DOS function 07h hands them out
    KeyCode Expected;
};

class Keys : public InstallerTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(Keys, FoldIntoOneCode) {
    for (uint8_t b : GetParam().Bytes)
        Sim.Keys.push_back(b);
    EXPECT_EQ(ReadKey(), GetParam().Expected);
    EXPECT_TRUE(Sim.Keys.empty());
}

// Plain letters fold to upper case. After a 0 byte the next byte gets its high bit set: 71 becomes
// 199, while 133 already has that bit and stays 133.
INSTANTIATE_TEST_SUITE_P(
    Table, Keys,
    ::testing::Values(KeyCase{{'y'}, 89}, KeyCase{{'Y'}, 89}, KeyCase{{'1'}, 49},
                      KeyCase{{'z'}, 'Z'}, KeyCase{{'\\'}, 92}, KeyCase{{13}, KeyEnter},
                      KeyCase{{27}, KeyEsc}, KeyCase{{8}, KeyBackspace}, KeyCase{{3}, 3},
                      KeyCase{{130}, 130}, // e acute stays itself
                      KeyCase{{0, 72}, KeyUp}, KeyCase{{0, 75}, KeyLeft},
                      KeyCase{{0, 77}, KeyRight}, KeyCase{{0, 80}, KeyDown}, KeyCase{{0, 71}, 199},
                      KeyCase{{0, 83}, 211},
                      KeyCase{{200}, KeyUp}, // the character 200 cannot be told from Up
                      KeyCase{{0, 133}, 133}));

TEST_F(InstallerTest, FlushKeysDropsEveryWaitingByteAndDoesNotWait) {
    // The queue is empty here, so a flush that waited for a key would never return.
    FlushKeys();
    SimKeys({'a', KeyUp, 'b'});
    // Three keys make four bytes, because KeyUp goes in as 0 and its scan code.
    ASSERT_EQ(Sim.Keys.size(), 4u);
    FlushKeys();
    EXPECT_TRUE(Sim.Keys.empty());
}

TEST_F(InstallerTest, BeepSoundsEightHundredHertzForTwoHundredMilliseconds) {
    Beep();
    EXPECT_EQ(Sim.Beeps, 1);
    // The PC timer runs at about 1193180 Hz; divided by 800 that is 1491.475, cut to 1491.
    EXPECT_EQ(Sim.SpeakerDivisor, 1491);
    EXPECT_EQ(Sim.WaitedMicroseconds, 200000u);
    ASSERT_FALSE(Sim.Events.empty());
    EXPECT_EQ(Sim.Events.back(), "wait 200000 sounding");
    EXPECT_FALSE(Sim.SpeakerSounding);
}

} // namespace
