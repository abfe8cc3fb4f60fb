// The sample distributions as the build leaves them under build/sample/.
#include "base/GameSettings.h"
#include "tests/tools/ToolTest.h"
#include "tests/tools/packer/VolumeFiles.h"
#include "tools/packer/MemberArchive.h"
#include "tools/packer/SetReader.h"
#include "tools/packer/SettingsWriter.h"
#include "tools/packer/VolumeSet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sys/stat.h>

namespace {

const std::string Sample = SAMPLE_DIR;

TEST(SampleFloppies, SpreadTheSetOverThreeOrMoreDisks) {
    const std::vector<std::string> volumes = ReadVolumes(Sample + "/floppy", "QUARN", true);
    // ReadVolumes stops at the first volume file it does not find, so a set whose second disk were
    // missing would come back as one volume and fail here.
    ASSERT_GE(volumes.size(), 3u);
    for (size_t v = 0; v < volumes.size(); ++v) {
        const std::string disk = Sample + "/floppy/disk" + std::to_string(v + 1);
        std::vector<std::string> expected = {VolumeFileName("QUARN", v)};
        if (v == 0) {
            // INSTENG.DIP and INSTALL.COM both have eleven characters, so this one test picks up
            // either kind. The names come from the disk itself, so the comparison below finds
            // files that do not belong; that a catalogue is there at all is asserted after the
            // loop.
            for (const std::string& name : ListTree(disk))
                if (name.size() == 11 && name.rfind("INST", 0) == 0)
                    expected.push_back(name); // the catalogues, and the installer when built
            if (HostFileExists(disk + "/install"))
                expected.push_back("install");
            expected.push_back(GAME_SETTINGS_FILE_NAME);
        }
        // ListTree is compared as it stands, so the expected names have to be in sorted order,
        // whatever order they were added in.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ListTree(disk), expected) << "one volume to a disk";
        // Compared inside EXPECT_TRUE, so that a difference does not print two whole volumes of
        // binary data.
        EXPECT_TRUE(ReadHostFile(Sample + "/floppy/all/" + VolumeFileName("QUARN", v)) ==
                    volumes[v]);
    }
    EXPECT_TRUE(HostFileExists(Sample + "/floppy/disk1/INSTENG.DIP"));
    // Volume indexes count from 0, so the index volumes.size() names the file after the last: with
    // three volumes, QUARN.004. A leftover from a longer set would be found here.
    EXPECT_FALSE(HostFileExists(Sample + "/floppy/all/" + VolumeFileName("QUARN", volumes.size())));
}

TEST(SampleCds, CarryTheirMarkers) {
    // Each CD is also checked for the absence of the other's markers, so a medium that carried
    // both kinds would fail.
    EXPECT_TRUE(HostFileExists(Sample + "/cd/CD.txt"));
    EXPECT_FALSE(HostFileExists(Sample + "/cd/svga.txt"));
    EXPECT_FALSE(HostFileExists(Sample + "/cd/patch.txt"));
    EXPECT_TRUE(HostFileExists(Sample + "/cd-patch/svga.txt"));
    EXPECT_TRUE(HostFileExists(Sample + "/cd-patch/patch.txt"));
    EXPECT_FALSE(HostFileExists(Sample + "/cd-patch/CD.txt"));
    for (const char* medium : {"cd", "cd-patch"})
        EXPECT_TRUE(HostFileExists(Sample + "/" + medium + "/INSTENG.DIP")) << medium;
}

// The text of message `id` in a compiled catalogue.
std::string TextOf(const std::string& catalogue, size_t id) {
    // The catalogue starts with a table of two-byte offsets, low byte first, counted from the
    // start of the file: message 75 has its offset in bytes 150 and 151, and 34 12 there means
    // 0x1234. The casts to uint8_t keep a byte of 0x80 or more from being sign-extended where char
    // is signed. at() throws on a table that is too short, which fails the test.
    const size_t at = static_cast<uint8_t>(catalogue.at(2 * id)) |
                      static_cast<size_t>(static_cast<uint8_t>(catalogue.at(2 * id + 1))) << 8;
    return catalogue.substr(at, catalogue.find('\0', at) - at);
}

// The sample's settings are today's values, and its catalogues, compiled by the packer from
// the shipped sources, are the build's: the sample installs as it did before it had settings.
// The patch CD's install-type lines alone are its own, since the shipped ones offer a full game.
TEST(SampleMedia, CarryTodaysSettingsAndTheShippedCatalogues) {
    GameSettings defaults;
    DefaultGameSettings(&defaults);
    for (const char* medium : {"floppy/disk1", "floppy/all", "cd", "cd-patch", "dos/floppy/disk1",
                               "dos/cd", "dos/cd-patch"}) {
        SCOPED_TRACE(medium);
        const std::string folder = Sample + "/" + medium;
        if (!HostFileExists(folder))
            continue; // the DOS media when the DOS programs are built
        const std::string bytes = ReadHostFile(folder + "/" GAME_SETTINGS_FILE_NAME);
        GameSettings settings;
        DefaultGameSettings(&settings);
        // Program gets a value that differs from the default before the file is read. A settings
        // file that left the program out would otherwise pass, as the default would still stand.
        std::strcpy(settings.Program, "other");
        uint16_t line = 0;
        ASSERT_EQ(ReadGameSettings(bytes.data(), bytes.size(), &settings, &line), SettingsOk);
        EXPECT_STRCASEEQ(settings.FloppySet, defaults.FloppySet);
        // The set's name may differ from the default in case, which the line above allows. Copying
        // the default over it keeps that difference out of the next comparison, which takes the
        // written text of all the settings exactly.
        std::strcpy(settings.FloppySet, defaults.FloppySet);
        EXPECT_EQ(WriteGameSettings(settings), WriteGameSettings(defaults));
        const bool patch = std::string(medium).find("cd-patch") != std::string::npos;
        for (const char* language : {"ENG", "FRE", "GER", "ITA", "SPA"}) {
            const std::string name = std::string("/INST") + language + ".DIP";
            const std::string catalogue = ReadHostFile(folder + name);
            const std::string shipped = ReadHostFile(TEST_DIST_DIR + name);
            if (!patch) {
                EXPECT_TRUE(catalogue == shipped) << name;
                continue;
            }
            // The patch's catalogue is compared message by message: a text of another length moves
            // the offsets of those behind it, so whole files would differ even where the texts
            // agree. The first condition keeps both offset bytes inside the shipped file.
            for (size_t id = 0; 2 * id + 1 < shipped.size() && id < 78; ++id) {
                const bool own = id >= 74 && id <= 76;
                // The test works both ways: message 73 has to equal the shipped one, and message
                // 75 has to differ from it. A patch catalogue with the shipped install-type lines
                // therefore fails too.
                EXPECT_EQ(TextOf(catalogue, id) == TextOf(shipped, id), !own)
                    << name << " message " << id << ": " << TextOf(catalogue, id);
            }
            EXPECT_NE(TextOf(catalogue, 75).find("(1 M"), std::string::npos)
                << "what the patch takes once installed: " << TextOf(catalogue, 75);
        }
    }
}

TEST(SampleMedia, CarryInstallersStampedForTheSample) {
    // Four marker bytes, then 29 characters and a space, which make a text block of 30 bytes, as
    // long as the stamp in SampleGame below. The whole trailer is 34 bytes and has to be the very
    // end of the program.
    const std::string trailer =
        std::string("\x76\x98\x34\x12", 4) + "Varlo sample distribution 1.0" + " ";
    for (const char* copy :
         {"floppy/disk1/install", "floppy/all/install", "cd/cdinstall", "cd-patch/cdinstall"}) {
        const std::string program = ReadHostFile(Sample + "/" + copy);
        // Without this check a shorter file would make the subtraction below wrap round, and
        // substr would throw.
        ASSERT_GT(program.size(), trailer.size()) << copy;
        EXPECT_EQ(program.substr(program.size() - trailer.size()), trailer) << copy;
    }
}

TEST(SampleMedia, DosFloppiesComeAsImagesWithTheirDisksFiles) {
    if (!HostFileExists(Sample + "/dos/floppy/disk1.img"))
        GTEST_SKIP() << "no DOS floppy images: the DOS programs or mtools are missing";
    EXPECT_TRUE(HostFileExists(Sample + "/dos/floppy/disk1/INSTALL.COM"));
    // Goes on to the first disk number without a folder, so the number of disks need not be known
    // here.
    for (size_t n = 1; HostFileExists(Sample + "/dos/floppy/disk" + std::to_string(n)); ++n) {
        const std::string image = Sample + "/dos/floppy/disk" + std::to_string(n) + ".img";
        // env looks mdir up on the PATH. With -b it prints one full name to a line, as ::/NAME;
        // the search below includes the prefix and the line end, so a name cannot match as part of
        // a longer one.
        const ToolRun listing = RunTool({"/usr/bin/env", "mdir", "-b", "-i", image, "::/"}, "/");
        ASSERT_EQ(listing.ExitCode, 0) << image << listing.Errors;
        for (const std::string& name : ListTree(Sample + "/dos/floppy/disk" + std::to_string(n)))
            EXPECT_NE(listing.Output.find("::/" + name + "\n"), std::string::npos) << name;
    }
}

// One set to install and what it should leave behind. Sets on different media may share an
// expected folder, as floppy and floppy/all do, and one medium may hold several sets under
// different base names, as the cd does.
struct SampleSet {
    const char* Expected; // its folder under expected/
    const char* Medium;
    const char* Base;
    bool DiskFolders;
    size_t Members;
};

void PrintTo(const SampleSet& c, std::ostream* out) {
    *out << c.Expected;
}

class SampleSets : public ::testing::TestWithParam<SampleSet> {};

// Installs a set into `install` as the installer does: each member in turn as TEMP.EXE, run,
// its list checked and removed.
void InstallSet(const std::vector<std::string>& volumes, size_t count, const std::string& install) {
    // A failed ASSERT leaves this function but not its caller, which goes on to ExpectInstalled;
    // one fault here can therefore show up a second time there as missing files.
    ASSERT_FALSE(volumes.empty());
    std::vector<std::string> members;
    std::string fault;
    ASSERT_TRUE(ReadWholeSet(volumes, &members, &fault)) << fault;
    ASSERT_EQ(members.size(), count);
    for (size_t m = 0; m < members.size(); ++m) {
        const std::string program = install + "/TEMP.EXE";
        WriteHostFile(program, members[m]);
        // The member has just been written as plain data and needs its execute bit before it can
        // be run.
        chmod(program.c_str(), 0755);
        const ToolRun run = RunTool({program, "-d", "-o"}, install);
        ASSERT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
        // The lists are numbered from 1, the vector from 0: members[0] leaves the list of member
        // 1.
        const std::string list = install + "/" + VerificationListName(static_cast<unsigned>(m + 1));
        const std::string lines = ReadHostFile(list);
        ASSERT_FALSE(lines.empty());
        // Takes one name per line. For "A\r\nB\r\n" start goes 0, 3, 6 and the loop ends at the
        // size. A last line without CR LF has to stop at the ASSERT: npos + 2 wraps round to 1,
        // and the loop would begin again.
        for (size_t start = 0; start < lines.size();) {
            const size_t end = lines.find("\r\n", start);
            ASSERT_NE(end, std::string::npos) << "every line ends in CR LF";
            EXPECT_TRUE(HostFileExists(install + "/" + lines.substr(start, end - start)));
            start = end + 2;
        }
        // The list and TEMP.EXE have to go, since ExpectInstalled compares the whole folder and
        // would count either as a stray file.
        std::remove(list.c_str());
        std::remove(program.c_str());
    }
}

// The files below `install` are those below each of `expected`, a later folder's replacing an
// earlier one's.
void ExpectInstalled(const std::string& install, const std::vector<std::string>& expected) {
    // The map drops duplicate names, lets the later folder win and keeps the names sorted, which
    // is the order ListTree is compared in below. Folders, whose names end in a slash, get no
    // bytes.
    std::map<std::string, std::string> wanted;
    for (const std::string& folder : expected)
        for (const std::string& name : ListTree(folder))
            wanted[name] = name.back() == '/' ? "" : ReadHostFile(folder + "/" + name);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : wanted)
        names.push_back(name);
    // Fatal, so that the loop below reads files from the install folder only once the names are
    // known to agree.
    ASSERT_EQ(ListTree(install), names);
    for (const auto& [name, bytes] : wanted)
        EXPECT_TRUE(name.back() == '/' || ReadHostFile(install + "/" + name) == bytes) << name;
}

TEST_P(SampleSets, InstallTheirExpectedFiles) {
    const SampleSet& set = GetParam();
    TempFolder install;
    InstallSet(ReadVolumes(Sample + "/" + set.Medium, set.Base, set.DiskFolders), set.Members,
               install.Path);
    ExpectInstalled(install.Path, {Sample + "/expected/" + set.Expected});
    // ExpectInstalled compares names and bytes but not modes, so the owner's execute bit is looked
    // at separately. It shows that unpacking restored it.
    struct stat info {};
    ASSERT_EQ(stat((install.Path + "/varlo.exe").c_str(), &info), 0);
    EXPECT_NE(info.st_mode & 0100, 0u) << "the game runs";
}

INSTANTIATE_TEST_SUITE_P(Sets, SampleSets,
                         ::testing::Values(SampleSet{"floppy", "floppy", "QUARN", true, 3},
                                           SampleSet{"floppy", "floppy/all", "QUARN", false, 3},
                                           SampleSet{"cd-INSTCD", "cd", "INSTCD", false, 1},
                                           SampleSet{"cd-INSTVGA", "cd", "INSTVGA", false, 3},
                                           SampleSet{"cd-INSTSVGA", "cd", "INSTSVGA", false, 3},
                                           SampleSet{"cd-patch", "cd-patch", "QUARN", false, 1}),
                         [](const ::testing::TestParamInfo<SampleSet>& c) {
                             // Test names may hold letters, digits and underscores and have to be
                             // unique. Expected alone would give "floppy" twice; with the medium
                             // added and the other characters removed, the two become floppyfloppy
                             // and floppyfloppyall.
                             std::string name = c.param.Expected + std::string(c.param.Medium);
                             name.erase(std::remove_if(name.begin(), name.end(),
                                                       [](char ch) { return !std::isalnum(ch); }),
                                        name.end());
                             return name;
                         });

// The second example game, packed from its own manifest: its settings, its own texts in two
// languages, the shipped ones with its name in the others, and its files from every medium.
TEST(SecondGame, GoesOntoItsMediaWithItsSettingsTextsAndFiles) {
    const std::string game = Sample + "/brackwater";
    struct Medium {
        const char* Folder;
        bool DiskFolders;
    };
    for (const Medium& medium :
         {Medium{"floppy", true}, Medium{"floppy/all", false}, Medium{"cd", false}}) {
        SCOPED_TRACE(medium.Folder);
        const std::string volumes = game + "/" + medium.Folder;
        // With disk folders the settings and catalogues are on disk1, while ReadVolumes below
        // wants the folder above it.
        const std::string folder = volumes + (medium.DiskFolders ? "/disk1" : "");
        const std::string bytes = ReadHostFile(folder + "/" GAME_SETTINGS_FILE_NAME);
        GameSettings settings;
        DefaultGameSettings(&settings);
        uint16_t line = 0;
        ASSERT_EQ(ReadGameSettings(bytes.data(), bytes.size(), &settings, &line), SettingsOk);
        EXPECT_STREQ(settings.FloppySet, "BRACK");
        EXPECT_STREQ(settings.Directory, "GAMES\\BRACKWTR");
        EXPECT_STREQ(settings.Program, "BRACKWTR.EXE");
        EXPECT_STREQ(settings.CdLetter, "");
        // 7 * 32768 is 229376 bytes, one block of 32768 for each of the seven; the comparison is
        // strict because the working files need room on top.
        EXPECT_GT(settings.Space, 7u * 32768) << "seven files and folders, and the working files";
        EXPECT_NE(
            ReadHostFile(folder + "/INSTENG.DIP").find("Welcome to Brackwater, a game of tides"),
            std::string::npos);
        EXPECT_NE(ReadHostFile(folder + "/INSTGER.DIP").find("Willkommen bei Brackwater"),
                  std::string::npos);
        EXPECT_NE(ReadHostFile(folder + "/INSTFRE.DIP").find("l'installation de Brackwater."),
                  std::string::npos);
        TempFolder install;
        InstallSet(ReadVolumes(volumes, "BRACK", medium.DiskFolders), 2, install.Path);
        // Both source folders together have to give the installed tree; a file in both would be
        // expected with the bytes from data.
        ExpectInstalled(install.Path, {game + "/game/program", game + "/game/data"});
    }
    EXPECT_NE(ReadHostFile(game + "/cd/cdinstall").find("Brackwater 1.2"), std::string::npos);
    const ToolRun run = RunTool({game + "/programs/BRACKWTR.EXE"}, "/");
    EXPECT_EQ(run.ExitCode, 1) << "no stamp yet";
    EXPECT_NE(run.Output.find("Brackwater"), std::string::npos) << run.Output;
}

TEST(SampleGame, ShowsTheStampAtItsEnd) {
    TempFolder folder;
    const std::string game = folder.Path + "/varlo.exe";
    // Works on a copy, since the test appends to the program and the sample's own has to stay
    // without a stamp.
    WriteHostFile(game, ReadHostFile(Sample + "/programs/varlo.exe"));
    chmod(game.c_str(), 0755);
    const ToolRun bare = RunTool({game}, folder.Path);
    EXPECT_EQ(bare.ExitCode, 1);
    EXPECT_NE(bare.Output.find("no stamp"), std::string::npos) << bare.Output;

    std::string block = "Sample stamp, thirty bytes.";
    // The length is given because the first byte is zero: without it the string would end at once
    // and add nothing. 27 characters and these three bytes make the thirty.
    block += std::string("\x00\x01\xFF", 3);
    WriteHostFile(game, ReadHostFile(game) + std::string("\x76\x98\x34\x12", 4) + block);
    chmod(game.c_str(), 0755);
    const ToolRun stamped = RunTool({game}, folder.Path);
    EXPECT_EQ(stamped.ExitCode, 0);
    EXPECT_NE(stamped.Output.find("stamp: 53 61 6D 70 6C 65 20"), std::string::npos)
        << stamped.Output;
    EXPECT_NE(stamped.Output.find(" 2E 00 01 FF\n"), std::string::npos) << stamped.Output;
    // The three bytes that are not printable appear as dots, so the text ends in four: its own
    // full stop and one for each of 00, 01 and FF.
    EXPECT_NE(stamped.Output.find("stamp text: \"Sample stamp, thirty bytes....\""),
              std::string::npos)
        << stamped.Output;
}

TEST(SampleCdLetter, RecordsTheLetterInItsDirectory) {
    TempFolder folder;
    const std::string tool = Sample + "/programs/cdletter.exe";
    const ToolRun run = RunTool({tool, "D"}, folder.Path);
    EXPECT_EQ(run.ExitCode, 0) << run.Errors;
    EXPECT_EQ(ReadHostFile(folder.Path + "/CDLETTER.TXT"), "D\r\n");
    // No letter, two letters in one argument, a digit, and two arguments. Each run gets an empty
    // folder of its own, so a file written by another run cannot confuse the check that none was
    // made.
    for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
             {tool}, {tool, "DE"}, {tool, "1"}, {tool, "D", "E"}}) {
        TempFolder empty;
        EXPECT_EQ(RunTool(wrong, empty.Path).ExitCode, 2);
        EXPECT_FALSE(HostFileExists(empty.Path + "/CDLETTER.TXT"));
    }
}

} // namespace
