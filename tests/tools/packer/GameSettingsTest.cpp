// The settings file on a game's medium: what the reader takes, what it refuses and
// where, and that what the packer writes reads back as it was.
#include "base/GameSettings.h"
#include "tools/packer/SettingsWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Strings are compared up to their terminator, not as whole arrays: a shorter value copied over a
// longer one leaves old bytes behind it, which a memcmp would report as a difference. A field
// added to GameSettings must be added here too, or the tests that rely on this will not notice
// when it is lost.
bool SameSettings(const GameSettings& a, const GameSettings& b) {
    bool same = std::strcmp(a.FloppySet, b.FloppySet) == 0 && std::strcmp(a.CdSet, b.CdSet) == 0 &&
                std::strcmp(a.Directory, b.Directory) == 0 &&
                std::strcmp(a.Program, b.Program) == 0 && a.Space == b.Space &&
                a.SvgaSpace == b.SvgaSpace && a.PatchSpace == b.PatchSpace &&
                std::strcmp(a.CdLetter, b.CdLetter) == 0 && a.Rollback == b.Rollback;
    for (int type = 0; type < InstallTypes; ++type)
        same = same && std::strcmp(a.TypeSet[type], b.TypeSet[type]) == 0 &&
               a.TypeSpace[type] == b.TypeSpace[type];
    return same;
}

GameSettings Defaults() {
    GameSettings settings;
    DefaultGameSettings(&settings);
    return settings;
}

// The length is passed along, so a NUL inside the text reaches the reader as a byte like others
// and does not end the text early.
int Read(const std::string& text, GameSettings* settings, uint16_t* line) {
    return ReadGameSettings(text.data(), text.size(), settings, line);
}

// A settings file of ours: the signature line, then `lines`.
std::string Signed(const std::string& lines) {
    return GAME_SETTINGS_SIGNATURE "1\r\n" + lines;
}

TEST(GameSettingsFile, WithTodaysValuesReadsBackAsTheDefaults) {
    const GameSettings defaults = Defaults();
    const std::string written = WriteGameSettings(defaults);
    GameSettings read = Defaults();
    std::strcpy(read.Directory, "ELSE"); // every key is in the file, so this goes
    // A value the reader must overwrite: success has to set the line to 0, not leave it alone.
    uint16_t line = 99;
    // The second Read runs only when the assertion fails, to put the fault into words.
    ASSERT_EQ(Read(written, &read, &line), SettingsOk)
        << SettingsFaultText(Read(written, &read, &line));
    EXPECT_EQ(line, 0);
    EXPECT_TRUE(SameSettings(read, defaults));
    // Reading back cannot show a key misnamed alike in writer and reader, so these lines fix the
    // text itself. The line ends on both sides make sure the whole line matches, not a part of a
    // longer one such as CDSET.
    EXPECT_NE(written.find("\r\nSET=Quarn\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\r\nCDLETTER=cdletter %c >NUL\r\n"), std::string::npos);
    EXPECT_NE(written.find("\r\nROLLBACK=0\r\n"), std::string::npos) << "today's: no rollback";
}

TEST(GameSettingsFile, AnotherGameReadsBackAsWrittenAtTheLimits) {
    GameSettings game = Defaults();
    // Eight characters, the longest set name: the malformed cases below refuse one of nine.
    std::strcpy(game.FloppySet, "STARFALL");
    std::strcpy(game.CdSet, "STAR");
    std::strcpy(game.TypeSet[0], "S1");
    std::strcpy(game.TypeSet[1], "S2");
    std::strcpy(game.TypeSet[2], "S3");
    // The parts add up with their backslashes: 6 + 9 + 13 + 4 + 4 + 4 = 40. The assertion further
    // down holds this to the limit, so a change of SettingsPathLongest shows up there.
    std::strcpy(game.Directory, "GAMES\\STARFALL\\ABCDEFGH.EXT\\A_B\\C.D\\XYZ1"); // 40
    std::strcpy(game.Program, "BIN\\STAR.EXE");
    // Zero and 4294967295 are the two ends of a 32-bit number. One more, 4294967296, is refused in
    // the malformed cases, and so is an empty value, which is not the same as 0.
    game.Space = 0;
    game.SvgaSpace = 4294967295u;
    // Different numbers for the three types, as with their set names, so that a mixed-up index
    // shows.
    game.TypeSpace[0] = 1;
    game.TypeSpace[1] = 2;
    game.TypeSpace[2] = 3;
    game.PatchSpace = 12345;
    // An empty value is allowed for this key, unlike for a number. It has to be written out all
    // the same: were the key left out, the reader would keep the default command.
    game.CdLetter[0] = '\0'; // no tool
    game.Rollback = true;
    ASSERT_EQ(std::strlen(game.Directory), SettingsPathLongest);
    // Starting from the defaults means that a key the writer forgets keeps its default value and
    // fails the comparison.
    GameSettings read = Defaults();
    uint16_t line = 0;
    ASSERT_EQ(Read(WriteGameSettings(game), &read, &line), SettingsOk) << line;
    EXPECT_TRUE(SameSettings(read, game));
}

TEST(GameSettingsFile, KeysLeftOutKeepTodaysValuesAndLineEndsMayBeEither) {
    GameSettings read = Defaults();
    uint16_t line = 0;
    // The text mixes LF and CR LF, holds a comment and an empty line, and ends without a line end,
    // so the last setting must count without one.
    ASSERT_EQ(Read(GAME_SETTINGS_SIGNATURE
                   "1\n; a hand-made file\n\nSET=MYGAME\r\nROLLBACK=1\r\nSPACE=42",
                   &read, &line),
              SettingsOk);
    GameSettings expected = Defaults();
    std::strcpy(expected.FloppySet, "MYGAME");
    expected.Space = 42;
    expected.Rollback = true;
    EXPECT_TRUE(SameSettings(read, expected));
}

struct Malformed {
    // Becomes the gtest case name, so letters and digits without blanks.
    const char* Name;
    // A std::string, not a C string, so that a case can hold a NUL byte.
    std::string Text;
    int Fault;
    // Counted from 1 over the whole file, or 0 when the fault belongs to no line.
    uint16_t Line;
};

void PrintTo(const Malformed& c, std::ostream* out) {
    *out << c.Name;
}

class MalformedSettings : public ::testing::TestWithParam<Malformed> {};

// A fault anywhere leaves every setting as it was, also those of the good lines before it.
TEST_P(MalformedSettings, AreRefusedWholeAtTheirLine) {
    GameSettings read = Defaults();
    uint16_t line = 0;
    std::string text = Signed("SET=GOOD\r\nDIRECTORY=GOOD\\DIR\r\n" + GetParam().Text);
    if (GetParam().Fault == SettingsOtherVersion)
        text.replace(text.find(" 1\r\n"), 2, " 2");
    EXPECT_EQ(Read(text, &read, &line), GetParam().Fault);
    EXPECT_EQ(line, GetParam().Line);
    EXPECT_TRUE(SameSettings(read, Defaults())) << "half applied";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedSettings,
    ::testing::Values(
        Malformed{"UnknownKey", "SPEED=1\r\n", SettingsUnknownKey, 4},
        Malformed{"KeyInLowerCase", "space=1\r\n", SettingsUnknownKey, 4},
        Malformed{"BlankBeforeEquals", "SPACE =1\r\n", SettingsUnknownKey, 4},
        Malformed{"Repeated", "SET=AGAIN\r\n", SettingsRepeated, 4},
        Malformed{"NoEquals", "SPACE\r\n", SettingsNoValue, 4},
        Malformed{"NoKey", "=1\r\n", SettingsNoValue, 4},
        Malformed{"ControlCharacter", "PROGRAM=A\tB.EXE\r\n", SettingsControl, 4},
        Malformed{"LoneCarriageReturn", "SPACE=1\rSVGASPACE=2\r\n", SettingsControl, 4},
        Malformed{"NulByte", std::string("SPACE=1\0", 8), SettingsControl, 4},
        Malformed{"SpaceTooLarge", "SPACE=4294967296\r\n", SettingsBadValue, 4},
        Malformed{"SpaceNotANumber", "SPACE=-1\r\n", SettingsBadValue, 4},
        Malformed{"SpaceEmpty", "TYPE2SPACE=\r\n", SettingsBadValue, 4},
        Malformed{"SetNameTooLong", "CDSET=ABCDEFGHI\r\n", SettingsBadValue, 4},
        Malformed{"SetNameWithExtension", "TYPE1SET=A.B\r\n", SettingsBadValue, 4},
        Malformed{"SetNameADevice", "TYPE3SET=aux\r\n", SettingsBadValue, 4},
        Malformed{"ProgramTooLong", "PROGRAM=" + std::string(41, 'A') + "\r\n", SettingsBadValue,
                  4},
        Malformed{"ProgramNameTooLong", "PROGRAM=ABCDEFGHI.EXE\r\n", SettingsBadValue, 4},
        Malformed{"ProgramWithTwoDots", "CDLETTER=x\r\nPROGRAM=A.B.C\r\n", SettingsBadValue, 5},
        Malformed{"ProgramWithLeadingBackslash", "CDSET=X\r\nSVGASPACE=1\r\nPROGRAM=\\A\r\n",
                  SettingsBadValue, 6},
        Malformed{"CdLetterTwoLetters", "CDLETTER=tool %c %c\r\n", SettingsBadValue, 4},
        Malformed{"CdLetterOtherPlaceholder", "CDLETTER=tool %d\r\n", SettingsBadValue, 4},
        Malformed{"CdLetterTooLong", "CDLETTER=" + std::string(81, 'x') + "\r\n", SettingsBadValue,
                  4},
        Malformed{"CdLetterNotAscii", "CDLETTER=tool \x82\r\n", SettingsBadValue, 4},
        Malformed{"RollbackWord", "ROLLBACK=yes\r\n", SettingsBadValue, 4},
        Malformed{"RollbackTwo", "ROLLBACK=2\r\n", SettingsBadValue, 4},
        Malformed{"RollbackEmpty", "ROLLBACK=\r\n", SettingsBadValue, 4},
        Malformed{"RollbackTwoDigits", "ROLLBACK=10\r\n", SettingsBadValue, 4},
        Malformed{"TooLarge", "; " + std::string(2048, 'x') + "\r\n", SettingsTooLarge, 0},
        // Ours by the signature, but of a version this reader does not know.
        Malformed{"OtherVersion", "", SettingsOtherVersion, 1}),
    [](const ::testing::TestParamInfo<Malformed>& c) { return c.param.Name; });

// GAME.CFG is a common name: bytes without the signature line are another program's, read as
// nothing, whatever they hold or their size; ours begin with it, and its version.
TEST(GameSettingsFile, BytesWithoutTheSignatureLineAreAnotherProgramsFile) {
    // The signature is looked for before anything else. The 5000 control characters would
    // otherwise be a fault of size or content, and a single blank before the signature is enough
    // to make the file foreign.
    for (const std::string& text :
         {std::string(""), std::string("SET=BRACK\r\n"), std::string("[Game]\r\nSound=on\r\n"),
          std::string(";GAME-INSTALLER SETTING 1\r\nSET=BRACK\r\n"), std::string(5000, '\x01'),
          std::string(" " GAME_SETTINGS_SIGNATURE "1\r\nSET=BRACK\r\n")}) {
        GameSettings read = Defaults();
        // Not 0 at the start, so the check below proves that the reader sets it.
        uint16_t line = 7;
        EXPECT_EQ(Read(text, &read, &line), SettingsForeign) << text.substr(0, 30);
        EXPECT_EQ(line, 0);
        EXPECT_TRUE(SameSettings(read, Defaults()));
    }
    // The version must be exactly "1" up to the line end. "10" and "1 " begin with it, so a reader
    // comparing only the first character would take them. With the signature present these count
    // as our file in another version, not as foreign.
    for (const char* version : {"2", "", "1 ", "01x", "10"}) {
        GameSettings read = Defaults();
        uint16_t line = 0;
        EXPECT_EQ(Read(GAME_SETTINGS_SIGNATURE + std::string(version) + "\r\nSET=BRACK\r\n", &read,
                       &line),
                  SettingsOtherVersion)
            << version;
        EXPECT_EQ(line, 1);
    }
    const std::string written = WriteGameSettings(Defaults());
    // The 3 added to the length covers the "1", CR and LF, so the whole first line is compared.
    EXPECT_EQ(written.compare(0, std::strlen(GAME_SETTINGS_SIGNATURE) + 3,
                              GAME_SETTINGS_SIGNATURE "1\r\n"),
              0)
        << written;
}

TEST(GameSettingsFile, DirectoryFollowsThePathEditorsRules) {
    struct Case {
        const char* Text;
        bool Taken;
    };
    // The refused paths include an empty one, an empty part between or after backslashes, a dot
    // with nothing before or after it, an extension of four letters, and a blank or hyphen in a
    // name.
    for (const Case& c :
         {Case{"QUARN\\TQ", true}, Case{"a_1\\B.TXT", true}, Case{"ABCDEFGH.XYZ", true},
          Case{"", false}, Case{"A\\", false}, Case{"A\\\\B", false}, Case{"A-B", false},
          Case{"A.", false}, Case{".A", false}, Case{"A.XYZW", false}, Case{"A B", false}}) {
        EXPECT_EQ(IsSettingsDirectory(c.Text, std::strlen(c.Text)), c.Taken) << c.Text;
    }
    // The length goes without the terminator: "GAME-1.EXE" is 10 characters. The same hyphen is
    // refused in the directory below, so the two checks cannot be swapped for one another.
    EXPECT_TRUE(IsSettingsProgram("GAME-1.EXE", 10)) << "DOS allows more in a file's name";
    EXPECT_FALSE(IsSettingsDirectory("GAME-1", 6));
}

} // namespace
