/*
 * Runs the packer as a program in a temporary folder and judges it by its exit code, what it
 * prints and the volumes it leaves. A small game is written there first; after a good run the
 * volumes are read in order, joined into members again and then unpacked or listed, while a
 * refused run must leave no volume. The last tests leave the packing runs aside: they hold the
 * help and the manual page against the list of messages, try the rule for DOS names, and compare a
 * member's archive with the one libzip writes.
 */
#include "tests/tools/ToolTest.h"
#include "tests/tools/packer/ReferenceMember.h"
#include "tools/packer/MemberWriter.h"
#include "tools/packer/SetReader.h"
#include "tools/packer/VolumeSet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// googletest builds a new fixture for each test, so each has a Work folder of its own and cannot
// find volumes that another test packed.
class PackerRun : public ::testing::Test {
  protected:
    // The packer runs inside Work, so relative folders among the arguments are looked up there,
    // and without -o the volumes land there too. The arguments are taken by value because the
    // program's path is put in front of them.
    ToolRun Pack(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), PACKER_PATH);
        return RunTool(arguments, Work.Path);
    }
    std::string At(const std::string& name) const { return Work.Path + "/" + name; }
    // The game of the tests: three folders, one with subfolders.
    void MakeGame() {
        // The files come to little more than 28000 bytes before deflating, mostly runs of one
        // character that shrink to almost nothing. The size of a packed set therefore comes mainly
        // from the unpacking program in front of each member.
        WriteHostFile(At("program/VARLO.EXE"), std::string(3000, 'x') + "program");
        WriteHostFile(At("program/README.TXT"), "Welcome to the game.\r\n");
        WriteHostFile(At("data/LEVELS/LEVEL1.MAP"), std::string(20000, '#'));
        WriteHostFile(At("data/LEVELS/DEEP/LEVEL2.MAP"), "..##..\r\n");
        WriteHostFile(At("data/STORY.TXT"), "Once upon a time.\r\n");
        WriteHostFile(At("music/THEME.MUS"), std::string(5000, '\x7F'));
        // The run bits are set by hand so that the unpacking test can see whether they come
        // through the archive.
        chmod(At("program/VARLO.EXE").c_str(), 0755);
    }
    // Reads the volumes of a set named QUARN until one is missing, so the result is empty when the
    // first is not there, and a gap hides what lies behind it. With disk folders, v = 0 is
    // disk1/QUARN.001. Callers check the count before they index.
    std::vector<std::string> Volumes(const std::string& folder, bool diskFolders) {
        std::vector<std::string> volumes;
        for (size_t v = 0;; ++v) {
            const std::string path = folder + (diskFolders ? "/disk" + std::to_string(v + 1) : "") +
                                     "/" + VolumeFileName("QUARN", v);
            if (!HostFileExists(path))
                return volumes;
            volumes.push_back(ReadHostFile(path));
        }
    }
    TempFolder Work;
};

TEST_F(PackerRun, MembersUnpackBackIntoTheirFolders) {
    MakeGame();
    const ToolRun run = Pack(
        {"-n", "QUARN", "-s", "30000", "-o", "out", "--disk-folders", "program", "data", "music"});
    ASSERT_EQ(run.ExitCode, 0) << run.Errors;
    const std::vector<std::string> volumes = Volumes(At("out"), true);
    // The game alone would fit one volume of 30000 bytes. The three unpacking programs bring the
    // set to three volumes or more, so this run also covers members that are cut.
    ASSERT_GE(volumes.size(), 3u);
    EXPECT_NE(run.Output.find("QUARN: 3 members, " + std::to_string(volumes.size()) + " volumes"),
              std::string::npos)
        << run.Output;
    EXPECT_NE(run.Output.find("member 2 (ZIP2.VER): data, 3 files, 2 folders"), std::string::npos)
        << run.Output;

    std::vector<std::string> members;
    std::string fault;
    // ReadWholeSet turns the volumes back into whole members, in the order in which the folders
    // were given to the packer.
    ASSERT_TRUE(ReadWholeSet(volumes, &members, &fault)) << fault;
    ASSERT_EQ(members.size(), 3u);
    const char* folders[] = {"program", "data", "music"};
    for (size_t m = 0; m < 3; ++m) {
        SCOPED_TRACE(folders[m]);
        const std::string install = At("install" + std::to_string(m + 1));
        // A member is a program with its archive behind it, so it is written out as TEMP.EXE, made
        // runnable and left to unpack itself in a folder of its own.
        WriteHostFile(install + "/TEMP.EXE", members[m]);
        chmod((install + "/TEMP.EXE").c_str(), 0755);
        const ToolRun unpack = RunTool({install + "/TEMP.EXE", "-d", "-o"}, install);
        ASSERT_EQ(unpack.ExitCode, 0) << unpack.Output << unpack.Errors;
        const std::string list = VerificationListName(static_cast<unsigned>(m + 1));
        // Beside what was packed, the folder must hold the program itself and the list the member
        // leaves there, and nothing else. Both names are added at the end, so the vector has to be
        // sorted again to match ListTree's order.
        std::vector<std::string> expected = ListTree(At(folders[m]));
        expected.push_back("TEMP.EXE");
        expected.push_back(list);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ListTree(install), expected);
        for (const std::string& name : ListTree(At(folders[m]))) {
            // ListTree gives folders with a slash at the end. They have no bytes to compare, and
            // the comparison of the trees has covered them already.
            if (name.back() != '/') {
                EXPECT_EQ(ReadHostFile(install + "/" + name),
                          ReadHostFile(At(folders[m]) + "/" + name))
                    << name;
            }
        }
    }
    // The list names each folder before what lies in it, sorts by name and ends every line with CR
    // LF. Neither the list nor TEMP.EXE is named in it.
    EXPECT_EQ(ReadHostFile(At("install2/ZIP2.VER")),
              "LEVELS/\r\nLEVELS/DEEP/\r\nLEVELS/DEEP/LEVEL2.MAP\r\nLEVELS/LEVEL1.MAP\r\n"
              "STORY.TXT\r\n");
    struct stat info {};
    ASSERT_EQ(stat(At("install1/VARLO.EXE").c_str(), &info), 0);
    // 0755 & 0111 is 0111: the run bits of owner, group and others must all be there. The read and
    // write bits are left out of the comparison.
    EXPECT_EQ(info.st_mode & 0111, 0111u) << "the game stays runnable";
}

TEST_F(PackerRun, UnzipListsAMembersFiles) {
    if (!HostFileExists("/usr/bin/unzip"))
        GTEST_SKIP() << "no unzip here";
    MakeGame();
    // Without -n the set is called QUARN and without -o it lands in Work, which is where Volumes
    // looks for it.
    ASSERT_EQ(Pack({"-s", "cd", "data"}).ExitCode, 0);
    std::vector<std::string> members;
    std::string fault;
    ASSERT_TRUE(ReadWholeSet(Volumes(Work.Path, false), &members, &fault)) << fault;
    ASSERT_EQ(members.size(), 1u);
    WriteHostFile(At("member.exe"), members[0]);
    const ToolRun list = RunTool({"/usr/bin/unzip", "-l", "member.exe"}, Work.Path);
    // unzip warns and ends with 1 when an archive's offsets do not count the bytes in front of it.
    // Exit code 0 and no errors therefore show that the offsets take in the unpacking program.
    EXPECT_EQ(list.ExitCode, 0) << list.Output << list.Errors;
    EXPECT_EQ(list.Errors, "");
    // ZIP1.VER is the archive's comment, which unzip prints above the list. The 5 files are three
    // files and the two entries for LEVELS/ and LEVELS/DEEP/, since unzip counts folders too.
    for (const char* name : {"ZIP1.VER", "LEVELS/", "LEVELS/DEEP/LEVEL2.MAP", "LEVELS/LEVEL1.MAP",
                             "STORY.TXT", "5 files"})
        EXPECT_NE(list.Output.find(name), std::string::npos) << name << " in\n" << list.Output;
}

TEST_F(PackerRun, TheFirstVolumeMayBeSmaller) {
    MakeGame();
    ASSERT_EQ(Pack({"-s", "50000", "-f", "20000", "program", "data"}).ExitCode, 0);
    const std::vector<std::string> volumes = Volumes(Work.Path, false);
    ASSERT_GE(volumes.size(), 2u);
    // The first volume must be filled to its last byte. The second must be larger than that, which
    // shows that -f holds for the first volume alone.
    EXPECT_EQ(volumes[0].size(), 20000u);
    EXPECT_GT(volumes[1].size(), 20000u);
}

// Without a manifest the media carry no settings, so the installer reads only the names it
// knows: a set of another name is packed, with a word that says so.
TEST_F(PackerRun, ASetTheInstallerWouldNotReadIsPackedWithANote) {
    MakeGame();
    const ToolRun other = Pack({"-n", "MYGAME", "-s", "cd", "data"});
    EXPECT_EQ(other.ExitCode, 0) << other.Errors;
    EXPECT_TRUE(HostFileExists(At("MYGAME.001")));
    EXPECT_NE(other.Errors.find("note: without a manifest the installer reads the set QUARN"),
              std::string::npos)
        << other.Errors;
    // A name the installer knows brings no note, in small letters too: nothing at all may be
    // written to the error output.
    EXPECT_EQ(Pack({"-n", "instvga", "-s", "cd", "data"}).Errors, "");
}

// The forms every GNU tool takes mean what the spelled-out ones do.
TEST_F(PackerRun, ValuesJoinedToTheirOptionsAndFoldersAfterTheDoubleDash) {
    MakeGame();
    // A folder whose name begins with a dash would be read as an option, so it can only be given
    // after "--".
    fs::rename(At("data"), At("-data"));
    const ToolRun run = Pack({"--name=JOINED", "-scd", "program", "--", "-data"});
    ASSERT_EQ(run.ExitCode, 0) << run.Errors;
    // Two members show that "-data" was taken as a folder, beside the one given before the double
    // dash.
    EXPECT_NE(run.Output.find("JOINED: 2 members"), std::string::npos) << run.Output;
    EXPECT_TRUE(HostFileExists(At("JOINED.001")));
}

TEST_F(PackerRun, HelpNamesTheOptions) {
    const ToolRun run = Pack({"--help"});
    EXPECT_EQ(run.ExitCode, 0);
    for (const char* text :
         {"usage: packer", "--size", "1.44m", "--first-size", "--disk-folders", "--stub", "--name"})
        EXPECT_NE(run.Output.find(text), std::string::npos) << text;
}

// A command line the packer must refuse. Says is a part of the message expected on the error
// output. The exit code is 2 for options that are unknown, lack a value, take none, do not go
// together or give a level out of range, and 1 for sizes, names, folders and programs it cannot
// use.
struct Refusal {
    const char* Name;
    std::vector<std::string> Arguments;
    int ExitCode;
    const char* Says;
};

void PrintTo(const Refusal& c, std::ostream* out) {
    *out << c.Name;
}

// PackerRun is a test fixture already, so only the parameter's interface is added. TestWithParam
// would bring in a second base of the class Test.
class PackerRefusals : public PackerRun, public ::testing::WithParamInterface<Refusal> {};

TEST_P(PackerRefusals, SayWhyAndWriteNothing) {
    // Every case gets all of these folders, but the packer looks only at the ones its arguments
    // name, so they do not disturb each other.
    MakeGame();
    WriteHostFile(At("bad/longername/A.TXT"), "x");
    WriteHostFile(At("clash/A.TXT"), "x");
    WriteHostFile(At("clash/a.txt"), "y");
    WriteHostFile(At("link/A.TXT"), "x");
    // The target is relative to the link's own folder, so the link leads to a file that exists: it
    // is refused for being a link, not for being broken.
    fs::create_symlink("A.TXT", At("link/B.TXT"));
    WriteHostFile(At("working/TEMP.EXE"), "x");
    WriteHostFile(At("command/temp.com"), "x");
    WriteHostFile(At("batch/SUB/TEMP.EXE"), "a working name below the top is a name like any");
    WriteHostFile(At("batch/TEMP.BAT"), "x");
    WriteHostFile(At("out/disk2/A.TXT"), "x");
    // The name is in small letters and its number is not that of member 1, which this folder would
    // become. List names are thus refused in either case and for other members' numbers too.
    WriteHostFile(At("list/zip12.ver"), "x");
    WriteHostFile(At("journal/Rollback.Jnl"), "x");
    WriteHostFile(At("backups/ROLLBACK.BAK/00000001.OLD"), "x");
    WriteHostFile(At("device/AUX.TXT"), "x");
    // Each of these two folders can be packed alone. They clash only when both go into one set,
    // and only because DOS does not tell MAPS from maps, so the cases give them together, in both
    // orders.
    WriteHostFile(At("maps/MAPS"), "a file");
    WriteHostFile(At("mapfolder/maps/A.MAP"), "a file in a folder of the same name");
    fs::create_directories(At("empty"));
    // Each name is a good 8.3 name, FOLDER10.DIR just so, which leaves the length as the one
    // reason to refuse. The folders have 122 characters, the slashes between them 10 and "/A.TXT"
    // 6, so the path has 138.
    std::string deep = At("deep");
    for (int level = 0; level < 11; ++level)
        deep += "/FOLDER" + std::to_string(level) + ".DIR";
    WriteHostFile(deep + "/A.TXT", "x"); // 11 times 11 characters and a name: past 98
    const ToolRun run = Pack(GetParam().Arguments);
    EXPECT_EQ(run.ExitCode, GetParam().ExitCode);
    EXPECT_NE(run.Errors.find(GetParam().Says), std::string::npos) << run.Errors;
    // The name with .tmp is looked for as well, so that a volume begun and then given up would be
    // noticed.
    EXPECT_FALSE(HostFileExists(At("QUARN.001")));
    EXPECT_FALSE(HostFileExists(At("QUARN.001.tmp")));
}

// 127 volumes of 300 bytes hold 38100 bytes, and the unpacking program with the folder "program"
// behind it needs more, so that size asks for too many volumes. The cases that expect "working
// files" each use a folder with such a name in it, in various mixtures of capitals and small
// letters.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackerRefusals,
    ::testing::Values(
        Refusal{"NoFolders", {"-s", "cd"}, 1, "no folders given"},
        Refusal{"MissingFolder", {"program", "nowhere"}, 1, "folder nowhere does not exist"},
        Refusal{"FileForFolder", {"program/README.TXT"}, 1, "is not a folder"},
        Refusal{"VolumeTooSmall", {"-s", "4", "program"}, 1, "too small"},
        Refusal{"FirstVolumeTooSmall", {"-s", "100", "-f", "10", "program"}, 1, "too small"},
        Refusal{"MoreThan127Volumes", {"-s", "300", "program"}, 1, "more than 127 volumes"},
        Refusal{"UnknownSize", {"-s", "2.88m", "program"}, 1, "not a volume size"},
        Refusal{"LongBaseName", {"-n", "QUARNQUARN", "program"}, 1, "not a base name"},
        Refusal{"BaseNameWithExtension", {"-n", "Q.EXE", "program"}, 1, "not a base name"},
        Refusal{"MissingStub",
                {"--stub", "/nonexistent/unpacker", "program"},
                1,
                "cannot read the unpacking program"},
        Refusal{"UnknownOption", {"--fast", "program"}, 2, "unknown option --fast"},
        Refusal{"LevelOutOfRange", {"--level", "0", "program"}, 2, "from 1 to 9"},
        Refusal{"OptionWithoutValue", {"program", "-s"}, 2, "-s needs a value"},
        Refusal{"LongOptionWithoutValue", {"program", "--size"}, 2, "--size needs a value"},
        Refusal{"ValueForAnOptionWithout", {"--dos=yes", "program"}, 2, "takes no value"},
        Refusal{"ListAmongOtherOptions", {"program", "--list", "out"}, 2, "--list goes alone"},
        Refusal{"PreviewWithoutAMedium",
                {"--preview", "out"},
                2,
                "--preview takes a folder for the pictures and pages, and a medium"},
        Refusal{"PreviewOfBareVolumes",
                {"program", "--preview", "out"},
                2,
                "--preview draws the screens of the media"},
        Refusal{"PreviewOfAFolderWithoutInstaller",
                {"--preview", "out", "program"},
                1,
                "cannot preview program: it holds no installer"},
        Refusal{"LongName", {"bad"}, 1, "\"longername\" is not a DOS 8.3 name"},
        Refusal{"NamesOnlyCaseTellsApart", {"clash"}, 1, "does not tell"},
        Refusal{"Link", {"link"}, 1, "links are not packed"},
        Refusal{"InstallerWorkingFile", {"working"}, 1, "working files"},
        Refusal{"VerificationListName", {"list"}, 1, "working files"},
        // The interpreter would run them for "temp -d -o" in the member's place.
        Refusal{"CommandBeforeTheMember", {"command"}, 1, "working files"},
        Refusal{"BatchBeforeTheMember", {"batch"}, 1, "working files"},
        // The rollback's journal and backup folder in the install directory.
        Refusal{"RollbackJournal", {"journal"}, 1, "working files"},
        Refusal{"RollbackBackupFolder", {"backups"}, 1, "working files"},
        // A second run would pack the first one's volumes into the game.
        Refusal{"OutputInsideAPackedFolder",
                {"-o", "program/OUT", "program", "data"},
                1,
                "lies inside the folder program"},
        Refusal{"OutputIsAPackedFolder", {"-o", "data", "program", "data"}, 1, "lies inside"},
        Refusal{"PackedFolderWhereADiskGoes",
                {"-o", "out", "--disk-folders", "out/disk2"},
                1,
                "where the packer writes a disk"},
        Refusal{"DeviceName",
                {"device"},
                1,
                "\"AUX.TXT\" is the DOS device AUX: DOS opens the device for that name, "
                "whatever its extension"},
        // The unpacking program cannot replace the one with the other, on DOS or on Linux.
        Refusal{"FolderWhereAnEarlierMemberPutAFile",
                {"maps", "mapfolder"},
                1,
                "QUARN member 2 (mapfolder): its folder \"maps/\" stands where member 1 put "
                "the file \"MAPS\""},
        Refusal{"FileWhereAnEarlierMemberPutAFolder",
                {"mapfolder", "maps"},
                1,
                "QUARN member 2 (maps): its file \"MAPS\" stands where member 1 put the "
                "folder \"maps/\""},
        Refusal{"EmptyFolder", {"empty"}, 1, "is empty"},
        Refusal{"NameLongerThanAListLine", {"deep"}, 1, "longer than the 98 characters"}),
    [](const ::testing::TestParamInfo<Refusal>& c) { return c.param.Name; });

// A publisher learns which messages are formats, and what they are given, from --help and the
// manual page; both follow the installer's one list of messages.
TEST(PackerHelp, NamesTheMessagesThatAreFormats) {
    struct Listed {
        int Number;
        bool Format;
    };
    // The list of messages is included with MESSAGE defined to keep just the number and whether
    // the use is anything but Plain. A message added there is thus tested here without a change to
    // this file.
    const Listed messages[] = {
#define MESSAGE(name, number, use, arguments, room, widest) {number, std::string(#use) != "Plain"},
#include "base/Messages.def"
#undef MESSAGE
    };
    TempFolder work;
    const ToolRun help = RunTool({PACKER_PATH, "--help"}, work.Path);
    ASSERT_EQ(help.ExitCode, 0);
    const std::string page = ReadHostFile(TEST_SOURCE_DIR "/docs/man/game-installer-pack.1");
    const size_t section = page.find(".SH MESSAGES THAT ARE FORMATS");
    ASSERT_NE(section, std::string::npos);
    // The search for the next heading starts 4 characters on, past this section's own ".SH ". If
    // it is the last section, find gives npos, and substr then takes everything to the end of the
    // page.
    const std::string formats = page.substr(section, page.find(".SH ", section + 4) - section);
    for (const Listed& message : messages) {
        const std::string number = std::to_string(message.Number);
        // The line break before the number and the word after it keep message 1 from being found
        // in the line of message 11. The comparison works both ways: a format must be listed, and
        // a plain message must not be.
        EXPECT_EQ(help.Output.find("\n  " + number + " Message") != std::string::npos,
                  message.Format)
            << "message " << number << " in --help";
        EXPECT_EQ(formats.find(".TP\n.B " + number + "\n") != std::string::npos, message.Format)
            << "message " << number << " on the manual page";
    }
}

struct NameCase {
    const char* Name;
    bool Dos;
};

class DosNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(DosNames, AreEightDotThree) {
    EXPECT_EQ(IsDosName(GetParam().Name), GetParam().Dos);
}

// The cases stand on both sides of each limit: 8 characters pass and 9 do not, an extension of 3
// passes and one of 4 does not, and a dot needs something before and after it. Device names fail
// in small letters and with an extension too. With no function to name them, the cases are
// numbered, since most of these names could not be part of a test's name.
INSTANTIATE_TEST_SUITE_P(
    Names, DosNames,
    ::testing::Values(NameCase{"README.TXT", true}, NameCase{"varlo.exe", true},
                      NameCase{"A", true}, NameCase{"ABCDEFGH.ABC", true},
                      NameCase{"~$#{}-_@.!'`", true}, NameCase{"ABCDEFGHI", false},
                      NameCase{"A.ABCD", false}, NameCase{"A.B.C", false}, NameCase{".TXT", false},
                      NameCase{"A.", false}, NameCase{"", false}, NameCase{"A B", false},
                      NameCase{"A+B", false}, NameCase{"CON", false}, NameCase{"nul.txt", false},
                      NameCase{"LPT1.DOC", false}, NameCase{"\xC4.TXT", false}));

class MemberArchive : public ::testing::TestWithParam<int> {};

// The packer deflates the files itself, on every processor, and hands libzip the result, with
// the level's mark in the entries as libzip sets it.
TEST_P(MemberArchive, IsTheArchiveLibzipWouldWriteByItself) {
    // Noise hardly deflates at all and the text deflates well. Both are far longer than the 32 KB
    // window of deflate, so matches reach across the places where work on a file might be divided.
    std::mt19937 random(31);
    std::string noise(300000, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    std::string text;
    while (text.size() < 200000)
        text += "The tiles of level " + std::to_string(random() % 40) + " wait.\r\n";
    // Among the entries are a folder, a long run of one character, an empty file, a file of one
    // byte and one that is stored instead of deflated. The modes carry the Unix file type as well:
    // 040755 is a folder and 0100644 a plain file.
    std::vector<ArchiveEntry> entries = {
        {"LEVELS/", "", 040755}, {"LEVELS/ONE.MAP", std::string(70000, '#')},
        {"STORY.TXT", text},     {"SOUND.RAW", noise},
        {"EMPTY.TXT", ""},       {"STORED.DAT", text.substr(0, 5000), 0100644, true},
        {"A.TXT", "a"},
    };
    // A fixed time keeps the bytes of both archives from depending on when the test runs.
    for (ArchiveEntry& entry : entries)
        entry.ModifiedTime = 1000000000;
    std::string member, error;
    ASSERT_TRUE(WriteMemberArchive("", entries, "ZIP1.VER", &member, &error, GetParam())) << error;
    // Both archives have nothing in front of them here, so their offsets count from 0.
    EXPECT_TRUE(member == ReferenceArchive("", entries, "ZIP1.VER", GetParam()))
        << "the archives differ";
}

INSTANTIATE_TEST_SUITE_P(Levels, MemberArchive, ::testing::Values(1, 2, 3, 6, 8, 9));

} // namespace
