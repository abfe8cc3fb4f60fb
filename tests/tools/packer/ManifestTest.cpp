// Packing a game of its own from its manifest: the settings and catalogues that go onto its
// media, the command line over the manifest, and the faults a manifest can hold, each named
// at its line.
#include "base/GameSettings.h"
#include "tests/tools/ToolTest.h"
#include "tools/packer/GameTexts.h"
#include "tools/packer/RequiredSpace.h"
#include "tools/packer/SetReader.h"
#include "tools/packer/VolumeSet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The game the cases pack: its program, a level of noise that does not compress, a folder.
const std::string GameHeader = R"([game]
name = "Starfall"
directory = "STARFALL\\GAME"
set = "STAR"
program = "STARFALL.EXE"
stamp = "Starfall 1.0"
cd-letter = false
)";

const std::string GameMembers = R"(
[[member]]
folder = "program"
[[member]]
folder = "data"
)";

const std::string GameMedia = R"(
[media]
floppies = "out/floppy"
cd = "out/cd"
stub = "stub"
programs = "programs"
)";

// The text of message `id` in a compiled catalogue.
std::string Message(const std::string& catalogue, int id) {
    // A catalogue starts with a table of two-byte offsets, low byte first, and entry `id` lies at
    // byte 2 * id. Bytes 34 12 (hex) give the offset 0x1234. The casts to uint8_t keep a byte of
    // 0x80 or more from being extended with its sign and spoiling the sum. A table too short for
    // `id` makes at() throw, which fails the test.
    const size_t at = static_cast<uint8_t>(catalogue.at(2 * id)) |
                      static_cast<size_t>(static_cast<uint8_t>(catalogue.at(2 * id + 1))) << 8;
    // The text runs to its NUL, which is left out. An offset beyond the end of the catalogue makes
    // substr throw instead of giving an empty text.
    return catalogue.substr(at, catalogue.find('\0', at) - at);
}

// Runs the real packer on a manifest in a temporary folder: SetUp lays out the programs, the
// catalogues and the game's files, Pack writes the manifest and starts the packer, and Settings
// and At read back what it made. The members are public because ExpectRefusedBeforePacking, a
// plain function, uses them through a pointer. File sizes here feed the figures the cases expect,
// so changing one changes the clusters, the number of floppies and the megabytes.
class ManifestRun : public ::testing::Test {
  public:
    void SetUp() override {
        // Both installers are a run of one letter, so a stamp found in a packed installer can only
        // have been put there by the packer.
        WriteHostFile(At("programs/install"), std::string(1500, 'i'));
        WriteHostFile(At("programs/cdinstall"), std::string(2500, 'c'));
        // These eight bytes are no catalogue: Message would throw on them, since the entry of
        // message 43 lies at byte 86. The cases that read INSTENG.DIP from a medium therefore also
        // prove that it was compiled from the texts and not copied from here.
        WriteHostFile(At("programs/INSTENG.DIP"), "compiled");
        // The media get a catalogue for each of these two languages, which is why the listings
        // hold INSTENG.DIP and INSTFRE.DIP and why the patch cases ask for lines in ENG and FRE. A
        // [text.*] table of another language is refused.
        for (const char* language : {"eng", "fre"})
            WriteHostFile(
                At("programs/catalogue/" + std::string(language) + ".txt"),
                ReadHostFile(TEST_DIST_DIR "/catalogue/" + std::string(language) + ".txt"));
        WriteHostFile(At("stub"), std::string(2000, 's'));
        // In clusters of 32768 bytes this file takes one.
        WriteHostFile(At("program/STARFALL.EXE"), std::string(1000, 'x'));
        // 40000 bytes take two clusters. As noise they do not shrink when packed, so the set keeps
        // a size that the floppy cases can rely on.
        WriteHostFile(At("data/LEVEL.MAP"), Noise(40000, 99));
        // The folder MAPS counts for a cluster of its own beside its file's, which brings the
        // installed game to 1 + 2 + 1 + 1 = 5 clusters.
        WriteHostFile(At("data/MAPS/README.TXT"), "maps\r\n");
    }
    // The manifest is written anew at each call, so a test can pack several times, but media left
    // by an earlier call stay in the folder. `arguments` is a copy because the packer's path and
    // the manifest's name go in front of the options. The packer runs inside the test's folder and
    // gets the bare name game.toml, and that name opens its messages about the manifest.
    ToolRun Pack(const std::string& manifest, std::vector<std::string> arguments = {}) {
        WriteHostFile(At("game.toml"), manifest);
        arguments.insert(arguments.begin(), {PACKER_PATH, "game.toml"});
        return RunTool(arguments, Work.Path);
    }
    // Reads the settings file of a medium over the defaults. The check is an EXPECT because
    // googletest's ASSERT macros need a function that returns void, so after a failed read the
    // caller still gets a GameSettings and its own checks go on.
    GameSettings Settings(const std::string& medium) {
        GameSettings settings;
        DefaultGameSettings(&settings);
        // The file name is joined to "/" by the preprocessor, which works only while
        // GAME_SETTINGS_FILE_NAME is a macro for a string literal.
        const std::string bytes = ReadHostFile(At(medium + "/" GAME_SETTINGS_FILE_NAME));
        uint16_t line = 0;
        EXPECT_EQ(ReadGameSettings(bytes.data(), bytes.size(), &settings, &line), SettingsOk)
            << medium << " line " << line;
        return settings;
    }
    std::string At(const std::string& name) const { return Work.Path + "/" + name; }
    TempFolder Work;
};

// One pack for both editions from one set of members, then the media are read back: their files,
// the members in the set, the settings and the texts.
TEST_F(ManifestRun, AGameOfItsOwnGoesOntoItsMediaWithItsSettingsAndTexts) {
    // The added table closes [media], and its number is a message number. Only the English message
    // 72 is replaced, so the French one below shows what the packer makes of a text the manifest
    // leaves alone.
    const ToolRun run = Pack(GameHeader + GameMembers + GameMedia + R"(
[text.ENG]
72 = "To play, type STARFALL and press Enter."
)");
    ASSERT_EQ(run.ExitCode, 0) << run.Errors;
    // The upper-case names come before "install" because the expected order is that of the bytes.
    // The floppies carry install and the CD cdinstall, each under the same set name.
    EXPECT_EQ(ListTree(At("out/floppy/disk1")),
              (std::vector<std::string>{"GAME.CFG", "INSTENG.DIP", "INSTFRE.DIP", "STAR.001",
                                        "install"}));
    EXPECT_EQ(ListTree(At("out/cd")),
              (std::vector<std::string>{"GAME.CFG", "INSTENG.DIP", "INSTFRE.DIP", "STAR.001",
                                        "cdinstall"}));
    std::vector<std::string> members;
    std::string fault;
    // An ASSERT, since the count of members means nothing if the set could not be read. The CD
    // holds the set in a single volume, so one string is enough.
    ASSERT_TRUE(ReadWholeSet({ReadHostFile(At("out/cd/STAR.001"))}, &members, &fault)) << fault;
    ASSERT_EQ(members.size(), 2u);
    EXPECT_NE(ReadHostFile(At("out/cd/cdinstall")).find("Starfall 1.0"), std::string::npos);

    for (const char* medium : {"out/floppy/disk1", "out/cd"}) {
        SCOPED_TRACE(medium);
        // The loop expects the same settings from both media, although the floppies are read with
        // FloppySet and the CD with CdSet.
        const GameSettings settings = Settings(medium);
        EXPECT_STREQ(settings.FloppySet, "STAR");
        EXPECT_STREQ(settings.CdSet, "STAR");
        EXPECT_STREQ(settings.TypeSet[0], "INSTCD") << "no sets of install types: today's";
        EXPECT_STREQ(settings.Directory, "STARFALL\\GAME");
        EXPECT_STREQ(settings.Program, "STARFALL.EXE");
        // `cd-letter = false` in the manifest comes out as an empty string.
        EXPECT_STREQ(settings.CdLetter, "");
        // In clusters of 32 KB: the program, the level (two), the folder and its file; while
        // the second member unpacks, itself (two), its log and its list; the rollback's journal
        // and its backup folder.
        EXPECT_TRUE(settings.Rollback) << "unless the manifest says rollback = false";
        // That is 5 clusters for the installed files, 4 for the member being unpacked and 2 for
        // the rollback, 360448 bytes in all.
        EXPECT_EQ(settings.Space, 11u * 32768);
        EXPECT_EQ(settings.TypeSpace[1], settings.Space) << "every type reads the one set";
        EXPECT_EQ(settings.PatchSpace, settings.Space);
    }
    const std::string english = ReadHostFile(At("out/cd/INSTENG.DIP"));
    const std::string french = ReadHostFile(At("out/cd/INSTFRE.DIP"));
    // The manifest gives no text for message 43, so the line is the catalogue's with the game's
    // name put in.
    EXPECT_EQ(Message(english, 43), "Welcome to the installation of Starfall.");
    EXPECT_EQ(Message(french, 42), "Installation de Starfall");
    EXPECT_EQ(Message(english, 72), "To play, type STARFALL and press Enter.");
    // Byte 82 (hex) is an e with an acute accent in the DOS code pages 437 and 850. The escape
    // ends at "p" because that is no hexadecimal digit; before a letter from a to f it would have
    // to be split off. STARFALL is the manifest's program without its extension.
    EXPECT_EQ(Message(french, 72),
              "Pour jouer, tapez STARFALL dans le r\x82pertoire d'installation.");
    // The five clusters of the installed game are 163840 bytes, far below a megabyte, and the line
    // shows 1 MB because the figure does not go down to 0.
    EXPECT_EQ(Message(english, 75), "2   Full, with SVGA graphics (1 MB on the hard disk)");
    EXPECT_EQ(ReadHostFile(At("out/floppy/disk1/INSTENG.DIP")), english);
}

// With a set for each install type the manifest needs no [[member]] tables, so GameMembers is left
// out, and without `floppies` under [media] just the CD is checked.
TEST_F(ManifestRun, SetsOfTheInstallTypesShareTheCdWithCdTxtAndTheirOwnSpaces) {
    // The file has the name that game.program gives, because a program that is in no member of a
    // set is refused. Its single byte still takes a whole cluster.
    WriteHostFile(At("small/STARFALL.EXE"), "x");
    const ToolRun run = Pack(GameHeader + R"(
[cd]
markers = ["svga.txt"]
[cd.type1]
set = "STARCD"
[[cd.type1.member]]
folder = "small"
[cd.type2]
set = "STARSV"
[[cd.type2.member]]
folders = ["program", "data"]
[cd.type3]
set = "STARV"
[[cd.type3.member]]
folder = "program"
[[cd.type3.member]]
folder = "data"
[space]
type3 = 5000000
[media]
cd = "cd"
stub = "stub"
programs = "programs"
)");
    ASSERT_EQ(run.ExitCode, 0) << run.Errors;
    // The manifest asks for the marker svga.txt alone; CD.txt comes from the packer because each
    // type has its own set.
    EXPECT_EQ(
        ListTree(At("cd")),
        (std::vector<std::string>{"CD.txt", "GAME.CFG", "INSTENG.DIP", "INSTFRE.DIP", "STARCD.001",
                                  "STARSV.001", "STARV.001", "cdinstall", "svga.txt"}));
    EXPECT_EQ(ReadHostFile(At("cd/CD.txt")), "This CD holds the sets STARCD, STARSV and STARV, "
                                             "one for each install type (1, 2 and 3).\r\n")
        << "the game's own sets, not the sample's";
    const GameSettings settings = Settings("cd");
    EXPECT_STREQ(settings.TypeSet[0], "STARCD");
    EXPECT_STREQ(settings.TypeSet[1], "STARSV");
    EXPECT_STREQ(settings.TypeSet[2], "STARV");
    // Each with the rollback's journal and backup folder, a cluster each.
    EXPECT_EQ(settings.TypeSpace[0], 6u * 32768) << "a file, the member, its log and list";
    // The installed files take 5 clusters, the one member 2 with its log and list at 1 each, and
    // the rollback 2. Packing both folders together changes nothing in the sum, as the noise
    // decides the member's size.
    EXPECT_EQ(settings.TypeSpace[1], 11u * 32768) << "one member of both folders";
    // A figure under [space] replaces the computed one as it stands and is not rounded to
    // clusters: 5000000 is no multiple of 32768.
    EXPECT_EQ(settings.TypeSpace[2], 5000000u) << "the manifest's figure";
    // This follows the computed sizes, not the manifest's figure for type 3: with that one it
    // would be 5000000.
    EXPECT_EQ(settings.PatchSpace, 11u * 32768) << "the largest set's";
    std::vector<std::string> members;
    std::string fault;
    ASSERT_TRUE(ReadWholeSet({ReadHostFile(At("cd/STARSV.001"))}, &members, &fault)) << fault;
    // `folders` packs several folders into one member, where two [[cd.type3.member]] tables make
    // two.
    EXPECT_EQ(members.size(), 1u);
    // The lines show what each type's game takes once installed, whatever room the installer
    // asks for while it installs: STARV's five files and folders of a cluster or two.
    const std::string english = ReadHostFile(At("cd/INSTENG.DIP"));
    EXPECT_EQ(Message(english, 76), "3   Full, with VGA graphics (1 MB on the hard disk)");
}

// What a game takes once installed can be given in place of the computed figure, for its line.
TEST_F(ManifestRun, TheInstallTypeLinesShowWhatTheGameTakesOnceInstalled) {
    // The new table ends [media]. Messages 74, 75 and 76 are the lines of the types 1, 2 and 3, so
    // this figure changes message 75 alone.
    ASSERT_EQ(Pack(GameHeader + GameMembers + GameMedia + "[space]\ntype2-installed = 21400000\n")
                  .ExitCode,
              0);
    const std::string english = ReadHostFile(At("out/cd/INSTENG.DIP"));
    EXPECT_EQ(Message(english, 74),
              "1   Standard: the game files stay on the CD (1 MB on the hard disk)");
    EXPECT_EQ(Message(english, 75), "2   Full, with SVGA graphics (21 MB on the hard disk)");
    // The given 21400000 bytes are for the line shown to the player; the room the installer asks
    // for is still computed from the files.
    EXPECT_EQ(Settings("out/cd").TypeSpace[1], 11u * 32768)
        << "the room asked for, of the files, the largest member's working files and the "
           "rollback's journal and backup folder";
}

// The manifest's media.preview: after the pack, every screen of the floppies and of the CD, one
// page per language with both editions.
TEST_F(ManifestRun, PreviewsTheMediaItMade) {
    // The key needs no table of its own, because GameMedia leaves [media] open at its end.
    const ToolRun run = Pack(GameHeader + GameMembers + GameMedia + "preview = \"out/screens\"\n");
    ASSERT_EQ(run.ExitCode, 0) << run.Errors;
    EXPECT_NE(run.Output.find("preview: "), std::string::npos) << run.Output;
    for (const char* page : {"out/screens/eng.html", "out/screens/fre.html"}) {
        const std::string html = ReadHostFile(At(page));
        // The heading shows the folder as the manifest writes it, relative to the packer's folder,
        // so the expected text is the same wherever the temporary folder lies.
        EXPECT_NE(html.find("<h2>The floppy edition (install), out/floppy</h2>"), std::string::npos)
            << html;
        EXPECT_NE(html.find("<h2>The CD edition (cdinstall), out/cd</h2>"), std::string::npos);
    }
    EXPECT_TRUE(HostFileExists(At("out/screens/fre/cd-install-type.png")));
    EXPECT_TRUE(HostFileExists(At("out/screens/eng/floppy-confirm.png")))
        << "the game fits a floppy";
}

TEST_F(ManifestRun, TheCommandLineOverridesTheManifest) {
    // The folder given on the command line replaces the members but not game.program, so it has to
    // hold a STARFALL.EXE too.
    WriteHostFile(At("other/STARFALL.EXE"), "y");
    // The last word, without an option before it, is the folder to pack. The options replace the
    // set's name, the media folders and the stamp; the rest still comes from the manifest.
    const ToolRun run =
        Pack(GameHeader + GameMembers + GameMedia,
             {"-n", "OTHER", "--one-folder", "here", "--stamp", "Other 2.0", "other"});
    ASSERT_EQ(run.ExitCode, 0) << run.Errors;
    EXPECT_FALSE(HostFileExists(At("out"))) << "the media of the command line, not the manifest's";
    // With --one-folder the volume lies beside the installer in that folder, with no disk1 between
    // them.
    EXPECT_TRUE(HostFileExists(At("here/OTHER.001")));
    EXPECT_STREQ(Settings("here").FloppySet, "OTHER");
    EXPECT_NE(ReadHostFile(At("here/install")).find("Other 2.0"), std::string::npos);
    std::vector<std::string> members;
    std::string fault;
    ASSERT_TRUE(ReadWholeSet({ReadHostFile(At("here/OTHER.001"))}, &members, &fault)) << fault;
    EXPECT_EQ(members.size(), 1u) << "the command line's folders in place of the members";
}

// One manifest the packer must refuse, with the place and the words its message must hold. It
// serves both ManifestFaults and TextsOutOfRoom.
struct ManifestFault {
    // Used as the name of the test case, so googletest wants it unique within its suite and made
    // of letters, digits and underscores.
    const char* Name;
    std::string Manifest;
    const char* Place; // game.toml:line:column
    // A part of the message is enough, since it is searched for in the packer's error output.
    const char* Says;
};

// googletest finds this function through the type's namespace and prints the case's name with it;
// without it a failure would show the bytes of the struct.
void PrintTo(const ManifestFault& c, std::ostream* out) {
    *out << c.Name;
}

// ManifestRun already is a googletest fixture, so the parameter comes from WithParamInterface and
// not from TestWithParam, which would bring in a second Test base.
class ManifestFaults : public ManifestRun, public ::testing::WithParamInterface<ManifestFault> {};

// Packs the manifest and expects a refusal at the right place before anything is packed or
// written. It checks with EXPECT throughout, so one run shows each part of the message that is
// wrong.
void ExpectRefusedBeforePacking(ManifestRun* test, const ManifestFault& fault) {
    const ToolRun run = test->Pack(fault.Manifest);
    EXPECT_EQ(run.ExitCode, 1);
    // The text before and after the place makes the match exact: with ": " behind it, 8:1 does not
    // match a message at 8:12.
    EXPECT_NE(run.Errors.find(std::string("game.toml:") + fault.Place + ": "), std::string::npos)
        << run.Errors;
    EXPECT_NE(run.Errors.find(fault.Says), std::string::npos) << run.Errors;
    EXPECT_FALSE(HostFileExists(test->At("out")));
    EXPECT_EQ(run.Output.find("member 1"), std::string::npos) << "refused before packing";
}

TEST_P(ManifestFaults, NameTheirLineAndWriteNothing) {
    ExpectRefusedBeforePacking(this, GetParam());
}

std::string WithLine(const std::string& line) {
    return GameHeader + line + "\n" + GameMembers + GameMedia;
}

// Replaces one line of the header in place, so the fault lies on the line the key has there: 3 for
// directory, 4 for set, 5 for program, 6 for stamp. The key must be in GameHeader, as replace
// throws when find comes back empty-handed.
std::string WithHeaderLine(const std::string& key, const std::string& line) {
    std::string header = GameHeader;
    const size_t at = header.find(key + " = ");
    // The line break is not part of what is replaced, which keeps the numbers of the lines after
    // it.
    header.replace(at, header.find('\n', at) - at, line);
    return header + GameMembers + GameMedia;
}

// Several cases sit just past a limit: the directory has 20 + 1 + 20 = 41 characters where 40 are
// allowed, its four backslashes being one after C++ and TOML have read them, and level 10 is one
// above 9. The unterminated string is reported at column 25, just behind its last letter. The
// greatest free space is 65535 * 32768 = 2147450880 bytes, below the 3000000000 asked for.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestFaults,
    ::testing::Values(
        ManifestFault{"UnknownKey", WithLine("colour = \"red\""), "8:1", "unknown key \"colour\""},
        ManifestFault{"UnknownTable", GameHeader + "[sound]\nmusic = true\n" + GameMembers, "8:2",
                      "unknown key \"sound\""},
        ManifestFault{"SetNotEightDotThree", WithHeaderLine("set", "set = \"STARFALLS\""), "4:7",
                      "not a base name"},
        ManifestFault{"DirectoryWithABlank",
                      WithHeaderLine("directory", "directory = \"STAR FALL\""), "3:13",
                      "not one the path field takes"},
        ManifestFault{"DirectoryTooLong",
                      WithHeaderLine("directory", "directory = \"" + std::string(20, 'A') + "\\\\" +
                                                      std::string(20, 'B') + "\""),
                      "3:13", "at most 40 characters"},
        ManifestFault{"ProgramNotEightDotThree",
                      WithHeaderLine("program", "program = \"STARFALL.EXEC\""), "5:11",
                      "not a DOS 8.3 name"},
        ManifestFault{"ProgramInNoMember", WithHeaderLine("program", "program = \"GAME.EXE\""),
                      "5:11", "is in no member of the set STAR"},
        ManifestFault{"TextOf200Characters",
                      WithLine("[text.ENG]\n43 = \"" + std::string(200, 'w') + "\""), "9:6",
                      "text.ENG.43: message 43 has 200 characters"},
        ManifestFault{"PlaceholderOfAnotherKind",
                      WithLine("[text.FRE]\n\n17 = \"Il faut %c octets.\""), "10:6",
                      "text.FRE.17: message 17 is formatted with long (%ld)"},
        // The formatter writes no %x, %X or %o: a text that holds one is refused, not shown raw.
        ManifestFault{"ConversionTheFormatterDoesNotCarryOut",
                      WithLine("[text.ENG]\n17 = \"The game needs %lX bytes.\""), "9:6",
                      "\"%lX\" is not a placeholder the installer knows"},
        ManifestFault{"TextForAMessageTheInstallerDoesNotHave",
                      WithLine("[text.ENG]\n999 = \"Welcome to Starfall.\""), "9:7",
                      "text.ENG.999: message 999 is not one the installer shows"},
        ManifestFault{"DoublePercentInAPlainMessage", WithLine("[text.FRE]\n44 = \"50%% de plus\""),
                      "9:6",
                      "text.FRE.44: message 44 is shown as it stands, not formatted, so the player "
                      "would see \"%%\" as written: write one % for a %"},
        ManifestFault{"ProgramNamedForADevice", WithHeaderLine("program", "program = \"AUX.EXE\""),
                      "5:11", "game.program \"AUX.EXE\" names the DOS device AUX"},
        ManifestFault{"DirectoryThroughADevice",
                      WithHeaderLine("directory", "directory = \"GAMES\\\\NUL\""), "3:13",
                      "names the DOS device NUL"},
        ManifestFault{"StubThatCannotBeRead",
                      [] {
                          std::string manifest = GameHeader + GameMembers + GameMedia;
                          manifest.replace(manifest.find("stub = \"stub\""), 13,
                                           "stub = \"nostub\"");
                          return manifest;
                      }(),
                      "17:8", "cannot read the unpacking program"},
        ManifestFault{"SizeOfNoDisk", GameHeader + GameMembers + GameMedia + "size = \"2.88m\"\n",
                      "19:8", "not a volume size"},
        // The shipped install-type lines offer a full game's installs, which a patch has not.
        ManifestFault{"PatchWithTheShippedInstallTypeLines",
                      WithLine("[cd]\nmarkers = [\"patch.txt\"]"), "9:11",
                      "the CD carries patch.txt, but its install-type lines are the shipped ones, "
                      "which offer a full game's installs (SVGA and VGA graphics): give the "
                      "patch's own in each language the CD carries, [text.ENG] 74, 75, 76; "
                      "[text.FRE] 74, 75, 76"},
        ManifestFault{"PatchWithItsOwnLinesInOneLanguageOfTwo",
                      WithLine("[cd]\nmarkers = [\"patch.txt\"]\n[text.ENG]\n"
                               "74 = \"1   The patch (1 MB)\"\n75 = \"2   The patch (1 MB)\"\n"
                               "76 = \"3   The patch (1 MB)\""),
                      "9:11",
                      "give the patch's own in each language the CD carries, [text.FRE] "
                      "74, 75, 76"},
        ManifestFault{"LanguageWithoutCatalogue", WithLine("[text.DUT]\n43 = \"Welkom.\""), "9:6",
                      "no catalogue of that language"},
        ManifestFault{"NotAMessageNumber", WithLine("[text.ENG]\ntitle = \"Starfall\""), "9:1",
                      "not a message number"},
        ManifestFault{"OneInstallTypeAlone",
                      WithLine("[cd.type1]\nset = \"S1\"\n[[cd.type1.member]]\nfolder = "
                               "\"program\""),
                      "8:1", "give all of [cd.type1], [cd.type2] and [cd.type3]"},
        ManifestFault{"CdTxtWithoutItsSets", WithLine("[cd]\nmarkers = [\"CD.txt\"]"), "9:11",
                      "a set for each install type"},
        ManifestFault{"LevelOutOfRange", GameHeader + GameMembers + GameMedia + "level = 10\n",
                      "19:9", "media.level must be a whole number from 1 to 9"},
        ManifestFault{"StampTooLong",
                      WithHeaderLine("stamp", "stamp = \"" + std::string(31, 's') + "\""), "6:9",
                      "has 31 bytes"},
        ManifestFault{"RollbackNotABoolean", WithLine("rollback = 1"), "8:12",
                      "game.rollback must be true or false"},
        ManifestFault{"NotToml", WithLine("subtitle = \"unterminated"), "8:25", "parsing string"},
        // DOS's free-space call reports no more than 65535 clusters of 32 KB, however large
        // the disk: the installation would stop at message 17 wherever it went.
        ManifestFault{"SpaceTheInstallerNeverFinds", WithLine("[space]\ntype2 = 3000000000"), "9:9",
                      "space.type2 = 3000000000 is more than the installer can ever find free: "
                      "DOS's free-space call reports at most 2147450880 bytes"}),
    [](const ::testing::TestParamInfo<ManifestFault>& c) { return c.param.Name; });

// A release of a fixed number of floppies: a set that needs more is refused with how many it
// needs, whether the manifest or the command line sets the limit.
TEST_F(ManifestRun, AFloppySetThatNeedsMoreDisksThanAllowedIsRefused) {
    const std::string manifest = GameHeader + GameMembers + GameMedia + "max-disks = 2\n";
    // The level's 40000 bytes of noise would fill two disks of 20000 on their own, and the rest of
    // the set and the installer need room as well, so it takes a third.
    ToolRun run = Pack(manifest, {"-s", "20000", "-f", "20000"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.Errors.find("game.toml:19:13: the set STAR needs 3 floppy disks of 20000 bytes, "
                              "more than the 2 that max-disks allows"),
              std::string::npos)
        << run.Errors;
    EXPECT_FALSE(HostFileExists(At("out")));
    // The same manifest passes once the command line raises its limit from 2 to 3, which shows
    // that the option wins over max-disks.
    run = Pack(manifest, {"-s", "20000", "-f", "20000", "--max-disks", "3"});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors;
    EXPECT_TRUE(HostFileExists(At("out/floppy/disk3/STAR.003")));
    // Clears away the three floppies and the CD of the run that succeeded, so the next pack starts
    // from a folder without media.
    fs::remove_all(At("out"));
    run = Pack(GameHeader + GameMembers + GameMedia, {"-s", "20000", "--max-disks", "1"});
    EXPECT_EQ(run.ExitCode, 1);
    // With the limit given on the command line there is no line of the manifest to blame, so the
    // message opens with the program's name instead of game.toml.
    EXPECT_NE(run.Errors.find("packer: the set STAR needs"), std::string::npos) << run.Errors;
}

// A fault in a member's folder is the manifest's too: its message names the member's line, and
// the path of the file at fault.
TEST_F(ManifestRun, AFaultInAMembersFolderNamesTheMembersLine) {
    WriteHostFile(At("odd/LONGFILENAME.TXT"), "x");
    // CON is a device to DOS whatever its extension, so this name is refused though it has the 8.3
    // form. The file lies one folder down, which also checks that the message gives the full path.
    WriteHostFile(At("devices/LEVELS/CON.VOC"), "x");
    struct Case {
        const char* Folder;
        std::string Says;
    };
    for (const Case& c :
         {Case{"odd", "./odd/LONGFILENAME.TXT: \"LONGFILENAME.TXT\" is not a DOS 8.3 name"},
          Case{"devices", "./devices/LEVELS/CON.VOC: \"CON.VOC\" is the DOS device CON"},
          Case{"nowhere", "folder ./nowhere does not exist"}}) {
        std::string manifest = GameHeader + GameMembers + GameMedia;
        manifest.replace(manifest.find("\"data\""), 6, std::string("\"") + c.Folder + "\"");
        const ToolRun run = Pack(manifest);
        EXPECT_EQ(run.ExitCode, 1) << c.Folder;
        EXPECT_NE(run.Errors.find("game.toml:12:10: " + c.Says), std::string::npos) << run.Errors;
        EXPECT_FALSE(HostFileExists(At("out")));
    }
}

// Texts that would not fit where the installer shows them, as publishers met them; today's
// catalogues and the German one beside them.
class TextsOutOfRoom : public ManifestRun, public ::testing::WithParamInterface<ManifestFault> {
  public:
    // The German catalogue is added after the base's files are in place; the override has to call
    // the base itself. Without ger.txt the German case would be refused for a language without
    // catalogue, before its length mattered.
    void SetUp() override {
        ManifestRun::SetUp();
        WriteHostFile(At("programs/catalogue/ger.txt"),
                      ReadHostFile(TEST_DIST_DIR "/catalogue/ger.txt"));
    }
};

TEST_P(TextsOutOfRoom, AreRefusedWithTheirLanguageMessageLineRoomAndLength) {
    ExpectRefusedBeforePacking(this, GetParam());
}

// The room is 72 characters, the 74 columns less the two frames. A text of 199 is one short of the
// 200 refused in ManifestFaults, so here it is the place where it is shown that has no room. In
// the last case "(21 MB" is one character longer than "(8 MB", which turns a line of 72 into one
// of 73.
INSTANTIATE_TEST_SUITE_P(
    Publishers, TextsOutOfRoom,
    ::testing::Values(
        // It would overwrite the welcome box's left frame.
        ManifestFault{"GermanWelcomeLineOfSeventyThree",
                      WithLine("[text.GER]\n44 = \"Dieses Programm kopiert Starfall von den "
                               "Disketten auf die Festplatte C:.\""),
                      "9:6",
                      "text.GER.44: message 44 has 73 characters where it is shown, a line "
                      "inside the 74-column box (title banner, welcome, install type), which has "
                      "room for 72"},
        // Both frames.
        ManifestFault{"InstallTypeLineOfSeventyFour",
                      WithLine("[text.ENG]\n74 = \"1   The whole game, with its music, films and "
                               "maps (1 MB on the hard disk)\""),
                      "9:6", "text.ENG.74: message 74 has 74 characters"},
        // The limit of a text, over three rows.
        ManifestFault{"WelcomeOfTheLongestText",
                      WithLine("[text.ENG]\n43 = \"" + std::string(199, 'w') + "\""), "9:6",
                      "text.ENG.43: message 43 has 199 characters where it is shown"},
        // The line fits with the manifest's "(8 MB", not with the figure the packer puts in.
        ManifestFault{
            "InstallTypeLineWithTheSizePutIn",
            WithLine("[space]\ntype2-installed = 21000000\n[text.ENG]\n75 = \"2   Everything, "
                     "with the films in their colours (8 MB on the hard disk).\""),
            "11:6",
            "text.ENG.75: with the size the packer puts in (21 MB), message 75 has 73 "
            "characters where it is shown"}),
    [](const ::testing::TestParamInfo<ManifestFault>& c) { return c.param.Name; });

// Calls RequiredSpace itself, without running the packer, on sums small enough to follow by hand.
TEST(RequiredSpaces, CountEachFileInClustersOnceAndTheLargestMembersWorkingFiles) {
    // A round cluster lets the expected sums be read as clusters: 1000 bytes fill one, and the
    // 1001 of DATA/A.MAP already take two.
    const uint32_t cluster = 1000;
    // Each member has its packed size and then its entries; a name ending in a slash is a folder,
    // which takes a cluster although its size is 0. The second member spells data/a.map in small
    // letters, and the sums hold only if it counts as the same file as DATA/A.MAP.
    const std::vector<MemberContent> members = {
        {2500, {{"GAME.EXE", 1}, {"DATA/", 0}, {"DATA/A.MAP", 1001}}},
        // replaces DATA/A.MAP with a smaller one, which the larger one's clusters cover
        {700, {{"data/a.map", 10}, {"B.TXT", 3000}}},
    };
    // Files: GAME.EXE 1, DATA/ 1, DATA/A.MAP 2, B.TXT 3. Working files of the first member:
    // itself 3, its log (3 entries: 3 names, 3 x 40, 80: 1), its list (1); of the second: 1, 1,
    // 1 and the 2 of the file it replaces.
    EXPECT_EQ(RequiredSpace(members, cluster, false), (7 + 5) * 1000u);
    // Nothing to install needs nothing, and with rollback too no journal or backup folder is
    // counted.
    EXPECT_EQ(RequiredSpace({}, cluster, false), 0u);
    // With rollback the replaced DATA/A.MAP stays in the backup folder (2) beside its new one (1),
    // which the largest working files no longer hold (5); the journal's 12 records take 2 and
    // the backup folder 1.
    EXPECT_EQ(RequiredSpace(members, cluster, true), (6 + 2 + 5 + 2 + 1) * 1000u);
    EXPECT_EQ(RequiredSpace({}, cluster, true), 0u);
}

// The game's texts take the place of the source's lines as the compiler reads those lines: a
// number without text, a tab after the number, blanks at the end.
TEST(GameCatalogues, ReplaceTheLinesTheCompilerReads) {
    // The folder holds a changed copy of the build's eng.txt and nothing else, so the real source
    // stays as it is and one catalogue comes out.
    TempFolder sources;
    std::string english = ReadHostFile(TEST_DIST_DIR "/catalogue/eng.txt");
    // The line break at the start of each searched text ties the number to the start of a line, so
    // 43 is not found inside another number or a text. The ASSERT leaves the lambda alone: if a
    // line is missing, the failure is recorded and the test goes on with the source unchanged.
    const auto rewrite = [&](const std::string& line, const std::string& as) {
        const size_t at = english.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        english.replace(at, line.size(), as);
    };
    rewrite("\n42 Quarn Installation\n", "\n42\n");
    rewrite("\n72 To play", "\n72\tTo play");
    rewrite("\n43 ", "\n43   ");
    WriteHostFile(sources.Path + "/eng.txt", english + "  \r\n");
    GameTexts texts;
    // The numbers are not in rising order, so the texts must be matched by number and not by their
    // position in the list.
    for (const int id : {42, 72, 43})
        texts.Texts.push_back(ManifestText{"ENG", id, "Starfall " + std::to_string(id), {}});
    std::vector<MediumFile> catalogues;
    std::vector<std::string> errors;
    ASSERT_TRUE(CompileGameCatalogues(sources.Path, texts, &catalogues, &errors))
        << (errors.empty() ? "" : errors[0]);
    ASSERT_EQ(catalogues.size(), 1u);
    for (const int id : {42, 72, 43})
        EXPECT_EQ(Message(catalogues[0].Bytes, id), "Starfall " + std::to_string(id));
}

// Checks the small text functions behind the install-type lines and the game's names. WithSize
// changes just a number inside parentheses and keeps the unit, such as the French Mo. A line
// without parentheses, or with the number outside them, comes back as it was.
TEST(InstallTypeLines, TakeTheSizeInTheirParentheses) {
    struct Case {
        const char* Text;
        uint64_t Megabytes;
        const char* Written;
    };
    for (const Case& c :
         {Case{"1   Standard (3 MB on the disk)", 12, "1   Standard (12 MB on the disk)"},
          Case{"2   Full (23 Mo)", 4, "2   Full (4 Mo)"},
          Case{"3   No size here", 5, "3   No size here"},
          Case{"3   Size (none) 9 MB", 5, "3   Size (none) 9 MB"}})
        EXPECT_EQ(WithSize(c.Text, c.Megabytes), c.Written) << c.Text;
    // A megabyte is a million bytes here, rounded to the nearest: 8.65 gives 9 and 22.6 gives 23,
    // which units of 1048576 bytes would not reach. The 21400000 bytes of the case further up give
    // 21, so it does not always round up.
    EXPECT_EQ(Megabytes(8649670), 9u);
    EXPECT_EQ(Megabytes(22600000), 23u);
    EXPECT_EQ(Megabytes(1), 1u) << "never 0 MB";
    // Whole words alone are replaced: a comma or full stop ends a word, while "Quarns" is another
    // word and stays.
    EXPECT_EQ(ReplaceWord("Quarn, Quarns and Quarn.", "Quarn", "Star"), "Star, Quarns and Star.");
    // The extension goes and the letters become capitals, but the folder in front is kept, as the
    // player has to type it too.
    EXPECT_EQ(ProgramWord("BIN\\star.exe"), "BIN\\STAR");
}

} // namespace
