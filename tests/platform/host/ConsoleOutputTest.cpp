#include "platform/host/ConsoleOutput.h"

#include <gtest/gtest.h>

namespace {

std::string Through(LineEndState& state, const std::string& text) {
    return TranslateLineEnds(state, text.data(), text.size());
}

TEST(ConsoleOutput, DosLineEndsBecomeHostLineEnds) {
    LineEndState state;
    EXPECT_EQ(Through(state, "one\r\ntwo\r\n"), "one\ntwo\n");
    EXPECT_EQ(Through(state, "plain\n"), "plain\n");
    EXPECT_EQ(Through(state, "over\rwrite"), "over\rwrite");
}

TEST(ConsoleOutput, ALineEndSplitAcrossTwoWritesIsStillOne) {
    LineEndState state;
    EXPECT_EQ(Through(state, "line\r"), "line");
    EXPECT_TRUE(state.PendingCarriageReturn);
    EXPECT_EQ(Through(state, "\nnext"), "\nnext");
    EXPECT_EQ(Through(state, "\r"), "");
    EXPECT_EQ(Through(state, "x"), "\rx");
}

} // namespace
