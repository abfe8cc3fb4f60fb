// Entry names that a list of lines cannot hold: a name with a line end (or any other control
// character) would make the member's list name other files than those unpacked, so such an
// entry is refused before anything is written.
#include "tests/tools/ToolTest.h"
#include "tools/packer/MemberArchive.h"
#include "tools/unpacker/Unpack.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

class EntryNames : public ::testing::TestWithParam<std::string> {};

TEST_P(EntryNames, WithAControlCharacterAreRefusedBeforeAnythingIsWritten) {
    std::string reason, target;
    bool directory = false;
    EXPECT_FALSE(EntryTarget(GetParam(), true, &target, &directory, &reason));
    EXPECT_EQ(reason, "has a control character in its name");

    TempFolder work;
    ArchiveEntry good{"GOOD.TXT", "good"}, hostile{GetParam(), "x"};
    std::string member, error;
    ASSERT_TRUE(WriteMemberArchive("stub", {good, hostile}, "ZIP1.VER", &member, &error)) << error;
    WriteHostFile(work.Path + "/install/TEMP.EXE", member);
    std::ostringstream out;
    UnpackOptions options;
    options.Directories = options.Overwrite = true;
    EXPECT_EQ(
        Unpack(work.Path + "/install/TEMP.EXE", work.Path + "/install", "", options, out, &error),
        UnpackRefused);
    EXPECT_NE(error.find("control character"), std::string::npos) << error;
    EXPECT_EQ(ListTree(work.Path), (std::vector<std::string>{"install/", "install/TEMP.EXE"}));
}

INSTANTIATE_TEST_SUITE_P(Names, EntryNames,
                         ::testing::Values(std::string("A\r\nB.TXT"), std::string("LIST\n"),
                                           std::string("DATA/X\tY.DAT"), std::string("BELL\a"),
                                           std::string("DEL\x7F")));

} // namespace
