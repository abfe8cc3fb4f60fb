/*
 * Checks how ParseCommandLine splits a line into program, arguments and redirection files without
 * running anything. A table pairs lines with the pieces expected from them and feeds one
 * parameterized test, while a second test goes through lines that must be refused.
 */
#include "platform/host/CommandLine.h"

#include <gtest/gtest.h>

namespace {

struct LineCase {
    std::string Line;
    std::string Program;
    std::vector<std::string> Arguments;
    std::string Input;
    std::string Output;
    bool Append;
};

class CommandLineParsing : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineParsing, SplitsProgramArgumentsAndRedirections) {
    const LineCase& c = GetParam();
    ParsedCommand command;
    std::string error;
    ASSERT_TRUE(ParseCommandLine(c.Line, &command, &error)) << c.Line << ": " << error;
    EXPECT_EQ(command.Program, c.Program) << c.Line;
    EXPECT_EQ(command.Arguments, c.Arguments) << c.Line;
    EXPECT_EQ(command.InputFile, c.Input) << c.Line;
    EXPECT_EQ(command.OutputFile, c.Output) << c.Line;
    EXPECT_EQ(command.AppendOutput, c.Append) << c.Line;
}

// A redirection may stand before the program or be glued to it, and the word after it is the file,
// not an argument; of two outputs the last wins. Quotes keep spaces, > and | as text. A slash ends
// the program name, so prog/x gives prog and /x. A blank line parses, with an empty program.
const LineCase LineCases[] = {
    {"temp -d -o > temp.log", "temp", {"-d", "-o"}, "", "temp.log", false},
    {"cdletter D >NUL", "cdletter", {"D"}, "", "NUL", false},
    {"  prog\targ  ", "prog", {"arg"}, "", "", false},
    {"prog>>log.txt tail", "prog", {"tail"}, "", "log.txt", true},
    {"prog <in.txt >out.txt", "prog", {}, "in.txt", "out.txt", false},
    {">out.txt prog", "prog", {}, "", "out.txt", false},
    {"prog > first > second", "prog", {}, "", "second", false},
    {"prog \"two words\" x", "prog", {"two words", "x"}, "", "", false},
    {"prog \"a > b | c\"", "prog", {"a > b | c"}, "", "", false},
    {"prog/x", "prog", {"/x"}, "", "", false},
    {"C:\\TOOLS\\PROG.EXE ..\\FILE", "C:\\TOOLS\\PROG.EXE", {"..\\FILE"}, "", "", false},
    {"prog $(touch x); rm -rf y", "prog", {"$(touch", "x);", "rm", "-rf", "y"}, "", "", false},
    {"", "", {}, "", "", false},
    {"   ", "", {}, "", "", false},
};

INSTANTIATE_TEST_SUITE_P(Lines, CommandLineParsing, ::testing::ValuesIn(LineCases));

// In the last line the bar comes where the file name is due. A refusal must also leave a text in
// error.
TEST(CommandLine, RefusesWhatItCannotRun) {
    for (const char* line : {"prog | more", "prog >", "prog < ", "prog >> |x"}) {
        ParsedCommand command;
        std::string error;
        EXPECT_FALSE(ParseCommandLine(line, &command, &error)) << line;
        EXPECT_FALSE(error.empty()) << line;
    }
}

} // namespace
