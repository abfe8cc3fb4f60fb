// The DOS unpacking program under DOSBox: members made here (the program with a ZIP archive
// appended, offsets counted from the start of the file, the list's name as the comment) are
// unpacked as the installer runs them, "temp -d -o > temp.log" in the install directory.
#include "base/JournalRecord.h"
#include "tests/dos/DosBox.h"
#include "tests/support/InstallerTest.h"
#include "tests/tools/unpacker/ZipWriter.h"

#include <filesystem>
#include <random>

namespace {

// Text with long repeats (back references across the window's halves) and a random block
// that zlib can only store.
std::vector<ZipItem> SampleItems() {
    // The seed is fixed and the standard defines this generator's sequence, so each call returns
    // the same bytes. The text draws its numbers before the noise does; swapping the loops would
    // change both.
    std::mt19937 random(6);
    std::string text, noise;
    // A line is 37 or 38 bytes long, which makes 113690 bytes in all, more than a 16-bit size can
    // hold. The line numbers start again after 97 lines, about 3.6 KB back, so much of the text
    // repeats within reach of deflate's 32 KB window.
    for (int line = 0; line < 3000; ++line)
        text += "line " + std::to_string(line % 97) + " of the quarn sample, level " +
                std::to_string(random() % 5) + "\r\n";
    for (int i = 0; i < 40000; ++i)
        noise += static_cast<char>(random() & 0xFF);
    // Tests use the positions in this list: index 3 must stay BIG.TXT, and the entry after it must
    // stay a file that a stop at BIG.TXT leaves unwritten.
    return {{"DATA/", ""},
            {"DATA/LEVEL1.DAT", noise},
            {"README.TXT", "Quarn sample game\r\n", false},
            {"BIG.TXT", text},
            {"EMPTY.DAT", ""}};
}

// Equal bytes, or where they first differ (the files are too big to print).
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected)
        return ::testing::AssertionSuccess();
    // When one string is the beginning of the other, the offset is the shorter length: "abc"
    // against "abcd" differs from offset 3.
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                         << " were expected, differing from offset " << at;
}

// What one run of the program left behind. Folder is still on the host when Run returns, so a test
// can look at the files themselves as well as at the exit code and the redirected output.
struct UnpackRun {
    int ExitCode = -1;
    std::string Log;
    std::string Folder; // the install directory on the host
};

// Run puts a member in a fresh game directory as TEMP.EXE, starts it under DOSBox and collects the
// results. Tests build the member from Stub, so SetUp must have read that first.
class DosUnpackerTest : public InstallerTest {
  protected:
    // GTEST_SKIP returns from SetUp at once, and GoogleTest then leaves out the test body, so no
    // test runs with an empty Stub on a host without DOSBox or the DOS program.
    void SetUp() override {
        InstallerTest::SetUp();
        const std::string missing = DosBoxUnavailable();
        if (!missing.empty())
            GTEST_SKIP() << missing;
        if (DosProgramPath("UNPACKER.EXE").empty())
            GTEST_SKIP() << "UNPACKER.EXE was not built";
        Stub = ReadHostFile(DosProgramPath("UNPACKER.EXE"));
        // The packer tells UNPACKER.EXE, whose limits it holds members to, by this line.
        EXPECT_NE(Stub.find("usage: temp [-d] [-o]\n"), std::string::npos);
    }

    // The member is the whole of TEMP.EXE, program and archive together. The files in present are
    // written before the program starts, to stand for what the player already has there. The name
    // TEMP.EXE matters: the expected messages begin with "temp:", and one refusal is about an
    // entry of that name.
    UnpackRun Run(const std::string& member, const std::string& arguments = "-d -o",
                  const std::vector<std::pair<std::string, std::string>>& present = {}) {
        UnpackRun run;
        const std::string c = MakeDrive('C');
        run.Folder = c + "/GAME";
        std::filesystem::create_directories(run.Folder);
        WriteHostFile(run.Folder + "/TEMP.EXE", member);
        for (const auto& [name, bytes] : present)
            WriteHostFile(run.Folder + "/" + name, bytes);
        // The program has to run with \GAME as its current directory, since it unpacks there. The
        // redirection creates TEMP.LOG in the same place, which is why the expected listings
        // include it.
        DosBoxRun box;
        box.Drives = {{'C', c, "", ""}};
        box.Commands = {"c:", "cd \\game", "temp " + arguments + " > temp.log"};
        const DosBoxResult result = RunInDosBox(box);
        // ASSERT_TRUE cannot be used in a function that returns a value. After an unfinished run
        // the failure is recorded and the caller still gets a result to check.
        EXPECT_TRUE(result.Finished) << result.Problem;
        run.ExitCode = result.ExitCode;
        run.Log = ReadHostFile(run.Folder + "/TEMP.LOG");
        return run;
    }

    // Lists a folder and everything below it by relative path, with a slash after folder names, so
    // that a test can compare the whole contents and notice a leftover file as well as a lost one.
    std::vector<std::string> FilesIn(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            names.push_back(std::filesystem::relative(entry.path(), folder).string() +
                            (entry.is_directory() ? "/" : ""));
        // The directory iterator promises no order. Expected lists have to be in this same byte
        // order, where "DATA/" comes just before "DATA/LEVEL1.DAT".
        std::sort(names.begin(), names.end());
        return names;
    }

    // The bytes of UNPACKER.EXE with no archive behind them.
    std::string Stub;
};

TEST_F(DosUnpackerTest, UnpacksStoredAndDeflatedFilesAndWritesTheList) {
    const std::vector<ZipItem> items = SampleItems();
    const UnpackRun run = Run(MakeZipMember(Stub, items, "ZIP3.VER"));
    EXPECT_EQ(run.ExitCode, 0) << run.Log;
    // A folder entry has no bytes to compare; the listing at the end of the test shows that DATA
    // was made.
    for (const ZipItem& item : items) {
        if (item.Name.back() == '/')
            continue;
        EXPECT_TRUE(SameBytes(ReadHostFile(run.Folder + "/" + item.Name), item.Data)) << item.Name;
    }
    // The list keeps the order of the archive and its forward slashes, and the folder has a line
    // of its own.
    EXPECT_EQ(ReadHostFile(run.Folder + "/ZIP3.VER"),
              "DATA/\r\nDATA/LEVEL1.DAT\r\nREADME.TXT\r\nBIG.TXT\r\nEMPTY.DAT\r\n");
    // The sizes are those of the unpacked data: 40000 is the length of the noise, and 19 is "Quarn
    // sample game" with its line end. The folder is counted apart from the four files.
    EXPECT_EQ(run.Log, "creating DATA/\r\n"
                       "unpacking DATA/LEVEL1.DAT (40000 bytes)\r\n"
                       "unpacking README.TXT (19 bytes)\r\n"
                       "unpacking BIG.TXT (" +
                           std::to_string(items[3].Data.size()) +
                           " bytes)\r\n"
                           "unpacking EMPTY.DAT (0 bytes)\r\n"
                           "ZIP3.VER: 4 files, 1 folder\r\n");
    // Nothing else is left: no temporary file, the program and its log aside.
    EXPECT_EQ(FilesIn(run.Folder),
              (std::vector<std::string>{"BIG.TXT", "DATA/", "DATA/LEVEL1.DAT", "EMPTY.DAT",
                                        "README.TXT", "TEMP.EXE", "TEMP.LOG", "ZIP3.VER"}));
}

// Where the installer keeps a rollback journal: the list and each file recorded before anything
// is written, each folder as it is made, the player's file moved aside, nothing left of the
// temporary files in the backup folder.
TEST_F(DosUnpackerTest, RecordsItsChangesInTheInstallersJournal) {
    // This constant hides the fixture's method of the same name, hence the this->Run below.
    constexpr uint32_t Run = 0x1234;
    // The journal starts with one record that carries the run number. The records the program
    // appends must decode under that same number.
    JournalRecord first;
    first.Run = Run;
    uint8_t bytes[JournalRecordSize];
    EncodeJournalRecord(first, bytes);
    const std::string journal(reinterpret_cast<char*>(bytes), JournalRecordSize);
    const UnpackRun run = this->Run(
        MakeZipMember(Stub, {{"README.TXT", "read me"}, {"DATA/LEVEL1.DAT", "level one"}},
                      "ZIP1.VER"),
        "-d -o",
        {{"ROLLBACK.JNL", journal}, {"ROLLBACK.BAK/", ""}, {"README.TXT", "the player's notes"}});
    EXPECT_EQ(run.ExitCode, 0) << run.Log;
    const std::string written = ReadHostFile(run.Folder + "/ROLLBACK.JNL");
    // One record was there before and four were added: the list, two files and a folder. This has
    // to be an ASSERT, because the loop below reads up to the end of the fifth record.
    ASSERT_EQ(written.size(), 5u * JournalRecordSize);
    std::vector<std::string> records;
    for (uint32_t index = 1; index < 5; ++index) {
        JournalRecord record;
        const auto* at =
            reinterpret_cast<const uint8_t*>(written.data() + index * JournalRecordSize);
        ASSERT_TRUE(DecodeJournalRecord(at, index, Run, &record)) << index;
        // Puts a record into one short string: kind F with Replaces set and the target README.TXT
        // gives "F+ README.TXT", and without Replaces there is no plus sign.
        records.push_back(std::string(1, static_cast<char>(record.Kind)) +
                          (record.Replaces ? "+ " : " ") + record.Target);
    }
    // The order is part of the check. The list comes first although it is no entry of the archive,
    // and DATA is recorded although the archive has no entry for it, because LEVEL1.DAT needs the
    // folder. Targets have DOS backslashes.
    EXPECT_EQ(records, (std::vector<std::string>{"F ZIP1.VER", "F+ README.TXT",
                                                 "F DATA\\LEVEL1.DAT", "D DATA"}));
    EXPECT_EQ(ReadHostFile(run.Folder + "/README.TXT"), "read me");
    EXPECT_EQ(ReadHostFile(run.Folder + "/DATA/LEVEL1.DAT"), "level one");
    // The number in the backup's name is the index of the journal record for README.TXT, which is
    // record 2 after the first record and the one for ZIP1.VER.
    EXPECT_EQ(FilesIn(run.Folder + "/ROLLBACK.BAK"), std::vector<std::string>{"00000002.OLD"});
    EXPECT_EQ(ReadHostFile(run.Folder + "/ROLLBACK.BAK/00000002.OLD"), "the player's notes");
}

// Without -d the folder entry is passed over and DATA/LEVEL1.DAT loses its path, in the list as
// well as on the disk.
TEST_F(DosUnpackerTest, WithoutDirectoriesEveryFileLandsFlat) {
    const UnpackRun run = Run(MakeZipMember(Stub, SampleItems(), "ZIP1.VER"), "-o");
    EXPECT_EQ(run.ExitCode, 0) << run.Log;
    EXPECT_EQ(ReadHostFile(run.Folder + "/ZIP1.VER"),
              "LEVEL1.DAT\r\nREADME.TXT\r\nBIG.TXT\r\nEMPTY.DAT\r\n");
    EXPECT_FALSE(std::filesystem::exists(run.Folder + "/DATA"));
}

TEST_F(DosUnpackerTest, ADamagedEntryLeavesNoFileUnderItsNameAndNoList) {
    std::vector<size_t> dataAt;
    std::string member = MakeZipMember(Stub, SampleItems(), "ZIP1.VER", ZipLayout{false, &dataAt});
    // An exclusive or with a value other than zero changes the byte whatever it was. The offsets
    // count the folder entry too, so index 3 is the same item as in SampleItems.
    member[dataAt[3] + 200] = static_cast<char>(member[dataAt[3] + 200] ^ 0x55); // BIG.TXT
    const UnpackRun run = Run(member);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.Log.find("temp: \"BIG.TXT\" is damaged"), std::string::npos) << run.Log;
    EXPECT_FALSE(std::filesystem::exists(run.Folder + "/BIG.TXT"));
    EXPECT_FALSE(std::filesystem::exists(run.Folder + "/ZIP1.VER"));
    // The files before the damaged one stay, while EMPTY.DAT, which comes after it, is not
    // written: the program stops at the damage.
    EXPECT_EQ(FilesIn(run.Folder),
              (std::vector<std::string>{"DATA/", "DATA/LEVEL1.DAT", "README.TXT", "TEMP.EXE",
                                        "TEMP.LOG"}));
}

// One archive that must be turned down. Comment is the archive's comment, where the list's name is
// expected, Present holds files that must come through unchanged, and Message is the beginning of
// the log.
struct Refusal {
    const char* Case;
    std::vector<ZipItem> Items;
    std::string Comment;
    std::vector<std::pair<std::string, std::string>> Present;
    std::string Arguments;
    int ExitCode;
    const char* Message;
};

TEST_F(DosUnpackerTest, RefusesHostileOrUnusableArchivesBeforeWritingAnything) {
    // OK.TXT stands first in each archive, so its absence afterwards shows that the entries are
    // checked before the first one is written. Exit code 3 goes with a refused entry or an
    // existing file, 1 with an archive that names no list. In the C1 case the literal is split
    // after \x9B because the escape would otherwise take in the 2 that follows.
    const std::vector<Refusal> refusals = {
        {"parent",
         {{"OK.TXT", "x"}, {"../EVIL.TXT", "x"}},
         "ZIP1.VER",
         {},
         "-d -o",
         3,
         "temp: refused entry \"../EVIL.TXT\": it would land outside the directory"},
        // DOSBox takes "..." as two folders up, and drops the space of ". .".
        {"dots",
         {{"OK.TXT", "x"}, {"A/.../EVIL.TXT", "x"}},
         "ZIP1.VER",
         {},
         "-d -o",
         3,
         "temp: refused entry \"A/.../EVIL.TXT\": it would land outside the directory"},
        {"dots and a space",
         {{"OK.TXT", "x"}, {". ./EVIL.TXT", "x"}},
         "ZIP1.VER",
         {},
         "-d -o",
         3,
         "temp: refused entry \". ./EVIL.TXT\": it would land outside the directory"},
        {"drive",
         {{"OK.TXT", "x"}, {"C:EVIL.TXT", "x"}},
         "ZIP1.VER",
         {},
         "-d -o",
         3,
         "temp: refused entry \"C:EVIL.TXT\": it names a drive or a device"},
        {"absolute",
         {{"OK.TXT", "x"}, {"\\EVIL.TXT", "x"}},
         "ZIP1.VER",
         {},
         "-d -o",
         3,
         "temp: refused entry \"\\EVIL.TXT\": it has an absolute path"},
        // DOSBox would write the file under "*.TXT" as it stands.
        {"wildcard",
         {{"OK.TXT", "x"}, {"*.TXT", "x"}},
         "ZIP1.VER",
         {},
         "-d -o",
         3,
         "temp: refused entry \"*.TXT\": it has a wildcard in its name"},
        {"control character",
         {{"OK.TXT", "x"}, {"BAD\x01.TXT", "x"}},
         "ZIP1.VER",
         {},
         "-d -o",
         3,
         "temp: refused entry \"BAD\\x01.TXT\": it has a control character in its name"},
        {"C1 control character",
         {{"OK.TXT", "x"},
          {"\x9B"
           "2J.TXT",
           "x"}},
         "ZIP1.VER",
         {},
         "-d -o",
         3,
         "temp: refused entry \"\\x9B2J.TXT\": it has a control character in its name"},
        {"folders deeper than DOS paths reach",
         {{"OK.TXT", "x"},
          {"FOLDER01/FOLDER02/FOLDER03/FOLDER04/FOLDER05/FOLDER06/FOLDER07/X", "x"}},
         "ZIP1.VER",
         {},
         "-d -o",
         3,
         "temp: refused entry \"FOLDER01/FOLDER02/FOLDER03/FOLDER04/FOLDER05/FOLDER06/FOLDER07/"
         "X\": it lies deeper than the paths of this system reach"},
        {"link",
         {{"OK.TXT", "x"}, {"LINK.TXT", "OK.TXT", false, 0120777}},
         "ZIP1.VER",
         {},
         "-d -o",
         3,
         "temp: refused entry \"LINK.TXT\": it is a symbolic link"},
        {"own name",
         {{"OK.TXT", "x"}, {"TEMP.EXE", "x"}},
         "ZIP1.VER",
         {},
         "-d -o",
         3,
         "temp: refused entry \"TEMP.EXE\": it would replace this program"},
        {"list name",
         {{"OK.TXT", "x"}, {"ZIP1.VER", "x"}},
         "ZIP1.VER",
         {},
         "-d -o",
         3,
         "temp: refused entry \"ZIP1.VER\": it would replace ZIP1.VER"},
        {"no list",
         {{"OK.TXT", "x"}},
         "NOTES",
         {},
         "-d -o",
         1,
         "temp: the archive does not name its verification list"},
        {"existing",
         {{"OK.TXT", "x"}, {"OLD.TXT", "new"}},
         "ZIP1.VER",
         {{"OLD.TXT", "old"}},
         "-d",
         3,
         "temp: OLD.TXT exists already; -o replaces existing files"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.Case);
        // Gives each case a fresh fixture. GoogleTest has already called SetUp and will call
        // TearDown after the body, so this order keeps the calls in pairs.
        TearDown();
        SetUp();
        const UnpackRun run = Run(MakeZipMember(Stub, refusal.Items, refusal.Comment),
                                  refusal.Arguments, refusal.Present);
        EXPECT_EQ(run.ExitCode, refusal.ExitCode);
        // Searching backwards from position 0 can match only at the very start, so a line such as
        // "unpacking OK.TXT" ahead of the message would fail here.
        EXPECT_EQ(run.Log.rfind(refusal.Message, 0), 0u) << run.Log;
        std::vector<std::string> left = {"TEMP.EXE", "TEMP.LOG"};
        for (const auto& [name, bytes] : refusal.Present) {
            EXPECT_EQ(ReadHostFile(run.Folder + "/" + name), bytes);
            left.push_back(name);
        }
        std::sort(left.begin(), left.end());
        EXPECT_EQ(FilesIn(run.Folder), left);
    }
}

TEST_F(DosUnpackerTest, StopsInflatingAtTheDeclaredSize) {
    ZipItem bomb{"BOMB.BIN", std::string(200000, 'b')};
    // The data really inflates to 200000 bytes while the archive declares 100.
    bomb.DeclaredSize = 100;
    const UnpackRun run = Run(MakeZipMember(Stub, {bomb, {"OK.TXT", "x"}}, "ZIP1.VER"));
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Log, "unpacking BOMB.BIN (100 bytes)\r\n"
                       "temp: \"BOMB.BIN\" is damaged: it holds more than the 100 bytes it "
                       "declares\r\n");
    // Neither the cut-off file nor the list is left, and OK.TXT was not reached.
    EXPECT_EQ(FilesIn(run.Folder), (std::vector<std::string>{"TEMP.EXE", "TEMP.LOG"}));
}

// The member is the bare program. It is started as plain "temp", yet the message must give its
// full path.
TEST_F(DosUnpackerTest, AProgramWithoutAnArchiveSaysSo) {
    const UnpackRun run = Run(Stub);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Log.rfind("temp: no archive found at the end of C:\\GAME\\TEMP.EXE", 0), 0u)
        << run.Log;
}

} // namespace
