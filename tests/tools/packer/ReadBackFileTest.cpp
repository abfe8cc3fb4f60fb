// A file of a medium read back a piece at a time, wherever it begins in the file that holds it:
// a text is found wherever it lies, across the meeting of two pieces too, and nothing is read
// past the file's own end.
#include "tools/packer/ReadBackFile.h"
#include "tests/tools/ToolTest.h"

#include <gtest/gtest.h>

namespace {

struct Placed {
    const char* Name;
    int64_t At; // where the text begins, from the piece's end when negative; or none
    bool Found;
};

void PrintTo(const Placed& c, std::ostream* out) {
    *out << c.Name;
}

class FindInReadBackFile : public ::testing::TestWithParam<Placed> {};

// The file lies 100 bytes into the file that holds it, as one in a CD image does, and the bytes
// after it hold the text too, which is none of its own.
TEST_P(FindInReadBackFile, FindsTheTextWhereverItLies) {
    const Placed& c = GetParam();
    const std::string text = "a signature of 25 letters";
    const uint64_t size = 2 * ReadBackPieceBytes + 1000;
    std::string bytes(size, 'x');
    if (c.Found) {
        const int64_t at = c.At < 0 ? static_cast<int64_t>(ReadBackPieceBytes) + c.At : c.At;
        bytes.replace(static_cast<size_t>(at), text.size(), text);
    }
    TempFolder work;
    WriteHostFile(work.Path + "/held", std::string(100, 'h') + bytes + text);
    ReadBackFile file;
    std::string error;
    ASSERT_TRUE(OpenReadBack(work.Path + "/held", &file, &error)) << error;
    file.Offset = 100;
    file.Size = size;
    bool found = !c.Found;
    ASSERT_TRUE(FindInReadBack(file, text, &found));
    EXPECT_EQ(found, c.Found);
}

INSTANTIATE_TEST_SUITE_P(
    Places, FindInReadBackFile,
    ::testing::Values(
        Placed{"at_the_start", 0, true}, Placed{"ending_where_the_first_piece_ends", -25, true},
        Placed{"across_two_pieces", -12, true},
        Placed{"beginning_the_second_piece", 0 + static_cast<int64_t>(ReadBackPieceBytes), true},
        Placed{"ending_the_file", 2 * static_cast<int64_t>(ReadBackPieceBytes) + 975, true},
        Placed{"nowhere_in_it", 0, false}),
    [](const ::testing::TestParamInfo<Placed>& c) { return std::string(c.param.Name); });

} // namespace
