/*
 * Checks FormatMessage, which fills a bounded buffer from a format and an array of arguments
 * tagged with their kind. Most checks are table rows: each suite feeds FormatCase values to the
 * one parameterised test, which formats a row and compares the whole line. Two separate tests
 * cover what the table does not, the buffer's limit with the returned length, and a null format.
 */
#include "base/Format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// One row of the tables. Args stand in the order the conversions take them, and their number is
// passed on as the argument count, so a missing argument is tested by leaving it out.
struct FormatCase {
    const char* Format;
    std::vector<FormatArg> Args;
    const char* Expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FormatCase. Without it a failing row would be shown as raw bytes.
void PrintTo(const FormatCase& c, std::ostream* out) {
    *out << '"' << c.Format << '"';
}

class FormatCases : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatCases, WritesWhatEachPlaceholderAndArgumentGive) {
    const FormatCase& c = GetParam();
    // Every expected line is shorter than this buffer, so no row of the tables depends on cutting.
    char out[82];
    // An empty Args may give a null pointer here; the count of 0 that goes with it means there is
    // no argument to read.
    FormatMessage(out, sizeof out, c.Format, c.Args.data(), static_cast<int>(c.Args.size()));
    EXPECT_STREQ(out, c.Expected) << "format \"" << c.Format << "\"";
}

// The plain uses. IntArg is a 16-bit value, so %u shows -1 as 65535. A width is a minimum that
// counts the sign: %05d turns -5 into -0005, while %03d leaves 127 alone. The lowest long is
// written as -2147483647 - 1 because 2147483648 does not fit a 32-bit int before the minus is
// applied.
INSTANTIATE_TEST_SUITE_P(
    Placeholders, FormatCases,
    ::testing::Values(
        FormatCase{
            "Insert disk %d in drive %c:", {IntArg(2), CharArg('A')}, "Insert disk 2 in drive A:"},
        FormatCase{"QUARN.%03d", {IntArg(7)}, "QUARN.007"},
        FormatCase{"%03d", {IntArg(127)}, "127"}, FormatCase{"%d", {IntArg(-5)}, "-5"},
        FormatCase{"%05d", {IntArg(-5)}, "-0005"}, FormatCase{"%4d|", {IntArg(42)}, "  42|"},
        FormatCase{"%u", {IntArg(-1)}, "65535"},
        FormatCase{"%lu bytes", {LongArg(uint32_t{22600000})}, "22600000 bytes"},
        FormatCase{"%ld", {LongArg(int32_t{-2147483647 - 1})}, "-2147483648"},
        FormatCase{"%lu", {LongArg(uint32_t{4294967295u})}, "4294967295"},
        // A size is never negative, whichever of %ld and %lu the catalogue writes.
        FormatCase{"%ld|%li|%12ld|",
                   {LongArg(uint32_t{2147483648u}), LongArg(uint32_t{4294967295u}),
                    LongArg(uint32_t{3000000000u})},
                   "2147483648|4294967295|  3000000000|"},
        FormatCase{"INST%s.DIP", {TextArg("FRE")}, "INSTFRE.DIP"},
        FormatCase{"%s", {TextArg(nullptr)}, ""}, FormatCase{"100%% sure", {}, "100% sure"},
        FormatCase{"%c:varlo.exe", {CharArg('D')}, "D:varlo.exe"}));

// The flags, widths and precisions that fit the argument's kind are honoured as in C.
INSTANTIATE_TEST_SUITE_P(
    FlagsAndWidths, FormatCases,
    ::testing::Values(
        FormatCase{
            "Insert disk %i in drive %c:", {IntArg(2), CharArg('A')}, "Insert disk 2 in drive A:"},
        FormatCase{"%-2d|%c", {IntArg(3), CharArg('A')}, "3 |A"},
        FormatCase{
            "%+d %+d % d % d", {IntArg(5), IntArg(-5), IntArg(5), IntArg(-5)}, "+5 -5  5 -5"},
        FormatCase{"%+ d|%+05d|%-05d|", {IntArg(7), IntArg(7), IntArg(7)}, "+7|+0007|7    |"},
        FormatCase{"%-12li|%+lu",
                   {LongArg(int32_t{-70000}), LongArg(uint32_t{70000})},
                   "-70000      |%+lu"},
        FormatCase{"%-3c|%3c", {CharArg('A'), CharArg('B')}, "A  |  B"},
        FormatCase{"%.2s|%-5.3s|%6s|%.0s|",
                   {TextArg("QUARN"), TextArg("QUARN"), TextArg("TQ"), TextArg("gone")},
                   "QU|QUA  |    TQ||"},
        FormatCase{"%.80s", {TextArg("short")}, "short"}));

// A conversion that does not fit its argument stands as written and uses the argument up, so
// every later one still gets its own.
INSTANTIATE_TEST_SUITE_P(
    EachConversionUsesUpOneArgument, FormatCases,
    ::testing::Values(
        FormatCase{"%x in %c:", {IntArg(2), CharArg('A')}, "%x in A:"},
        FormatCase{"%.2d %c", {IntArg(2), CharArg('A')}, "%.2d A"},
        FormatCase{"%hd %lld %c", {IntArg(2), LongArg(int32_t{3}), CharArg('A')}, "%hd %lld A"},
        FormatCase{"%#d %*d %.*s %c",
                   {IntArg(1), IntArg(2), TextArg("x"), CharArg('A')},
                   "%#d %*d %.*s A"},
        FormatCase{"%05c %+c % s %0s %c",
                   {CharArg('x'), CharArg('y'), TextArg("z"), TextArg("w"), CharArg('A')},
                   "%05c %+c % s %0s A"},
        FormatCase{"%+u % u %u", {IntArg(1), IntArg(2), IntArg(3)}, "%+u % u 3"},
        FormatCase{"%s %d", {IntArg(1), IntArg(2)}, "%s 2"},
        FormatCase{"%81d %c", {IntArg(1), CharArg('A')}, "%81d A"},
        FormatCase{"%n%p%f%c", {IntArg(1), IntArg(2), IntArg(3), CharArg('A')}, "%n%p%fA"},
        // A '%' that starts no conversion is text and takes nothing.
        FormatCase{"100%! %-% %c", {CharArg('A')}, "100%! %-% A"}));

// What cannot be filled stays visible in the line instead of being converted: IntArg(65) does not
// become 'A' for %c, and two arguments in swapped order leave both placeholders standing. With one
// argument for two %d, the first is filled and the second stays.
INSTANTIATE_TEST_SUITE_P(
    PlaceholdersThatDoNotFitStandAsWritten, FormatCases,
    ::testing::Values(FormatCase{"need %lu bytes", {IntArg(5)}, "need %lu bytes"}, // kind mismatch
                      FormatCase{"drive %c", {IntArg(65)}, "drive %c"},
                      FormatCase{"%s", {IntArg(1)}, "%s"}, // never a pointer from a number
                      FormatCase{"disk %d of %d", {IntArg(1)}, "disk 1 of %d"}, // missing argument
                      FormatCase{"%x %n %p %f", {IntArg(1)}, "%x %n %p %f"}, // unknown conversions
                      FormatCase{"%lc", {CharArg('A')}, "%lc"},
                      FormatCase{"%999d", {IntArg(1)}, "%999d"}, // wider than a row
                      FormatCase{"ends with %", {}, "ends with %"},
                      FormatCase{"%d and %c", {CharArg('x'), IntArg(3)}, "%d and %c"}));

TEST(Format, NeverWritesPastItsBuffer) {
    char out[8];
    // The filler makes a byte written past the given size show up.
    std::memset(out, 'X', sizeof out);
    const FormatArg arg = TextArg("a much longer text than the buffer");
    // The size passed is 6, less than the array's 8, which leaves two bytes to watch. Five
    // characters and the terminator fill indexes 0 to 5.
    const size_t length = FormatMessage(out, 6, "%s", &arg, 1);
    // The length is that of the cut text, not the length the whole text would have had, as
    // snprintf would return.
    EXPECT_EQ(length, 5u);
    EXPECT_STREQ(out, "a muc");
    // Index 6 is the first byte beyond the size given.
    EXPECT_EQ(out[6], 'X');

    const FormatArg wide = IntArg(1);
    // Padding is bounded like text: a size of 4 holds three of the 79 leading blanks and the
    // terminator, and the digit is never reached. Width 80 is still accepted, while the table
    // above has %81d standing as written.
    EXPECT_EQ(FormatMessage(out, 4, "%80d", &wide, 1), 3u);
    EXPECT_STREQ(out, "   ");
}

TEST(Format, NullFormatGivesAnEmptyLine) {
    // Starts with text in it, so the test fails if the call returns 0 without storing a
    // terminator.
    char out[10] = "junk";
    EXPECT_EQ(FormatMessage(out, sizeof out, nullptr, nullptr, 0), 0u);
    EXPECT_STREQ(out, "");
}

} // namespace
