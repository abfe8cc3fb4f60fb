#include "base/Format.h"
#include "tests/tools/mkcatalogue/CompiledFile.h"
#include "tools/mkcatalogue/CatalogueSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The compiler puts this name in front of its errors, so the expected texts below start with it.
const char* const SourceName = "test.txt";

// A source that compiles: one line "<id> Text <id>" per required message, the first on line 1.
std::vector<std::string> ValidLines() {
    std::vector<std::string> lines;
    for (int id : RequiredMessages())
        lines.push_back(std::to_string(id) + " Text " + std::to_string(id));
    return lines;
}

// Answers the line number counted from 1, as the compiler's errors do, or 0 when no line has the
// id. The blank in the prefix keeps 7 from matching the line of 70 or 77.
int LineOf(const std::vector<std::string>& lines, int id) {
    const std::string prefix = std::to_string(id) + " ";
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].compare(0, prefix.size(), prefix) == 0)
            return static_cast<int>(i) + 1;
    return 0;
}

// Each line gets its newline, the last one too, so element i of the vector is line i + 1 of the
// source.
std::string Join(const std::vector<std::string>& lines) {
    std::string source;
    for (const std::string& line : lines)
        source += line + "\n";
    return source;
}

// A valid source with the line of `id` replaced by `line` (removed when `line` is empty), or
// with `line` added at the end when `id` is 0.
std::string SourceWith(int id, const std::string& line) {
    std::vector<std::string> lines = ValidLines();
    if (id == 0) {
        // Added last, the line leaves the numbers of all others alone and stands on line LastLine
        // itself.
        lines.push_back(line);
    } else {
        // The id must be one of the required messages: for any other LineOf gives 0 and the index
        // would be -1.
        const int at = LineOf(lines, id) - 1;
        if (line.empty())
            lines.erase(lines.begin() + at);
        else
            lines[at] = line;
    }
    return Join(lines);
}

// Shown when a check on the number of errors fails, so that the log tells which errors came
// instead.
std::string AllErrors(const CatalogueBuild& build) {
    std::string all;
    for (const std::string& error : build.Errors)
        all += "\n  " + error;
    return all;
}

TEST(CompileCatalogue, AValidSourceGivesEveryRequiredText) {
    const CatalogueBuild build = CompileCatalogue(Join(ValidLines()), SourceName);
    ASSERT_TRUE(build.Errors.empty()) << AllErrors(build);
    EXPECT_EQ(build.Texts, static_cast<int>(RequiredMessages().size()));
}

// One fault in an otherwise valid source. Expected is only a part of the error's text, and Name
// becomes part of the test's name, so it must be unique and hold letters, digits or underscores
// only.
struct BrokenCase {
    const char* Name;
    int Id;           // the line replaced (0: the line is added at the end)
    std::string Line; // the new line; empty removes the line of Id
    int ErrorLine;    // the line the refusal must name; 0: the line of Id, -1: none
    std::string Expected;
};

// GoogleTest finds this function by the type of its argument and prints the name of the case
// instead of its raw bytes.
void PrintTo(const BrokenCase& c, std::ostream* out) {
    *out << c.Name;
}

class BrokenSources : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenSources, AreRefusedWithTheLineThatIsWrong) {
    const BrokenCase& c = GetParam();
    const CatalogueBuild build = CompileCatalogue(SourceWith(c.Id, c.Line), SourceName);
    EXPECT_TRUE(build.File.empty());
    // Exactly one error: a line that breaks a rule must not also make its message count as
    // missing. A new case may therefore hold one fault only.
    ASSERT_EQ(build.Errors.size(), 1u) << AllErrors(build);
    const std::vector<std::string> lines = ValidLines();
    const int line = c.ErrorLine == 0 ? LineOf(lines, c.Id) : c.ErrorLine;
    const std::string where =
        std::string(SourceName) + (line > 0 ? ":" + std::to_string(line) + ": " : ": ");
    EXPECT_EQ(build.Errors[0].compare(0, where.size(), where), 0)
        << build.Errors[0] << "\nshould start with " << where;
    EXPECT_NE(build.Errors[0].find(c.Expected), std::string::npos)
        << build.Errors[0] << "\nshould say " << c.Expected;
}

const int LastLine = static_cast<int>(ValidLines().size()) + 1; // a line added at the end

INSTANTIATE_TEST_SUITE_P(
    Lines, BrokenSources,
    ::testing::Values(
        BrokenCase{"MissingMessage", 36, "", -1, "message 36 is missing"},
        BrokenCase{"RepeatedMessage", 0, "7 Again", LastLine,
                   "message 7 is given twice (first on line " +
                       std::to_string(LineOf(ValidLines(), 7)) + ")"},
        BrokenCase{"NoNumber", 0, "Install from drive:", LastLine, "must start with a message"},
        BrokenCase{"NumberRunIntoText", 0, "12abc", LastLine, "must start with a message"},
        BrokenCase{"IndentedLine", 0, " 12 Text", LastLine, "must start with a message"},
        BrokenCase{"NumberOutOfRange", 0, "1001 Text", LastLine, "out of range"},
        BrokenCase{"TwoHundredCharacters", 9, "9 " + std::string(200, 'x'), 0,
                   "message 9 has 200 characters; at most 199 fit"},
        // Characters are counted in the code page, where each of these is one byte.
        BrokenCase{"TwoHundredAccentedCharacters", 9,
                   "9 " +
                       [] {
                           std::string s;
                           for (int i = 0; i < 200; ++i)
                               s += "\xC3\xA9"; // é
                           return s;
                       }(),
                   0, "has 200 characters"},
        // A plain text is shown as it stands: the player would read a placeholder, or %%, as
        // it is written.
        BrokenCase{"DoublePercentInAPlainText", 9, "9 50%% done", 0,
                   "message 9 is shown as it stands, not formatted, so the player would see "
                   "\"%%\" as written: write one % for a %"},
        BrokenCase{"PlaceholderInAPlainText", 44, "44 Copies %d disks.", 0,
                   "the player would see \"%d\" as written"},
        BrokenCase{"UnknownConversionInAFormat", 17, "17 The game needs %x bytes.", 0,
                   "\"%x\" is not a placeholder the installer knows"},
        BrokenCase{"PercentAtTheEndOfAFormat", 32, "32 Drive %c: 100%", 0,
                   "is not a placeholder the installer knows"},
        BrokenCase{"TooManyPlaceholders", 32, "32 Drive %c: or %c:?", 0,
                   "formatted with character (%c); its placeholders are character (%c), "
                   "character (%c)"},
        BrokenCase{"IntegerWhereTheFormatGetsALong", 17, "17 Needs %d bytes.", 0,
                   "formatted with long (%ld); its placeholders are integer (%d)"},
        BrokenCase{"ArgumentsInTheWrongOrder", 52, "52 Put into %c: disk %d.", 0,
                   "formatted with integer (%d), character (%c)"},
        BrokenCase{"TextPlaceholder", 52, "52 Insert disk %s.", 0, "its placeholders are text"},
        BrokenCase{"PrecisionOfANumber", 52, "52 Disk %.2d in %c:", 0,
                   "\"%.2d\" is not a placeholder the installer knows"},
        BrokenCase{"SignOfACharacter", 32, "32 Drive %+c:", 0,
                   "\"%+c\" is not a placeholder the installer knows"},
        BrokenCase{"WiderThanARow", 17, "17 Needs %81lu bytes.", 0,
                   "\"%81lu\" is wider than a screen row"},
        // The floppy edition writes 53 as it stands: a placeholder would show as typed.
        // Each text fits where the installer shows it, as the message list records it.
        BrokenCase{"WiderThanTheWelcomeBox", 44, "44 " + std::string(73, 'w'), 0,
                   "message 44 has 73 characters where it is shown, a line inside the 74-column "
                   "box (title banner, welcome, install type), which has room for 72"},
        BrokenCase{"WiderThanTheOptionsFrame", 41, "41 " + std::string(49, 't'), 0,
                   "the title inside the 50-column options frame, which has room for 48"},
        BrokenCase{"LabelRunningUnderTheDriveLetter", 4, "4 " + std::string(25, 'l'), 0,
                   "has 25 characters where it is shown, a label at column 20, before the drive "
                   "letter at column 44, which has room for 24"},
        BrokenCase{"LongerThanARow", 9, "9 " + std::string(81, 'r'), 0,
                   "message 9 has 81 characters where it is shown, a row of the screen, which "
                   "has room for 80"},
        // The disk number is shown with up to three digits, where its placeholder takes two.
        BrokenCase{"PromptWiderWithTheLargestDiskNumber", 52, "52 " + std::string(78, 'p') + "%d",
                   0,
                   "message 52 takes 81 characters with its widest arguments (127, Z) where it "
                   "is shown, a row of the screen, which has room for 80"},
        // A byte count is never negative, %ld shows it as %lu does: ten digits at the widest.
        BrokenCase{"SignedBytesAtTheirWidest", 17, "17 " + std::string(71, 'b') + "%ld", 0,
                   "message 17 takes 81 characters"},
        BrokenCase{"LineOfTheStandardOutputTooLong", 67, "67 Faulty.\\r\\n" + std::string(80, 'o'),
                   0,
                   "message 67 has a line of 80 characters with its widest arguments (GAME.CFG, "
                   "2048) where it is shown, a line of the standard output, which has room for "
                   "79"},
        BrokenCase{"LineEndOnTheScreen", 43, "43 Welcome\\nto Quarn", 0,
                   "message 43 holds a line end or another control character, which the screen "
                   "shows as a glyph"},
        BrokenCase{"PlaceholderInTheErrorBoxLine", 53, "53 Error %d.", 0,
                   "message 53 is also written unformatted, so it may hold no %"},
        BrokenCase{"PercentInTheErrorBoxLine", 53, "53 Failed 100%% of the time.", 0,
                   "may hold no %"},
        BrokenCase{"LetterOutsideTheCodePage", 42, "42 \xC3\x80 propos", 0,
                   "character U+00C0 has no place in code page 437"},
        BrokenCase{"LigatureOutsideTheCodePage", 43, "43 \xC5\x93uvre", 0,
                   "character U+0153 has no place"},
        BrokenCase{"SymbolOutsideTheCodePage", 44, "44 Quarn\xE2\x84\xA2", 0, "U+2122"},
        BrokenCase{"StrayContinuationByte", 45, "45 caf\xA9", 0, "not valid UTF-8"},
        BrokenCase{"CutSequence", 45, "45 caf\xC3", 0, "not valid UTF-8"},
        BrokenCase{"BadContinuationByte", 45, "45 caf\xC3(", 0, "not valid UTF-8"},
        // Overlong forms could hide a control character or a % from every other check.
        BrokenCase{"OverlongPercent", 17, "17 Needs \xC0\xA5lu bytes.", 0, "not valid UTF-8"},
        BrokenCase{"OverlongThreeBytes", 45, "45 caf\xE0\x83\xA9", 0, "not valid UTF-8"},
        BrokenCase{"Surrogate", 45, "45 caf\xED\xA0\x80", 0, "not valid UTF-8"},
        BrokenCase{"BeyondUnicode", 45, "45 caf\xF5\x80\x80\x80", 0, "not valid UTF-8"},
        BrokenCase{"Latin1InsteadOfUtf8", 45, "45 Caf\xE9 au lait", 0, "not valid UTF-8"},
        BrokenCase{"UnknownEscape", 46, "46 Done\\q", 0, "unknown escape \\q"},
        BrokenCase{"UnknownEscapeOfALetter", 46, "46 Done\\\xC3\xA9", 0,
                   "unknown escape \\\xC3\xA9"},
        BrokenCase{"LoneBackslashAtTheEnd", 34, "34 Type C:\\", 0, "ends with a lone \\"},
        BrokenCase{"RawControlCharacter", 47, "47 Failed\x07", 0,
                   "control characters must be written as escapes"},
        BrokenCase{"RawDelete", 47, "47 Failed\x7F", 0, "control characters"}),
    [](const ::testing::TestParamInfo<BrokenCase>& c) { return c.param.Name; });

// A repeat is named even when the first line of the number was refused for another reason.
TEST(CompileCatalogue, NamesARepeatWhoseFirstLineWasRefused) {
    std::vector<std::string> lines = ValidLines();
    // The sign U+2122 has no place in the code page, so this line is refused while its number
    // still counts as seen.
    lines[LineOf(lines, 9) - 1] = "9 \xE2\x84\xA2";
    lines.push_back("9 Fine");
    const CatalogueBuild build = CompileCatalogue(Join(lines), SourceName);
    ASSERT_EQ(build.Errors.size(), 2u) << AllErrors(build);
    EXPECT_NE(build.Errors[0].find("U+2122"), std::string::npos) << build.Errors[0];
    // The repeat was added last, so its line is lines.size(). The first line was replaced in
    // place, which is why its number can be taken from a fresh ValidLines.
    EXPECT_EQ(build.Errors[1], "test.txt:" + std::to_string(lines.size()) +
                                   ": message 9 is given twice (first on line " +
                                   std::to_string(LineOf(ValidLines(), 9)) + ")");
}

TEST(CompileCatalogue, ReportsEveryFaultOfASourceAtOnce) {
    std::vector<std::string> lines = ValidLines();
    // Three independent faults: a message that is missing, an escape that is unknown and a line
    // without a number. The line of 4 is looked up only after this removal, which may have moved
    // it up by one.
    lines.erase(lines.begin() + LineOf(lines, 70) - 1);
    lines[LineOf(lines, 4) - 1] = "4 Bad\\x";
    lines.push_back("garbage");
    const CatalogueBuild build = CompileCatalogue(Join(lines), SourceName);
    // Three and not four: message 4 is refused for its escape but is not reported as missing as
    // well.
    ASSERT_EQ(build.Errors.size(), 3u) << AllErrors(build);
    EXPECT_TRUE(build.File.empty());
}

struct AcceptedCase {
    const char* Name;
    int Id;
    std::string Line;
    std::string Expected; // the text in the code page
    RoomCheck Rooms = RoomsChecked;
};

void PrintTo(const AcceptedCase& c, std::ostream* out) {
    *out << c.Name;
}

class AcceptedTexts : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedTexts, CompileToTheirCodePageText) {
    const AcceptedCase& c = GetParam();
    const CatalogueBuild build = CompileCatalogue(SourceWith(c.Id, c.Line), SourceName, c.Rooms);
    ASSERT_TRUE(build.Errors.empty()) << AllErrors(build);
    EXPECT_EQ(TextOf(build.File, c.Id), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, AcceptedTexts,
    ::testing::Values(
        // The buffer's limit, where the room is not checked yet (the packer's first pass).
        AcceptedCase{"OneHundredNinetyNineCharacters", 9, "9 " + std::string(199, 'x'),
                     std::string(199, 'x'), RoomsIgnored},
        AcceptedCase{"OneHundredNinetyNineAccentedCharacters", 9,
                     "9 " +
                         [] {
                             std::string s;
                             for (int i = 0; i < 199; ++i)
                                 s += "\xC3\xA9";
                             return s;
                         }(),
                     std::string(199, '\x82'), RoomsIgnored},
        // A text may fill its room: the inside of the welcome box, a whole row, a line of the
        // standard output, a format with its widest arguments.
        AcceptedCase{"AsWideAsTheWelcomeBox", 44, "44 " + std::string(72, 'w'),
                     std::string(72, 'w')},
        AcceptedCase{"AsWideAsARow", 9, "9 " + std::string(80, 'r'), std::string(80, 'r')},
        AcceptedCase{"LinesAsWideAsTheStandardOutput", 67,
                     "67 " + std::string(79, 'o') + "\\r\\n" + std::string(79, 'p'),
                     std::string(79, 'o') + "\r\n" + std::string(79, 'p')},
        AcceptedCase{"UnsignedBytesAtTheirWidest", 17, "17 " + std::string(70, 'b') + "%lu",
                     std::string(70, 'b') + "%lu"},
        AcceptedCase{"AccentedLetters", 43,
                     "43 \xC3\xA9\xC3\xA8\xC3\xAA\xC3\xA0\xC3\xA7\xC3\xB4\xC3\xBC\xC3\xA4"
                     "\xC3\xB6\xC3\x9F\xC3\xB1\xC3\xA1\xC3\xAD\xC3\xB3\xC3\xBA\xC3\x89\xC3\x84",
                     "\x82\x8A\x88\x85\x87\x93\x81\x84\x94\xE1\xA4\xA0\xA1\xA2\xA3\x90\x8E"},
        AcceptedCase{"SpanishMarks", 36, "36 \xC2\xBFInstalar? \xC2\xA1Ya!",
                     "\xA8Instalar? \xADYa!"},
        AcceptedCase{"Escapes", 1, "1 No memory.\\r\\n\\t\\\\", "No memory.\r\n\t\\"},
        // A % that starts no placeholder is shown as the player reads it.
        AcceptedCase{"PercentInAPlainText", 9, "9 100% done, 5 % more", "100% done, 5 % more"},
        AcceptedCase{"FormatLeavingOutATrailingArgument", 52, "52 Insert disk %d.",
                     "Insert disk %d."},
        AcceptedCase{"FormatWithEscapedPercent", 17, "17 %lu bytes (100%%)", "%lu bytes (100%%)"},
        AcceptedCase{"PaddedPlaceholders", 52, "52 Disk %03d in %2c:", "Disk %03d in %2c:"},
        AcceptedCase{"FlagsThatFitTheirArguments", 52,
                     "52 Disk %-2i in %-3c:", "Disk %-2i in %-3c:"},
        AcceptedCase{"TrailingBlanksAndCarriageReturn", 48, "48 Press a key.  \t\r",
                     "Press a key."},
        AcceptedCase{"TabAsSeparator", 5, "5\tTo drive:", "To drive:"},
        AcceptedCase{"EmptyText", 9, "9", ""}),
    [](const ::testing::TestParamInfo<AcceptedCase>& c) { return c.param.Name; });

TEST(CompileCatalogue, SkipsCommentsBlankLinesAndAByteOrderMark) {
    // The byte order mark stands right before a '#', so the first line is a comment only if the
    // mark is taken off first. The line "# 4 not a text" would clash with the real message 4 if
    // comments were read as messages.
    const std::string source =
        "\xEF\xBB\xBF# a comment\n\n   \n# 4 not a text\n" + Join(ValidLines());
    const CatalogueBuild build = CompileCatalogue(source, SourceName);
    ASSERT_TRUE(build.Errors.empty()) << AllErrors(build);
    EXPECT_EQ(TextOf(build.File, 4), "Text 4");
}

TEST(CompileCatalogue, CountsLinesOfCrLfSourcesAndComments) {
    // Two lines stand ahead of the messages, a comment and an empty one. Both must be counted, and
    // a CR LF pair must count as one line end.
    std::string source = "# heading\r\n\r\n";
    for (const std::string& line : ValidLines())
        source += line + "\r\n";
    source += "5 Twice\r\n";
    const CatalogueBuild build = CompileCatalogue(source, SourceName);
    ASSERT_EQ(build.Errors.size(), 1u) << AllErrors(build);
    // With the two lines in front, a message on line n of ValidLines is on line n + 2 here. The
    // repeat follows the last message, which makes it line size + 3.
    EXPECT_EQ(build.Errors[0], "test.txt:" + std::to_string(ValidLines().size() + 3) +
                                   ": message 5 is given twice (first on line " +
                                   std::to_string(LineOf(ValidLines(), 5) + 2) + ")");
}

// The layout the installer reads: 16-bit offsets from the start of the file, one per id from
// 0 on, then the zero-terminated texts; an id without a text names an empty one.
TEST(CompiledCatalogue, HoldsAnOffsetTableFollowedByTheTexts) {
    const std::vector<std::string> lines = ValidLines();
    const CatalogueBuild build = CompileCatalogue(Join(lines), SourceName);
    ASSERT_TRUE(build.Errors.empty()) << AllErrors(build);
    const std::vector<uint8_t>& file = build.File;
    EXPECT_EQ(build.Texts, static_cast<int>(lines.size()));

    const int entries = RequiredMessages().back() + 1;
    ASSERT_EQ(TableEntries(file), entries);
    const size_t tableEnd = 2 * static_cast<size_t>(entries);
    for (int id = 0; id < entries; ++id) {
        const size_t at = EntryOf(file, id);
        ASSERT_GE(at, tableEnd) << "id " << id << " points into the table";
        ASSERT_LT(at, file.size()) << "id " << id << " points past the file";
    }
    for (int id : RequiredMessages())
        EXPECT_EQ(TextOf(file, id), "Text " + std::to_string(id));
    for (int id : {0, 2, 11, 14, 15, 19, 27, 31, 33, 39, 40, 49, 50})
        EXPECT_EQ(TextOf(file, id), "") << "id " << id;

    // Every text ends with its zero byte, and nothing lies between or after the texts.
    size_t bytes = tableEnd + 1; // the one empty text the unused ids share
    for (int id = 0; id < entries; ++id)
        if (EntryOf(file, id) != EntryOf(file, 0))
            bytes += TextOf(file, id).size() + 1;
    EXPECT_EQ(file.size(), bytes);
    EXPECT_EQ(file.back(), 0);
}

TEST(CompiledCatalogue, ReachesTheHighestMessageEvenWhenTheSourceEndsEarlier) {
    const CatalogueBuild build = CompileCatalogue(Join(ValidLines()), SourceName);
    ASSERT_TRUE(build.Errors.empty()) << AllErrors(build);
    const int highest = RequiredMessages().back();
    EXPECT_EQ(TableEntries(build.File), highest + 1);
    EXPECT_EQ(TextOf(build.File, highest), "Text " + std::to_string(highest));
}

// A text for a number the installer has no message of would never be shown: a mistyped number,
// whose message then keeps its old text. It is refused with its line, whatever its text.
TEST(CompiledCatalogue, RefusesATextForAMessageTheInstallerDoesNotHave) {
    for (const char* line : {"999 Welcome to the game.", "2 Between two messages", "90 Later"}) {
        std::vector<std::string> lines = ValidLines();
        lines.push_back(line);
        const CatalogueBuild build = CompileCatalogue(Join(lines), SourceName);
        ASSERT_EQ(build.Errors.size(), 1u) << AllErrors(build);
        EXPECT_NE(build.Errors[0].find(std::string(SourceName) + ":" +
                                       std::to_string(lines.size()) + ": message "),
                  std::string::npos)
            << build.Errors[0];
        EXPECT_NE(build.Errors[0].find("is not one the installer shows"), std::string::npos)
            << build.Errors[0];
        EXPECT_TRUE(build.File.empty());
    }
}

// The compiler refuses a format exactly when the installer's formatter, given the arguments
// the installer passes, would write one of its placeholders as it stands.
TEST(CompileCatalogue, AcceptsAPlaceholderExactlyWhenTheFormatterWritesItsArgument) {
    struct Format {
        int Id;
        std::string Before; // placeholders that fit the arguments ahead of the one tried
        std::vector<FormatArg> Args;
    };
    const Format formats[] = {
        {17, "", {LongArg(uint32_t{22600000})}},
        {32, "", {CharArg('C')}},
        {52, "", {IntArg(2), CharArg('A')}},
        {52, "%d ", {IntArg(2), CharArg('A')}},
    };
    std::vector<std::string> placeholders;
    for (const char* flags : {"", "-", "+", " ", "0", "#", "-0"})
        for (const char* width : {"", "3", "80", "81", "*"})
            for (const char* precision : {"", ".2", ".*"})
                for (const char* length : {"", "l", "h"})
                    for (const char* conversion : {"d", "i", "u", "c", "s", "x", "n", "!", ""})
                        placeholders.push_back(std::string("%") + flags + width + precision +
                                               length + conversion);
    int accepted = 0;
    for (const Format& format : formats)
        for (const std::string& placeholder : placeholders) {
            const std::string text = format.Before + placeholder + "|";
            char line[200];
            FormatMessage(line, sizeof line, text.c_str(), format.Args.data(),
                          static_cast<int>(format.Args.size()));
            const bool formatted = std::string(line).find('%') == std::string::npos;
            // The placeholders alone: a wide field may also leave the text's room.
            const CatalogueBuild build =
                CompileCatalogue(SourceWith(format.Id, std::to_string(format.Id) + " " + text),
                                 SourceName, RoomsIgnored);
            ASSERT_EQ(build.Errors.empty(), formatted)
                << "message " << format.Id << " \"" << text << "\" formats as \"" << line << "\""
                << AllErrors(build);
            accepted += formatted ? 1 : 0;
        }
    EXPECT_GT(accepted, 50) << "the table tries placeholders that fit, too";
}

} // namespace
