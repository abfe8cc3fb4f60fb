// The key feeder's scripts as a person writes them: the words the resident part carries out, and
// the line and reason of a faulty one.
#include "tools/keyfeeder/KeyScript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ScriptCase {
    const char* Name;
    const char* Text;
    // A key is one word as the BIOS gives it, scan code in the high byte and character in the low
    // one: Enter is 0x1C0D, and Up, which has no character, 0x4800. The words 0xFFFC to 0xFFFF
    // stand for timeout, wait, disk and screen.
    std::vector<uint16_t> Words;
    std::string Texts; // the waited texts, each ended by '\0'
};

// Googletest finds this by argument type and shows the case's name instead of the bytes of the
// struct.
void PrintTo(const ScriptCase& c, std::ostream* out) {
    *out << c.Name;
}

class KeyScriptReads : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(KeyScriptReads, IntoTheFeedersWords) {
    const ScriptCase& c = GetParam();
    // Static, so it still holds the previous case's script; the parser has to set both counts
    // anew.
    static KeyScript script;
    uint16_t line = 0;
    const std::string text = c.Text;
    // Stops the case here, with the faulty line shown, since the words of a refused script mean
    // nothing.
    ASSERT_EQ(ParseKeyScript(text.data(), text.size(), &script, &line), KeyScriptOk) << line;
    EXPECT_EQ(std::vector<uint16_t>(script.Words, script.Words + script.WordCount), c.Words);
    // Compared by length, because the texts contain zero bytes that would end a C string early.
    EXPECT_EQ(std::string(script.Texts, script.TextsLength), c.Texts);
}

// A wait is followed by its line and the offset of its text: "b;" starts at 2, after "a" and its
// zero, and the quoted semicolon starts no comment. Timeouts become ticks at 18.2 a second, so 20
// gives 364 and 1 gives 18. Disk packs two capital letters into a word, A and E as 0x4145.
INSTANTIATE_TEST_SUITE_P(
    Scripts, KeyScriptReads,
    ::testing::Values(
        ScriptCase{"NamesInAnyCase",
                   "enter ESC Space\r\nUp  pgdn F10",
                   {0x1C0D, 0x011B, 0x3920, 0x4800, 0x5100, 0x4400},
                   ""},
        // Characters keep the scan code of their key; a quote and a backslash are escaped.
        ScriptCase{"QuotedText", "\"yA1\\\"\\\\\"", {0x1579, 0x1E41, 0x0231, 0x2822, 0x2B5C}, ""},
        ScriptCase{
            "CommentsAndEmptyLines", "; a comment\n\n  screen ; copy\nEsc", {0xFFFF, 0x011B}, ""},
        ScriptCase{"WaitCarriesItsLineAndText",
                   "Space\n\nwait \"Insert disk 2\" Space",
                   {0x3920, 0xFFFD, 3, 0, 0x3920},
                   std::string("Insert disk 2\0", 14)},
        ScriptCase{"TimeoutInTicks",
                   "timeout 20 wait \"a\" timeout 1 wait \"b;\"",
                   {0xFFFC, 364, 0xFFFD, 1, 0, 0xFFFC, 18, 0xFFFD, 1, 2},
                   std::string("a\0b;\0", 5)},
        ScriptCase{"DiskWithOrWithoutColons",
                   "disk A: E:\ndisk b c",
                   {0xFFFE, 0x4145, 0xFFFE, 0x4243},
                   ""}),
    [](const auto& p) { return std::string(p.param.Name); });

struct FaultCase {
    const char* Name;
    const char* Text;
    KeyScriptError Error;
    // Counted from 1, blank lines included.
    uint16_t Line;
};

void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.Name;
}

class KeyScriptRefuses : public ::testing::TestWithParam<FaultCase> {};

TEST_P(KeyScriptRefuses, NamingTheLine) {
    const FaultCase& c = GetParam();
    static KeyScript script;
    // No case expects 0, so a parser that leaves the line unset fails.
    uint16_t line = 0;
    const std::string text = c.Text;
    EXPECT_EQ(ParseKeyScript(text.data(), text.size(), &script, &line), c.Error);
    EXPECT_EQ(line, c.Line);
    EXPECT_STRNE(KeyScriptErrorText(c.Error), "");
}

// An unclosed text is blamed on the line it opens on, not the next. A timeout of 99999 seconds
// would be about 1.8 million ticks, more than a 16-bit word holds.
INSTANTIATE_TEST_SUITE_P(
    Faults, KeyScriptRefuses,
    ::testing::Values(FaultCase{"UnknownName", "Enter\nReturn", KeyScriptUnknownWord, 2},
                      FaultCase{"UnclosedText", "\"abc\nEnter", KeyScriptBadText, 1},
                      FaultCase{"EmptyText", "Space \"\"", KeyScriptBadText, 1},
                      FaultCase{"WaitWithoutText", "\n\nwait Enter", KeyScriptBadText, 3},
                      FaultCase{"DiskWithOneDrive", "disk A:", KeyScriptBadDrive, 1},
                      FaultCase{"DiskWithANumber", "disk A: 1", KeyScriptBadDrive, 1},
                      FaultCase{"TimeoutOfNothing", "timeout 0", KeyScriptBadNumber, 1},
                      FaultCase{"TimeoutTooLong", "timeout 99999", KeyScriptBadNumber, 1},
                      FaultCase{"TimeoutNotANumber", "timeout ten", KeyScriptBadNumber, 1}),
    [](const auto& p) { return std::string(p.param.Name); });

TEST(KeyScript, RefusesMoreWordsThanTheFeederHolds) {
    static KeyScript script;
    std::string text;
    // Each Space takes one word and the loop includes the limit itself, so the script is exactly
    // one word too long.
    for (int i = 0; i <= KeyScriptWordsMax; ++i)
        text += "Space ";
    uint16_t line = 0;
    EXPECT_EQ(ParseKeyScript(text.data(), text.size(), &script, &line), KeyScriptTooLong);
}

} // namespace
