/*
 * Checks VerifyFileList, which reads a member's ZIPn.VER and tries to open the files it names, and
 * the TextReader that splits the list into lines. The fixture records USER.CFG as the user's and
 * then places files as an installation would, so a failing list shows by what is discarded. A
 * table of list texts covers line ends, directory lines and length limits; separate tests cover a
 * list that cannot be opened or read.
 */
#include "engine/FileList.h"

#include "tests/engine/EngineFixture.h"

namespace {

class FileListTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        WriteHostFile(InstallFile("USER.CFG"), "the user's");
        // The record is taken between the two groups of files: USER.CFG is in it, and the files
        // written below count as installed.
        EnterInstallDirectory();
        WriteHostFile(InstallFile("VARLO.EXE"), "installed");
        WriteHostFile(InstallFile("DATA/LEVEL1.DAT"), "installed");
        WriteHostFile(InstallFile("TEMP.EXE"), "the member");
    }

    int16_t Verify(uint16_t member) {
        int16_t result = -1;
        SimRun([&] { result = VerifyFileList(member); });
        return result;
    }
};

struct ListCase {
    const char* Name;
    std::string List;
    int16_t Passes;
    std::vector<std::string> Extra = {}; // further installed files
};

// GoogleTest finds this by argument-dependent lookup and names a failing case with it instead of
// dumping the bytes of the struct.
void PrintTo(const ListCase& c, std::ostream* out) {
    *out << c.Name;
}

// A line is 4 characters, so 31 of them make 124. In the case that adds "DD/" the CR is then byte
// 128 and the LF byte 129, on either side of the end of a read.
std::string DirectoryLines(int count) {
    std::string lines;
    for (int i = 0; i < count; ++i)
        lines += "D/\r\n";
    return lines;
}

// A name of `length` characters below eight-letter directories.
std::string LongName(size_t length) {
    std::string name;
    // Stops while at least one character is left for the file name: both 98 and 99 give ten
    // directories, 90 characters, followed by 8 or 9 letters B.
    while (name.size() + 9 < length)
        name += "AAAAAAAA/";
    return name + std::string(length - name.size(), 'B');
}

class ListCases : public FileListTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ListCases, PassOnlyWhenEveryNamedFileOpens) {
    for (const std::string& extra : GetParam().Extra)
        WriteHostFile(InstallFile(extra), "installed");
    WriteHostFile(InstallFile("ZIP2.VER"), GetParam().List);

    EXPECT_EQ(Verify(2), GetParam().Passes);
    EXPECT_TRUE(HostFileExists(InstallFile("USER.CFG")));
    EXPECT_EQ(FsOpenHandleCount(), 0);
    if (GetParam().Passes == 1) {
        EXPECT_FALSE(HostFileExists(InstallFile("ZIP2.VER")));
        EXPECT_TRUE(HostFileExists(InstallFile("VARLO.EXE")));
        // A list that passes is deleted, but TEMP.EXE is left for the extraction to delete
        // afterwards.
        EXPECT_TRUE(HostFileExists(InstallFile("TEMP.EXE")));
    } else { // the installation's files go, the list and the working files among them
        EXPECT_FALSE(HostFileExists(InstallFile("ZIP2.VER")));
        EXPECT_FALSE(HostFileExists(InstallFile("VARLO.EXE")));
        EXPECT_FALSE(HostFileExists(InstallFile("TEMP.EXE")));
        EXPECT_TRUE(HostFileExists(InstallFile("DATA/LEVEL1.DAT")));
    }
}

// The last character of a line is dropped as its line end, so a final "GAME.DAT" without one is
// looked up as GAME.DA. Lines ending in a slash are passed over, which is why SOUND/ need not
// exist; a backslash does not count as one. A line holds 99 characters with its line end: a name
// of 98 just fits, while one of 99 is cut off from its line end and loses its last letter.
INSTANTIATE_TEST_SUITE_P(
    Lists, ListCases,
    ::testing::Values(
        ListCase{"every file, CR LF", "VARLO.EXE\r\nDATA/\r\nDATA/LEVEL1.DAT\r\n", 1},
        ListCase{"every file, LF", "VARLO.EXE\nDATA/\ndata/level1.dat\n", 1},
        ListCase{"directory lines only", "DATA/\r\nSOUND/\r\n", 1},
        ListCase{"no line at all", "", 1},
        ListCase{"a missing file", "VARLO.EXE\r\nGAME.DAT\r\n", 0},
        ListCase{"a last line without its line end", "DATA/LEVEL1.DAT\r\nVARLO.EXE", 0},
        ListCase{"a last line without its line end, the shortened name present",
                 "VARLO.EXE\r\nGAME.DAT",
                 1,
                 {"GAME.DA"}},
        ListCase{"an empty line", "VARLO.EXE\r\n\r\nDATA/LEVEL1.DAT\r\n", 0},
        ListCase{"a line ending in a backslash", "DATA\\\r\nVARLO.EXE\r\n", 0},
        ListCase{"Ctrl-Z after the last line", "VARLO.EXE\r\n\x1A", 1},
        ListCase{"CR LF across a read", DirectoryLines(31) + "DD/\r\nVARLO.EXE\r\n", 1},
        ListCase{"a name of 98 characters", LongName(98) + "\r\n", 1, {LongName(98)}},
        ListCase{"a name of 99 characters is taken in two parts",
                 LongName(99) + "\r\n",
                 0,
                 {LongName(99)}}));

TEST_F(FileListTest, AListThatCannotBeOpenedFailsAndRemovesNothing) {
    EXPECT_EQ(Verify(1), 0);
    EXPECT_TRUE(HostFileExists(InstallFile("VARLO.EXE")));
    EXPECT_TRUE(HostFileExists(InstallFile("TEMP.EXE")));
}

TEST_F(FileListTest, AListThatCannotBeReadToItsEndFails) {
    WriteHostFile(InstallFile("ZIP1.VER"), "VARLO.EXE\r\n");
    // The calls made by SetUp must not count, or the fault would not fall on the read.
    Sim.FaultableCalls = 0;
    Sim.CallLog.clear();
    Sim.Fault.CallNumber = 2; // open the list, then read it
    EXPECT_EQ(Verify(1), 0);
    // Shows that the fault hit the read and not the open, which would have removed nothing.
    EXPECT_EQ(Sim.CallLog[1].rfind("read", 0), 0u);
    EXPECT_FALSE(HostFileExists(InstallFile("VARLO.EXE")));
    EXPECT_TRUE(HostFileExists(InstallFile("USER.CFG")));
    EXPECT_EQ(FsOpenHandleCount(), 0);
}

TEST_F(FileListTest, TheListOfTheTenthMemberIsZip10) {
    WriteHostFile(InstallFile("ZIP10.VER"), "VARLO.EXE\r\n");
    EXPECT_EQ(Verify(10), 1);
    EXPECT_FALSE(HostFileExists(InstallFile("ZIP10.VER")));
}

// Works without the fixture, so it resets the machine, maps C: and clears the file state itself.
TEST(TextReader, TakesAtMost99CharactersALineAndFoldsCrLf) {
    SimReset();
    const TempFolder folder("text-reader");
    SimMapDrive('C', folder.Path);
    WriteHostFile(folder.Path + "/LIST.TXT", std::string(150, 'x') + "\r\nlone\rcr\r\n\r\nlast");
    DosHandle handle;
    ASSERT_EQ(DosOpenFile("C:\\LIST.TXT", OpenRead, &handle), DosOk);
    TextReader reader;
    StartTextReader(&reader, handle);
    std::vector<std::string> lines;
    char line[FileListLineSize];
    while (ReadTextLine(&reader, line, sizeof line))
        lines.push_back(line);
    DosCloseFile(handle);
    // The 150 characters come as 99 and then 51 with the line end. CR LF becomes a single LF, a CR
    // with no LF after it is kept, and the last line comes without a line end because the text has
    // none.
    const std::vector<std::string> expected = {std::string(99, 'x'), std::string(51, 'x') + "\n",
                                               "lone\rcr\n", "\n", "last"};
    EXPECT_EQ(lines, expected);
    EXPECT_FALSE(reader.Failed);
    FsReset();
}

} // namespace
