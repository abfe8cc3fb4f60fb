/*
 * Builds self-extracting members by joining the unpacking program to an archive, runs each one in
 * a scratch folder and judges it by its exit code, its messages and the tree it leaves. Member()
 * goes through the packer's own library, while MakeZipMember() sets sizes and layouts by hand for
 * the cases that need odd ones. Either result has to go through Place() before Run() can start it,
 * and a test may do so several times in the same folder. Most refusals are checked twice over: by
 * the message, and by Left() showing that nothing was written.
 */
#include "tests/tools/ToolTest.h"
#include "tests/tools/unpacker/ZipWriter.h"
#include "tools/packer/MemberWriter.h"
#include "tools/unpacker/common/Unpacking.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// With store set the data goes into the archive uncompressed, so a test can find its bytes in the
// finished member and damage them.
ArchiveEntry File(const std::string& name, const std::string& data, bool store = false) {
    ArchiveEntry entry;
    entry.Name = name;
    entry.Data = data;
    entry.Store = store;
    return entry;
}

ArchiveEntry Folder(const std::string& name) {
    ArchiveEntry entry;
    entry.Name = name;
    entry.UnixMode = S_IFDIR | 0755;
    return entry;
}

// A zip archive keeps a link as an entry whose data is the target's path; only the file type in
// the Unix mode tells it from a plain file.
ArchiveEntry Link(const std::string& name, const std::string& target) {
    ArchiveEntry entry = File(name, target, true);
    entry.UnixMode = S_IFLNK | 0777;
    return entry;
}

// A file below `depth` folders of one letter.
std::string Nested(int depth, const std::string& folder = "D") {
    // Nested(2) gives D/D/X.TXT. The length grows by the folder's name and a slash for each level,
    // plus five for X.TXT.
    std::string name;
    for (int i = 0; i < depth; ++i)
        name += folder + "/";
    return name + "X.TXT";
}

// A linear congruential generator with a fixed seed: every run gets the same bytes, the first
// being 0xDC, and deflate can hardly shrink them. The unsigned state wraps at 32 bits by design,
// and the byte is taken from bit 16 up because the lowest bits of such a generator repeat after
// short cycles.
std::string Pseudorandom(size_t size) {
    std::string bytes(size, '\0');
    uint32_t state = 12345;
    for (char& c : bytes) {
        state = state * 1103515245 + 12345;
        c = static_cast<char>(state >> 16);
    }
    return bytes;
}

// The member runs as TEMP.EXE in Install, a folder inside Work, so that anything that lands
// beside Install has left the install directory.
class Unpacker : public ::testing::Test {
  protected:
    void SetUp() override {
        Stub = ReadHostFile(UNPACKER_PATH);
        ASSERT_FALSE(Stub.empty());
        Install = Work.Path + "/install";
        // Writing a file and removing it again leaves Install present and empty, the state that
        // Left() reports as "install/" alone.
        WriteHostFile(Install + "/.keep", "");
        std::remove((Install + "/.keep").c_str());
    }
    // The comment becomes the archive's comment, from which the program takes the name of its
    // list. EXPECT_TRUE is used because the ASSERT macros cannot return from a function that has a
    // result.
    std::string Member(const std::vector<ArchiveEntry>& entries,
                       const std::string& comment = "ZIP1.VER") {
        std::string member, error;
        EXPECT_TRUE(WriteMemberArchive(Stub, entries, comment, &member, &error)) << error;
        return member;
    }
    void Place(const std::string& member) {
        WriteHostFile(Install + "/TEMP.EXE", member);
        chmod((Install + "/TEMP.EXE").c_str(), 0755);
    }
    ToolRun Run(std::vector<std::string> arguments = {"-d", "-o"}) {
        // The vector is the function's own copy, so putting the program's path in front leaves the
        // caller's arguments as they were.
        arguments.insert(arguments.begin(), Install + "/TEMP.EXE");
        return RunTool(arguments, Install);
    }
    // Everything in the work folder but the member itself.
    std::vector<std::string> Left() {
        std::vector<std::string> names = ListTree(Work.Path);
        // This three-argument std::remove is the algorithm that shifts the kept names forward, not
        // the function of the same name that deletes a file. When TEMP.EXE is not listed, nothing
        // is erased.
        names.erase(std::remove(names.begin(), names.end(), "install/TEMP.EXE"), names.end());
        return names;
    }
    TempFolder Work;
    std::string Install;
    std::string Stub;
};

TEST_F(Unpacker, UnpacksFoldersAndFilesAndListsThem) {
    const std::string big = Pseudorandom(300000);
    Place(Member({Folder("DATA/"), File("DATA/A.TXT", "alpha\r\n"), File("B.TXT", "", true),
                  File("DEEP/ER/C.BIN", big), File("D.TXT", "stored", true)},
                 "ZIP7.VER"));
    const ToolRun run = Run();
    ASSERT_EQ(run.ExitCode, UnpackDone) << run.Output << run.Errors;
    // DEEP/ and DEEP/ER/ have no entries of their own; they are listed just before the first file
    // that needs them. The list does not name itself, and it is not among the four files counted
    // in the summary line.
    EXPECT_EQ(ReadHostFile(Install + "/ZIP7.VER"),
              "DATA/\r\nDATA/A.TXT\r\nB.TXT\r\nDEEP/\r\nDEEP/ER/\r\nDEEP/ER/C.BIN\r\nD.TXT\r\n");
    EXPECT_EQ(ReadHostFile(Install + "/DATA/A.TXT"), "alpha\r\n");
    EXPECT_TRUE(HostFileExists(Install + "/B.TXT"));
    EXPECT_EQ(ReadHostFile(Install + "/B.TXT"), "");
    // Compared inside EXPECT_TRUE so that a failure does not print 300000 binary bytes.
    EXPECT_TRUE(ReadHostFile(Install + "/DEEP/ER/C.BIN") == big);
    EXPECT_EQ(ReadHostFile(Install + "/D.TXT"), "stored");
    EXPECT_EQ(Left(), (std::vector<std::string>{"install/", "install/B.TXT", "install/D.TXT",
                                                "install/DATA/", "install/DATA/A.TXT",
                                                "install/DEEP/", "install/DEEP/ER/",
                                                "install/DEEP/ER/C.BIN", "install/ZIP7.VER"}));
    for (const char* line : {"creating DATA/", "unpacking DATA/A.TXT", "unpacking DEEP/ER/C.BIN",
                             "ZIP7.VER: 4 files, 3 folders"})
        EXPECT_NE(run.Output.find(line), std::string::npos) << line << " in\n" << run.Output;
}

TEST_F(Unpacker, ReadsItsArchiveWhenRunFromACopyInMemory) {
    Place(Member({File("A.TXT", "alpha"), File("TEMP.EXE", "the program is in memory")}));
    // Without any execute bit the file cannot be started by its path, so a successful run must
    // have come from the copy in memory. That is also why an entry named TEMP.EXE is accepted
    // here, while the OwnFile case below has it refused.
    chmod((Install + "/TEMP.EXE").c_str(), 0644);
    const ToolRun run = RunTool({Install + "/TEMP.EXE", "-d", "-o"}, Install, true);
    ASSERT_EQ(run.ExitCode, UnpackDone) << run.Output << run.Errors;
    EXPECT_EQ(ReadHostFile(Install + "/A.TXT"), "alpha");
    EXPECT_EQ(ReadHostFile(Install + "/ZIP1.VER"), "A.TXT\r\nTEMP.EXE\r\n");
}

TEST_F(Unpacker, KeepsTheExecuteBit) {
    ArchiveEntry game = File("VARLO.EXE", "game");
    game.UnixMode = S_IFREG | 0755;
    Place(Member({game, File("README.TXT", "text")}));
    ASSERT_EQ(Run().ExitCode, UnpackDone);
    struct stat info {};
    ASSERT_EQ(stat((Install + "/VARLO.EXE").c_str(), &info), 0);
    // Only the owner's bit is asked for, since a umask may take the others away. README.TXT must
    // have none of the three.
    EXPECT_EQ(info.st_mode & 0100, 0100u);
    ASSERT_EQ(stat((Install + "/README.TXT").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0111, 0u);
}

TEST_F(Unpacker, WithoutDFilesLandInTheDirectoryItself) {
    Place(Member({Folder("DATA/"), File("DATA/A.TXT", "a"), File("B\\C.TXT", "c")}));
    const ToolRun run = Run({"-o"});
    ASSERT_EQ(run.ExitCode, UnpackDone) << run.Errors;
    // Without -d an entry keeps only the last part of its name, and a backslash separates parts as
    // a slash does: B\C.TXT lands as C.TXT. The folder entry is neither made nor listed.
    EXPECT_EQ(ReadHostFile(Install + "/ZIP1.VER"), "A.TXT\r\nC.TXT\r\n");
    EXPECT_EQ(Left(), (std::vector<std::string>{"install/", "install/A.TXT", "install/C.TXT",
                                                "install/ZIP1.VER"}));
}

TEST_F(Unpacker, WithoutDFilesOfTheSameNameRefuse) {
    // Both names shrink to X.TXT. The -o given below permits replacing files that were there
    // before the run, not one entry of an archive overwriting another.
    Place(Member({File("A/X.TXT", "1"), File("B/X.TXT", "2")}));
    const ToolRun run = Run({"-o"});
    EXPECT_EQ(run.ExitCode, UnpackRefused);
    EXPECT_NE(run.Errors.find("another entry lands on X.TXT"), std::string::npos) << run.Errors;
    EXPECT_EQ(Left(), std::vector<std::string>{"install/"});
}

TEST_F(Unpacker, WithoutOAnExistingFileStopsEverythingBeforeItStarts) {
    WriteHostFile(Install + "/B.TXT", "mine");
    // A.TXT and DATA/ come before the file that clashes, so finding neither of them afterwards
    // proves that the check runs over the whole archive first.
    Place(Member({File("A.TXT", "a"), Folder("DATA/"), File("B.TXT", "theirs")}));
    const ToolRun refused = Run({"-d"});
    EXPECT_EQ(refused.ExitCode, UnpackRefused);
    EXPECT_NE(refused.Errors.find("B.TXT exists already; -o replaces"), std::string::npos)
        << refused.Errors;
    EXPECT_EQ(Left(), (std::vector<std::string>{"install/", "install/B.TXT"}));
    EXPECT_EQ(ReadHostFile(Install + "/B.TXT"), "mine");

    // The two options may also be joined behind one dash. The same member now succeeds and
    // replaces the file.
    ASSERT_EQ(Run({"-do"}).ExitCode, UnpackDone);
    EXPECT_EQ(ReadHostFile(Install + "/B.TXT"), "theirs");
}

// DOS has one name for readme.txt and README.TXT, and the installer's drives match names so: a
// later member's file replaces the earlier one's whatever the case of its name, and its folders
// are the folders already there.
TEST_F(Unpacker, ReplacesAFileOrTakesAFolderThatIsThereInAnotherCase) {
    Place(Member({Folder("maps/"), File("maps/A.MAP", "a"), File("readme.txt", "first")}));
    ASSERT_EQ(Run().ExitCode, UnpackDone);
    Place(Member({Folder("MAPS/"), File("MAPS/B.MAP", "b"), File("README.TXT", "second")},
                 "ZIP2.VER"));
    const ToolRun run = Run();
    ASSERT_EQ(run.ExitCode, UnpackDone) << run.Output << run.Errors;
    // The names already on the disk win: B.MAP goes into maps/, and README.TXT's data goes under
    // readme.txt. No second spelling of either appears.
    EXPECT_EQ(Left(), (std::vector<std::string>{"install/", "install/ZIP1.VER", "install/ZIP2.VER",
                                                "install/maps/", "install/maps/A.MAP",
                                                "install/maps/B.MAP", "install/readme.txt"}));
    EXPECT_EQ(ReadHostFile(Install + "/readme.txt"), "second");
    // Without -o the file that is there in another case stops it as one of the same name does.
    Place(Member({File("Readme.Txt", "third")}, "ZIP3.VER"));
    EXPECT_EQ(Run({"-d"}).ExitCode, UnpackRefused);
    EXPECT_EQ(ReadHostFile(Install + "/readme.txt"), "second");
}

TEST_F(Unpacker, TellsHowItIsUsed) {
    Place(Member({File("A.TXT", "a")}));
    const ToolRun help = Run({"--help"});
    EXPECT_EQ(help.ExitCode, UnpackDone);
    EXPECT_NE(help.Output.find("usage: temp [-d] [-o]"), std::string::npos);
    // Help goes to the output and ends as a success, while an unknown argument goes to the errors
    // with an exit code of its own. Neither unpacks anything.
    const ToolRun wrong = Run({"-x"});
    EXPECT_EQ(wrong.ExitCode, UnpackUsage);
    EXPECT_NE(wrong.Errors.find("unknown argument -x"), std::string::npos);
    EXPECT_EQ(Left(), std::vector<std::string>{"install/"});
}

// Name becomes part of the test's name, so it must be unique and made of letters and digits. Says
// is the piece of the message expected in both the output and the errors.
struct Hostile {
    const char* Name;
    std::vector<ArchiveEntry> Entries;
    const char* Says;
};

// GoogleTest finds this by argument-dependent lookup and uses it in place of a dump of the
// structure's bytes.
void PrintTo(const Hostile& c, std::ostream* out) {
    *out << c.Name;
}

class HostileEntries : public Unpacker, public ::testing::WithParamInterface<Hostile> {};

// A good file comes first in every archive: a refusal must come before anything is written.
TEST_P(HostileEntries, AreRefusedBeforeAnythingIsWritten) {
    std::vector<ArchiveEntry> entries = {File("GOOD.TXT", "good")};
    for (ArchiveEntry entry : GetParam().Entries) {
        const size_t at = entry.Name.find("WORK");
        if (at != std::string::npos)
            entry.Name.replace(at, 4, Work.Path);
        entries.push_back(entry);
    }
    Place(Member(entries));
    const ToolRun run = Run();
    EXPECT_EQ(run.ExitCode, UnpackRefused) << run.Output;
    EXPECT_NE(run.Errors.find(GetParam().Says), std::string::npos) << run.Errors;
    EXPECT_NE(run.Output.find(GetParam().Says), std::string::npos) << "the log tells it too";
    EXPECT_EQ(Left(), std::vector<std::string>{"install/"});
    // Left() hides TEMP.EXE, so its size is compared separately; the OwnFile case would leave it
    // one byte long if the entry were unpacked.
    EXPECT_EQ(ReadHostFile(Install + "/TEMP.EXE").size(), Member(entries).size());
}

// Two cases reach different length limits: Nested(3000) makes a name of 6005 characters, while
// Nested(33, "AB") makes one of 33 * 3 + 5 = 104, which is too long only for a line of the list.
// OwnList is spelled in lower case because the list's name must be protected in any case.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileEntries,
    ::testing::Values(
        Hostile{"ParentFolder", {File("../EVIL.TXT", "x")}, "would land outside"},
        Hostile{"ParentFolderDeeper", {File("A/../../EVIL.TXT", "x")}, "would land outside"},
        Hostile{"ParentFolderEntry", {Folder("../UP/")}, "would land outside"},
        Hostile{"BackslashParent", {File("..\\EVIL.TXT", "x")}, "would land outside"},
        Hostile{"ThreeDots", {File("A/.../EVIL.TXT", "x")}, "would land outside"},
        Hostile{"DotsAndASpace", {File(". ./EVIL.TXT", "x")}, "would land outside"},
        Hostile{"BackslashDeeper", {File("A\\..\\..\\EVIL.TXT", "x")}, "would land outside"},
        Hostile{"AbsolutePath", {File("WORK/EVIL.TXT", "x")}, "absolute path"},
        Hostile{"BackslashRoot", {File("\\EVIL.TXT", "x")}, "absolute path"},
        Hostile{"DriveLetter", {File("C:EVIL.TXT", "x")}, "names a drive"},
        Hostile{"DriveAndRoot", {File("C:\\EVIL.TXT", "x")}, "names a drive"},
        Hostile{"Device", {File("NUL:", "x")}, "names a drive"},
        Hostile{"Wildcard", {File("*.TXT", "x")}, "has a wildcard"},
        Hostile{"WildcardInAFolder", {File("A?/B.TXT", "x")}, "has a wildcard"},
        Hostile{"SymbolicLink", {Link("LINK", "../../outside")}, "symbolic link"},
        Hostile{
            "LinkThenFileThroughIt", {Link("D", "/tmp"), File("D/EVIL.TXT", "x")}, "symbolic link"},
        Hostile{"EmptyComponent", {File("A//B.TXT", "x")}, "not a plain relative name"},
        Hostile{"DotComponent", {File("./B.TXT", "x")}, "not a plain relative name"},
        Hostile{"OwnList", {File("zip1.ver", "GOOD.TXT\r\n")}, "would replace ZIP1.VER"},
        Hostile{"OwnFile", {File("TEMP.EXE", "x")}, "would replace this program"},
        Hostile{"DeepFolders", {File(Nested(3000), "x")}, "has a name too long"},
        Hostile{"LongerThanAListLine", {File(Nested(33, "AB"), "x")}, "too long for its list"},
        Hostile{"C1AsAByte", {File("CSI\x9B.TXT", "x")}, "has a control character"},
        Hostile{"TitleSequence", {File("\x1B]2;owned\a.TXT", "x")}, "has a control character"}),
    [](const ::testing::TestParamInfo<Hostile>& c) { return c.param.Name; });

// What a terminal would take as a command: C0 controls but the line end, DEL, C1 controls.
bool HoldsControlCharacters(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        // Without the cast a byte such as 0xE9 would be negative where char is signed and would
        // count as below 0x20. The test goes byte by byte, so a C1 control written in UTF-8, as C2
        // 9B, is caught by its second byte.
        const uint8_t c = static_cast<uint8_t>(text[i]);
        if ((c < 0x20 && c != '\n') || c == 0x7F || (c >= 0x80 && c <= 0x9F))
            return true;
    }
    return false;
}

TEST_F(Unpacker, ShowsARefusedNameWithItsControlCharactersAsCodes) {
    // The literals are split after \x9B because a hex escape takes in every hex digit that
    // follows: unsplit, the 2 of 2J would become part of it. The three names cover an ESC
    // sequence, a C1 control as a single byte and the same control in UTF-8.
    for (const std::string& name : {std::string("\x1B]2;owned\a.TXT"),
                                    std::string("\x9B"
                                                "2J.TXT"),
                                    std::string("\xC2\x9B"
                                                "2J.TXT")}) {
        // written by hand: the packer's library takes no such name
        Place(MakeZipMember(Stub, {{name, "x"}}, "ZIP1.VER"));
        const ToolRun run = Run();
        EXPECT_EQ(run.ExitCode, UnpackRefused);
        EXPECT_FALSE(HoldsControlCharacters(run.Output)) << run.Output;
        EXPECT_FALSE(HoldsControlCharacters(run.Errors)) << run.Errors;
        // Each of the three names begins with a byte that has to be shown as a code, so the code
        // must follow the opening quote directly.
        EXPECT_NE(run.Errors.find("refused entry \"\\x"), std::string::npos) << run.Errors;
    }
    Place(Member({File("\x1B]2;owned\a.TXT", "x")}));
    // Pins the exact spelling: a backslash, an x and two upper-case hex digits for ESC and BEL,
    // with the printable characters between them unchanged.
    EXPECT_NE(Run().Errors.find("\"\\x1B]2;owned\\x07.TXT\""), std::string::npos);
    EXPECT_EQ(Left(), std::vector<std::string>{"install/"});
}

// The file-size limit stands in for a disk that fills: an unpacking that wrote past the
// declared size would meet it and say so as a write that failed.
class FileSizeLimit {
  public:
    // Lowers only the soft limit, which an ordinary process may raise again up to the hard one.
    // Child processes inherit both the limit and the ignored signal, even across exec, so in the
    // unpacking program a write past the limit fails with an error instead of SIGXFSZ killing it.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &Saved);
        rlimit limit = Saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
        OldHandler = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit() {
        // The limit goes back first, so the signal is still ignored for as long as the low limit
        // holds.
        setrlimit(RLIMIT_FSIZE, &Saved);
        std::signal(SIGXFSZ, OldHandler);
    }
    // A copy would restore the limit and the handler a second time, perhaps in the middle of
    // another object's life.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit Saved{};
    void (*OldHandler)(int) = nullptr;
};

TEST_F(Unpacker, StopsInflatingAtTheDeclaredSize) {
    // 16 MiB of zeros deflate to very little, yet the entry declares 100 bytes. Inflating it all
    // would run into the 1 MiB limit below and give a write error instead of the message expected
    // here.
    ZipItem bomb{"BOMB.BIN", std::string(16 << 20, '\0')};
    bomb.DeclaredSize = 100;
    Place(MakeZipMember(Stub, {{"GOOD.TXT", "good"}, bomb}, "ZIP1.VER"));
    ToolRun run;
    {
        // The limit holds for the test process too, so its scope covers the run alone; the member
        // is written before it and the results are checked after it.
        const FileSizeLimit limit(1 << 20);
        run = Run();
    }
    EXPECT_EQ(run.ExitCode, UnpackDamaged);
    EXPECT_NE(run.Errors.find("\"BOMB.BIN\" is damaged: it holds more than the 100 bytes it "
                              "declares"),
              std::string::npos)
        << run.Errors;
    // Too much data shows only while inflating, so the good file before it is already in place and
    // stays. The half-written one and the list do not.
    EXPECT_EQ(Left(), (std::vector<std::string>{"install/", "install/GOOD.TXT"}));
}

TEST_F(Unpacker, RefusesAStoredEntryWhoseSizesDisagreeBeforeWritingAnything) {
    // The last value, false, stores the data uncompressed. A stored entry must have equal packed
    // and unpacked sizes, so 5000 against 100 can be seen from the headers alone, and GOOD.TXT is
    // not written either.
    ZipItem stored{"STORED.BIN", std::string(5000, 'x'), false};
    stored.DeclaredSize = 100;
    Place(MakeZipMember(Stub, {{"GOOD.TXT", "good"}, stored}, "ZIP1.VER"));
    const ToolRun run = Run();
    EXPECT_EQ(run.ExitCode, UnpackDamaged);
    EXPECT_NE(run.Errors.find("entry \"STORED.BIN\" cannot be unpacked"), std::string::npos)
        << run.Errors;
    EXPECT_EQ(Left(), std::vector<std::string>{"install/"});
}

TEST_F(Unpacker, ReadsTheSixtyFourBitEndRecord) {
    const std::vector<ZipItem> items = {
        {"DATA/", ""}, {"DATA/A.TXT", "alpha"}, {"B.TXT", "beta", false}};
    for (const bool marked : {true, false}) {
        SCOPED_TRACE(marked ? "needed" : "there though not needed");
        std::string member =
            MakeZipMember(Stub, items, "ZIP2.VER", ZipLayout{true, nullptr, marked});
        Place(member);
        const ToolRun run = Run();
        ASSERT_EQ(run.ExitCode, UnpackDone) << run.Errors;
        EXPECT_EQ(ReadHostFile(Install + "/ZIP2.VER"), "DATA/\r\nDATA/A.TXT\r\nB.TXT\r\n");
        EXPECT_EQ(ReadHostFile(Install + "/DATA/A.TXT"), "alpha");
        // Removed so that the second pass has to write its own list. The other files may stay,
        // since Run() passes -o by default.
        std::remove((Install + "/ZIP2.VER").c_str());
    }

    // The locator, 20 bytes before the end record, pointing one byte past the record.
    std::string member = MakeZipMember(Stub, items, "ZIP2.VER", ZipLayout{true});
    // Counts back from the end: 8 bytes of comment, 22 of end record and 20 of locator, so the
    // locator starts 50 bytes before the end. The signature check below guards this sum.
    const size_t locator = member.size() - 8 /* comment */ - 22 - 20;
    ASSERT_EQ(member.compare(locator, 4, "PK\x06\x07"), 0);
    // Byte 8 of the locator is the lowest byte of the 64-bit little-endian offset at which the
    // record should start, so changing it makes the offset point elsewhere.
    ++member[locator + 8];
    Place(member);
    const ToolRun broken = Run();
    EXPECT_EQ(broken.ExitCode, UnpackDamaged);
    EXPECT_NE(broken.Errors.find("its directory is not where it says"), std::string::npos)
        << broken.Errors;
}

TEST_F(Unpacker, GivesEachFileTheTimeItsEntrySays) {
    Place(MakeZipMember(Stub, {{"A.TXT", "alpha"}}, "ZIP1.VER"));
    ASSERT_EQ(Run().ExitCode, UnpackDone);
    struct stat info {};
    ASSERT_EQ(stat((Install + "/A.TXT").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, 1735732800); // 2025-01-01 12:00:00, a DOS time read as UTC
}

// The packer gives each entry its file's time as a DOS time in UTC, which is how the unpacking
// program reads it: a file packed where the clock runs two hours ahead of UTC, or anywhere
// else, lands with the time it had.
TEST_F(Unpacker, GivesAPackedFileTheTimeItHadWhereverItWasPacked) {
    ArchiveEntry file = File("A.TXT", "alpha");
    // DOS times count in steps of two seconds, so an odd second could not come back unchanged.
    file.ModifiedTime = 1000000000; // 2001-09-09 01:46:40 UTC, an even second
    const char* const zone = std::getenv("TZ");
    // The value is copied before setenv, which may invalidate the string that getenv returned.
    // After that the pointer serves only to tell an unset TZ from an empty one.
    const std::string saved = zone != nullptr ? zone : "";
    setenv("TZ", "XST-2", 1); // two hours east of UTC, without a zone file
    tzset();
    // Packing must happen while the other zone is in force. The old zone is back before the
    // program runs, so a time packed as local time would land two hours off from one read as UTC.
    const std::string member = Member({file});
    if (zone != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    Place(member);
    ASSERT_EQ(Run().ExitCode, UnpackDone);
    struct stat info {};
    ASSERT_EQ(stat((Install + "/A.TXT").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, 1000000000);
}

TEST_F(Unpacker, RefusesSpecialFiles) {
    ArchiveEntry device = File("DEV", "");
    // Gives the entry the type of a character device, neither a regular file, a folder nor a link.
    device.UnixMode = S_IFCHR | 0644;
    Place(Member({device}));
    const ToolRun run = Run();
    EXPECT_EQ(run.ExitCode, UnpackRefused);
    EXPECT_NE(run.Errors.find("not a file or a folder"), std::string::npos) << run.Errors;
}

TEST_F(Unpacker, RefusesAFileWhereAFolderGoes) {
    // The first entry makes A a file and the second needs A as a folder. The clash lies within the
    // archive, so it is found before anything is written, though the exit code is the one for
    // damage.
    Place(Member({File("A", "file"), File("A/B.TXT", "x")}));
    const ToolRun run = Run();
    EXPECT_EQ(run.ExitCode, UnpackDamaged);
    EXPECT_NE(run.Errors.find("both a file and a folder"), std::string::npos) << run.Errors;
    EXPECT_EQ(Left(), std::vector<std::string>{"install/"});
}

// Where the data of a member's first entry starts.
size_t FirstDataOffset(const std::string& member, size_t stubSize) {
    // Reads a 16-bit little-endian number. Each byte is made unsigned first, or one above 0x7F
    // could be sign-extended and spoil the sum.
    const auto word = [&](size_t at) {
        return static_cast<size_t>(static_cast<uint8_t>(member[at])) |
               static_cast<size_t>(static_cast<uint8_t>(member[at + 1])) << 8;
    };
    // The archive starts where the program ends. A local header has 30 fixed bytes, with the
    // lengths of the name and the extra field at 26 and 28, and both follow it: BIG.BIN without an
    // extra field puts the data at stubSize + 37.
    return stubSize + 30 + word(stubSize + 26) + word(stubSize + 28);
}

TEST_F(Unpacker, ABadCrcLeavesNoFileUnderItsName) {
    const std::string second = "The second file, whose bytes get damaged.";
    std::string member = Member(
        {File("FIRST.TXT", "first"), File("SECOND.TXT", second, true), File("THIRD.TXT", "3")});
    const size_t at = member.rfind(second);
    ASSERT_NE(at, std::string::npos);
    // Turns the e of "second" into E. The entry is stored, so its length and structure stay right
    // and only the checksum can give the change away.
    member[at + 5] ^= 0x20;
    Place(member);
    const ToolRun run = Run();
    EXPECT_EQ(run.ExitCode, UnpackDamaged);
    EXPECT_NE(run.Errors.find("\"SECOND.TXT\" is damaged"), std::string::npos) << run.Errors;
    // The file before it is whole; no list, no half file, no temporary file stays.
    EXPECT_EQ(Left(), (std::vector<std::string>{"install/", "install/FIRST.TXT"}));
    EXPECT_EQ(ReadHostFile(Install + "/FIRST.TXT"), "first");
}

TEST_F(Unpacker, DamagedDeflateDataLeavesNoFileUnderItsName) {
    // The pseudorandom half comes first and barely compresses, so the 64 bytes inverted from
    // offset 1000 on are sure to lie within this entry's deflate data.
    std::string member = Member({File("BIG.BIN", Pseudorandom(100000) + std::string(100000, 'a'))});
    const size_t at = FirstDataOffset(member, Stub.size());
    for (size_t i = 0; i < 64; ++i)
        member[at + 1000 + i] = static_cast<char>(~member[at + 1000 + i]);
    Place(member);
    const ToolRun run = Run();
    EXPECT_EQ(run.ExitCode, UnpackDamaged);
    EXPECT_NE(run.Errors.find("\"BIG.BIN\" is damaged"), std::string::npos) << run.Errors;
    EXPECT_EQ(Left(), std::vector<std::string>{"install/"});
}

TEST_F(Unpacker, ATruncatedArchiveIsRefused) {
    const std::string whole = Member({File("A.TXT", Pseudorandom(5000)), File("B.TXT", "b")});
    // The end record and its 8-byte comment take 30 bytes. Cutting 1 shortens only the comment, 10
    // and 22 reach into the record, and 100 removes it altogether. The last two cuts leave the
    // program with 10 bytes of archive, and with none.
    for (size_t cut : {size_t{1}, size_t{10}, size_t{22}, size_t{100},
                       whole.size() - Stub.size() - 10, whole.size() - Stub.size()}) {
        SCOPED_TRACE("cut " + std::to_string(cut));
        Place(whole.substr(0, whole.size() - cut));
        const ToolRun run = Run();
        EXPECT_EQ(run.ExitCode, UnpackDamaged);
        EXPECT_NE(run.Errors.find("temp: "), std::string::npos) << run.Errors;
        EXPECT_EQ(Left(), std::vector<std::string>{"install/"});
    }
}

TEST_F(Unpacker, ADamagedCentralDirectoryIsRefused) {
    std::string member = Member({File("A.TXT", "alpha"), File("B.TXT", "beta")});
    // Searching from the end finds the directory entry of B.TXT, the last one. Its name starts
    // after 46 fixed bytes, so the change below makes it X.TXT.
    const size_t directory = member.rfind(std::string("PK\x01\x02", 4));
    ASSERT_NE(directory, std::string::npos);
    member[directory + 46] = 'X'; // the name of the last entry no longer matches its local header
    Place(member);
    const ToolRun run = Run();
    EXPECT_EQ(run.ExitCode, UnpackDamaged);
    EXPECT_NE(run.Errors.find("damaged"), std::string::npos) << run.Errors;
    EXPECT_EQ(Left(), std::vector<std::string>{"install/"});
}

TEST_F(Unpacker, NeedsAnArchiveThatNamesItsList) {
    Place(Stub);
    const ToolRun bare = Run();
    EXPECT_EQ(bare.ExitCode, UnpackDamaged);
    EXPECT_NE(bare.Errors.find("no archive found"), std::string::npos) << bare.Errors;
    // Together with ZIP65535.VER below, these mark out the accepted form: upper case, and a number
    // from 1 to 65535 without a leading zero.
    for (const char* comment :
         {"", "ZIP.VER", "ZIP0.VER", "ZIP01.VER", "ZIP65536.VER", "zip1.ver"}) {
        Place(Member({File("A.TXT", "a")}, comment));
        const ToolRun run = Run();
        EXPECT_EQ(run.ExitCode, UnpackDamaged) << comment;
        EXPECT_NE(run.Errors.find("verification list"), std::string::npos) << run.Errors;
    }
    EXPECT_EQ(Left(), std::vector<std::string>{"install/"});
    Place(Member({File("A.TXT", "a")}, "ZIP65535.VER"));
    EXPECT_EQ(Run().ExitCode, UnpackDone);
    EXPECT_TRUE(HostFileExists(Install + "/ZIP65535.VER"));
}

} // namespace
