/*
 * Runs ReadMember and PromptForDisk on a simulated machine and checks the bytes copied, the rows
 * shown, the beeps, the files opened and what is left behind. A test describes a set with a
 * VolumeLayout, writes it to the source folder, queues the keys for the prompts it expects and
 * then calls Read. One Read takes one member and picks up where InstallState.VolumeIndex and
 * InstallState.ResumeOffset stand, so successive calls walk through the set and their order
 * counts. Keys have to be queued before the call that meets the prompt. Parameterised tables cover
 * end markers, places to cancel, silent failures and the error code of each failing call.
 */
#include "engine/VolumeReader.h"

#include "engine/DiskPrompt.h"
#include "engine/InstallError.h"
#include "screen/Keyboard.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/Screens.h"

#include <functional>

namespace {

class VolumeReaderTest : public EngineTest {
  protected:
    // The install directory is entered before the test body runs, so a file that a test writes
    // afterwards counts as the installation's own, unless the test enters the directory again.
    void SetUp() override {
        EngineTest::SetUp();
        EnterInstallDirectory();
        PaintBackground();
    }

    // Returns the result of one ReadMember call. The 99 stays if the simulated run ends before the
    // call returns, so such a run does not pass for one of the expected results.
    int16_t Read() {
        int16_t result = 99;
        SimRun([&] { result = ReadMember("a:", "TEMP.EXE"); });
        return result;
    }

    std::string Output() const { return ReadHostFile(InstallFile("TEMP.EXE")); }

    // The names of the volume files opened, in order.
    static std::vector<std::string> VolumesOpened() {
        std::vector<std::string> opened;
        // Failed opens would match too, since only the text of the logged call is looked at. The 8
        // characters cut off are "open A:\".
        for (const std::string& call : Sim.CallLog)
            if (call.rfind("open A:\\", 0) == 0)
                opened.push_back(Trimmed(call.substr(8)));
        // Names are compared in upper case, so the expected lists do not depend on the case in
        // which the reader spells them.
        for (std::string& name : opened)
            for (char& c : name)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return opened;
    }
};

TEST_F(VolumeReaderTest, CopiesMembersOfEverySizeWithOneDotPerChunkOrPiece) {
    struct Case {
        size_t Length;
        int Dots;
    };
    // The lengths lie on both sides of the 64000-byte chunk: 64000 gives one dot, 64001 a chunk
    // and a one-byte piece, so two, and an empty member none. The 5-byte member comes last to show
    // that the count starts afresh after a member with three dots.
    const Case cases[] = {{0, 0}, {64000, 1}, {64001, 2}, {128000, 2}, {128001, 3}, {5, 1}};
    VolumeLayout layout;
    for (size_t i = 0; i < std::size(cases); ++i)
        layout.Members.push_back(MemberData(cases[i].Length, static_cast<uint8_t>(i)));
    WriteSet(layout);

    // Volume 1 starts with the number byte and a 6-byte header block, so the first length field
    // lies at offset 7.
    uint32_t expectedOffset = 7;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("member of " + std::to_string(cases[i].Length) + " bytes");
        ASSERT_EQ(Read(), MemberRead);
        EXPECT_EQ(Output(), layout.Members[i]);
        EXPECT_EQ(DotsOnStatusRow(), cases[i].Dots);
        EXPECT_EQ(Trimmed(SimRowText(24)), "Copying the game files. Please wait...");
        // A member takes a 4-byte length field and its data: the offset goes from 7 to 11 after
        // the empty member, then to 11 + 4 + 64000 = 64015.
        expectedOffset += 4 + static_cast<uint32_t>(cases[i].Length);
        EXPECT_EQ(InstallState.ResumeOffset, expectedOffset);
        EXPECT_EQ(InstallState.VolumeIndex, 0);
        ExpectNothingHeld();
    }

    // The output of the last member is removed first, so that the check below can tell whether the
    // read at the end of the set creates a file.
    std::filesystem::remove(InstallFile("TEMP.EXE"));
    EXPECT_EQ(Read(), SetEnded);
    EXPECT_FALSE(HostFileExists(InstallFile("TEMP.EXE")));
    EXPECT_EQ(InstallState.VolumeIndex, 0);
    EXPECT_EQ(InstallState.ResumeOffset, expectedOffset);
    EXPECT_EQ(Sim.Beeps, 0);
    ExpectNothingHeld();
}

TEST_F(VolumeReaderTest, MembersSpanTwoAndThreeVolumesWithADiskPromptForEach) {
    VolumeLayout layout;
    layout.Members = {MemberData(100, 1), MemberData(150000, 2), MemberData(50, 3)};
    // Volume 1 holds the first member, the second's length field and 1000 bytes of its data.
    // Volume 2 adds 79999 bytes after its number byte, which leaves 150000 - 1000 - 79999 = 69001
    // for volume 3: one full chunk and a piece, hence the two dots expected below.
    layout.Capacities = {7 + 4 + 100 + 4 + 1000, 80000};
    const std::vector<std::string> volumes = WriteSet(layout);
    ASSERT_EQ(volumes.size(), 3u);
    // One key for each of the two disk prompts inside the second member. The third member lies
    // wholly on volume 3 and needs none.
    SimType("  ");

    ASSERT_EQ(Read(), MemberRead);
    ASSERT_EQ(Read(), MemberRead);
    EXPECT_EQ(Output(), layout.Members[1]);
    EXPECT_EQ(InstallState.VolumeIndex, 2);
    EXPECT_EQ(Sim.Beeps, 2);
    // The dots start again after each swap: the last piece of the member on volume 3.
    EXPECT_EQ(DotsOnStatusRow(), 2);
    ASSERT_EQ(Read(), MemberRead);
    EXPECT_EQ(Output(), layout.Members[2]);
    EXPECT_EQ(Read(), SetEnded);

    // Each call opens the current volume anew: the first read takes 001, the second 001 to 003,
    // and the third read and the one that finds the end take 003 again.
    const std::vector<std::string> expected = {"QUARN.001", "QUARN.001", "QUARN.002",
                                               "QUARN.003", "QUARN.003", "QUARN.003"};
    EXPECT_EQ(VolumesOpened(), expected);
    EXPECT_EQ(Sim.Beeps, 2);
    ExpectNothingHeld();
}

// What is left of volume 1 behind its first member: the number of bytes, and the value of those
// that follow the marker's 0xFF.
struct MarkerCase {
    size_t Bytes;
    uint8_t Fill;
};

class EndMarkerTest : public VolumeReaderTest, public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(EndMarkerTest, SendsTheNextLengthFieldToTheNextVolume) {
    VolumeLayout layout;
    layout.Members = {MemberData(100, 1), MemberData(200, 2)};
    // The 1 to 3 bytes left over are too few for a 4-byte length field, so the writer fills them
    // with an end marker.
    layout.Capacities = {7 + 4 + 100 + GetParam().Bytes};
    layout.MarkerFill = GetParam().Fill;
    const std::vector<std::string> volumes = WriteSet(layout);
    ASSERT_EQ(volumes[0].size(), layout.Capacities[0]);
    // Index 111 is 7 + 4 + 100, the first byte behind the first member.
    ASSERT_EQ(static_cast<uint8_t>(volumes[0][111]), 0xFF);

    ASSERT_EQ(Read(), MemberRead);
    // The reader opens the volume of the marker, creates the output and shows message 3
    // before it asks for the next disk.
    std::filesystem::remove(InstallFile("TEMP.EXE"));
    // No key is queued, so the run stops at the prompt and its screen and files can be looked at
    // there.
    SimRun([] { ReadMember("A:", "TEMP.EXE"); }, true);
    EXPECT_TRUE(HostFileExists(InstallFile("TEMP.EXE")));
    EXPECT_EQ(Trimmed(SimRowText(24)), "Copying the game files. Please wait...");
    EXPECT_EQ(Trimmed(SimRowText(25)), "Insert disk 2 in drive A: and press any key.");

    // The abandoned run had already moved on to volume 2. Only the index is set back, because the
    // repeated read relies on ResumeOffset still pointing at the marker in volume 1.
    InstallState.VolumeIndex = 0;
    ForgetAbandonedRun();
    SimType(" ");
    ASSERT_EQ(Read(), MemberRead);
    EXPECT_EQ(Output(), layout.Members[1]);
    EXPECT_EQ(InstallState.VolumeIndex, 1);
    // Later volumes have a number byte but no header block, so the offset is counted from 1 here
    // and not from 7.
    EXPECT_EQ(InstallState.ResumeOffset, 1u + 4u + 200u);
    EXPECT_EQ(Read(), SetEnded);
}

// With one byte there is only the 0xFF and the fill is not used. The 0xAB case shows that the
// bytes after the 0xFF have no say in how the marker is read.
INSTANTIATE_TEST_SUITE_P(OneTwoAndThreeBytes, EndMarkerTest,
                         ::testing::Values(MarkerCase{1, 0}, MarkerCase{2, 0x00},
                                           MarkerCase{3, 0xAB}));

TEST_F(VolumeReaderTest, ALengthFieldAtTheEndOfAVolumeSendsTheDataToTheNextOne) {
    VolumeLayout layout;
    layout.Members = {MemberData(100, 1), MemberData(300, 2), MemberData(0, 3), MemberData(10, 4)};
    // Volume 1 ends with the second member's length field. Volume 2 holds its number byte, the 300
    // data bytes and the length field of the empty member, which leaves the last member for volume
    // 3.
    layout.Capacities = {7 + 4 + 100 + 4, 1 + 300 + 4};
    const std::vector<std::string> volumes = WriteSet(layout);
    ASSERT_EQ(volumes.size(), 3u);
    ASSERT_EQ(volumes[1].size(), 305u); // ends with the empty member's length field

    ASSERT_EQ(Read(), MemberRead);
    SimRun([] { ReadMember("A:", "TEMP.EXE"); }, true);
    EXPECT_EQ(Output(), "") << "the prompt comes before any data is copied";
    EXPECT_EQ(Trimmed(SimRowText(25)), "Insert disk 2 in drive A: and press any key.");

    InstallState.VolumeIndex = 0;
    ForgetAbandonedRun();
    // The first key answers the prompt for volume 2, the second the one for volume 3, which comes
    // up while the empty member is read.
    SimType("  ");
    ASSERT_EQ(Read(), MemberRead);
    EXPECT_EQ(Output(), layout.Members[1]);
    ASSERT_EQ(Read(), MemberRead);
    EXPECT_EQ(Output(), "");
    // A length field at the very end of a volume moves the reader on even when the length is 0. It
    // then stands behind the number byte of volume 3, where the next length field begins.
    EXPECT_EQ(InstallState.VolumeIndex, 2);
    EXPECT_EQ(InstallState.ResumeOffset, 1u);
    ASSERT_EQ(Read(), MemberRead);
    EXPECT_EQ(Output(), layout.Members[3]);
    EXPECT_EQ(Read(), SetEnded);
}

TEST_F(VolumeReaderTest, AnEmptySetEndsAtOnceAndCreatesNoOutput) {
    // The set is one volume with the number byte and the header block and nothing behind them.
    WriteSet(VolumeLayout{});
    EXPECT_EQ(Read(), SetEnded);
    EXPECT_FALSE(HostFileExists(InstallFile("TEMP.EXE")));
    EXPECT_EQ(InstallState.VolumeIndex, 0);
    EXPECT_EQ(Sim.Beeps, 0);
    ExpectNothingHeld();
}

TEST_F(VolumeReaderTest, AVolumeThatEndsWithAMemberEndsTheSet) {
    VolumeLayout layout;
    layout.Members = {MemberData(100, 1), MemberData(50, 2)};
    // Volume 1 is full to the byte after the first member, with no room for an end marker. The
    // reader takes the end of the file there as the end of the set, so the member on volume 2 is
    // not reached and no disk is asked for.
    layout.Capacities = {7 + 4 + 100};
    ASSERT_EQ(WriteSet(layout).size(), 2u);
    ASSERT_EQ(Read(), MemberRead);
    EXPECT_EQ(Read(), SetEnded);
    EXPECT_EQ(Sim.Beeps, 0);
    const std::vector<std::string> expected = {"QUARN.001", "QUARN.001"};
    EXPECT_EQ(VolumesOpened(), expected);
}

TEST_F(VolumeReaderTest, TheCdEditionReadsTheSetNamedByTheDestinationCheck) {
    if (!EditionCd)
        GTEST_SKIP() << "the floppy edition always reads the set Quarn";
    // The two sets differ in length and seed, so the output tells which of them was read.
    VolumeLayout other;
    other.Members = {MemberData(10, 1)};
    WriteSet(other);
    VolumeLayout chosen;
    chosen.Members = {MemberData(20, 2)};
    WriteVolumeSet(Source, "instsvga", BuildVolumeSet(chosen));
#if INSTALLER_EDITION_CD
    // The skip above acts at run time and cannot keep this line from being compiled, so the
    // assignment needs the condition as well.
    InstallState.VolumeSetName = "INSTSVGA";
#endif
    ASSERT_EQ(Read(), MemberRead);
    EXPECT_EQ(Output(), chosen.Members[0]);
}

// ---- disks --------------------------------------------------------------------------------

TEST_F(VolumeReaderTest, TheDiskPromptAsksForTheNextVolumeOnTheSourceDrive) {
    VolumeLayout layout;
    layout.Members = {MemberData(70000, 1)};
    // Volume 1 holds 65000 of the 70000 bytes, so the prompt appears with the member partly
    // copied, after its first full 64000-byte chunk.
    layout.Capacities = {7 + 4 + 65000};
    WriteSet(layout);
    SimRun([] { ReadMember("A:", "TEMP.EXE"); }, true);
    ExpectScreen("engine/disk-prompt");
    EXPECT_EQ(Sim.Beeps, 1);
}

TEST_F(VolumeReaderTest, PromptForDiskAnswersTheKeyAndLeavesTheStatusRowBlank) {
    InstallState.VolumeIndex = 4;
    InstallState.SourceDrive = 'D';
    SimType("x");
    uint16_t key = 0;
    SimRun([&] { key = PromptForDisk(); });
    // The key comes back in upper case, so a caller need not compare both forms of a letter.
    EXPECT_EQ(key, 'X');
    EXPECT_EQ(Sim.Beeps, 1);
    EXPECT_EQ(Sim.SpeakerDivisor, 1491);
    EXPECT_EQ(Trimmed(SimRowText(25)), "");
    EXPECT_EQ(SimAttrAt(1, 25), AttrNormal);
    // The cursor row is counted from 0, unlike the rows given to SimRowText, so 25 is one row past
    // the last.
    EXPECT_EQ(Sim.Video.CursorRow, 25) << "parked below the screen";
}

TEST_F(VolumeReaderTest, AWrongDiskAtTheStartAsksForTheRightOne) {
    VolumeLayout layout;
    layout.Members = {MemberData(10, 1)};
    std::vector<std::string> volumes = BuildVolumeSet(layout);
    // The first byte of a volume file is its number, counted from 1. With a 2 there, the first
    // volume looks like the second disk.
    volumes[0][0] = 2;
    WriteVolumeSet(Source, "QUARN", volumes);

    SimRun([] { ReadMember("A:", "TEMP.EXE"); }, true);
    ExpectScreen("engine/wrong-disk");
    // The wrong-disk message makes no sound; the beep belongs to the prompt that follows it.
    EXPECT_EQ(Sim.Beeps, 0);
}

TEST_F(VolumeReaderTest, EscAtTheWrongDiskMessageCancelsAndClearsTheRows) {
    VolumeLayout layout;
    layout.Members = {MemberData(10, 1)};
    std::vector<std::string> volumes = BuildVolumeSet(layout);
    volumes[0][0] = 2;
    WriteVolumeSet(Source, "QUARN", volumes);

    // Any other key leads to the prompt; the same wrong disk brings the messages back.
    SimKeys({' ', ' ', KeyEsc});
    EXPECT_EQ(Read(), ReadCancelled);
    EXPECT_EQ(Sim.Beeps, 1);
    // The second open is the retry after the prompt. Esc at the second message ends the call
    // without a third.
    const std::vector<std::string> expected = {"QUARN.001", "QUARN.001"};
    EXPECT_EQ(VolumesOpened(), expected);
    EXPECT_EQ(Trimmed(SimRowText(24)), "");
    EXPECT_EQ(Trimmed(SimRowText(25)), "");
    // The number byte is checked before the output is created, so a wrong first disk leaves no
    // file.
    EXPECT_FALSE(HostFileExists(InstallFile("TEMP.EXE")));
    ExpectNothingHeld();
}

TEST_F(VolumeReaderTest, AMissingVolumeAfterThePromptBeepsAndAsksAgain) {
    VolumeLayout layout;
    layout.Members = {MemberData(100, 1)};
    layout.Capacities = {7 + 4 + 50};
    std::vector<std::string> volumes = BuildVolumeSet(layout);
    // Only volume 1 is written, with 50 of the member's 100 bytes, so the open after the first
    // prompt finds no file.
    WriteVolumeSet(Source, "QUARN", {volumes[0]});
    SimKeys({' ', KeyEsc});
    EXPECT_EQ(Read(), ReadCancelled);
    EXPECT_EQ(Sim.Beeps, 3); // prompt, failed open, prompt again
    ExpectNothingHeld();
}

TEST_F(VolumeReaderTest, EscAtThePromptInTheMiddleOfAMemberRemovesTheInstallationsFiles) {
    WriteHostFile(InstallFile("USER.CFG"), "the user's");
    WriteHostFile(InstallFile("SAVES/GAME1.SAV"), "a saved game");
    // The order matters: the files present at this call are kept as the user's, while GAME.DAT,
    // written after it, is removed with the installation's files.
    EnterInstallDirectory();
    WriteHostFile(InstallFile("GAME.DAT"), "from an earlier member");
    VolumeLayout layout;
    layout.Members = {MemberData(100, 1)};
    layout.Capacities = {7 + 4 + 50};
    WriteSet(layout);

    SimKey(KeyEsc);
    EXPECT_EQ(Read(), ReadCancelled);
    EXPECT_FALSE(HostFileExists(InstallFile("TEMP.EXE")));
    EXPECT_FALSE(HostFileExists(InstallFile("GAME.DAT")));
    EXPECT_EQ(ReadHostFile(InstallFile("USER.CFG")), "the user's");
    EXPECT_EQ(ReadHostFile(InstallFile("SAVES/GAME1.SAV")), "a saved game");
    EXPECT_EQ(Trimmed(SimRowText(24)), "");
    EXPECT_EQ(Trimmed(SimRowText(25)), "");
    ExpectNothingHeld();
}

// A place where Esc is pressed during the second read, reached by the room left in volume 1 and
// the keys given before.
struct EscCase {
    const char* Name;
    size_t Capacity;  // of volume 1, in front of a second member
    bool WrongSecond; // volume 2 holds another number
    std::vector<uint16_t> Keys;
};

// GoogleTest finds this by the type of its argument, so it has to stay in the namespace of
// EscCase. Failures then show the name of the case and not its raw bytes.
void PrintTo(const EscCase& c, std::ostream* out) {
    *out << c.Name;
}

class EscElsewhereTest : public VolumeReaderTest, public ::testing::WithParamInterface<EscCase> {};

TEST_P(EscElsewhereTest, CancelsAndRemovesNothing) {
    // Written after SetUp entered the install directory, so it would be lost if the cancel removed
    // the installation's files, as it does at the prompt in the middle of a member.
    WriteHostFile(InstallFile("GAME.DAT"), "from the first member");
    VolumeLayout layout;
    layout.Members = {MemberData(100, 1), MemberData(100, 2)};
    layout.Capacities = {GetParam().Capacity};
    std::vector<std::string> volumes = BuildVolumeSet(layout);
    if (GetParam().WrongSecond)
        volumes[1][0] = 7;
    WriteVolumeSet(Source, "QUARN", volumes);
    for (uint16_t key : GetParam().Keys)
        SimKey(key);

    // The first member lies wholly on volume 1 and uses up no key, so the queued keys all go to
    // the second read.
    ASSERT_EQ(Read(), MemberRead);
    EXPECT_EQ(Read(), ReadCancelled);
    EXPECT_TRUE(HostFileExists(InstallFile("GAME.DAT")));
    EXPECT_TRUE(HostFileExists(InstallFile("TEMP.EXE")));
    EXPECT_EQ(Trimmed(SimRowText(24)), "");
    EXPECT_EQ(Trimmed(SimRowText(25)), "");
    ExpectNothingHeld();
}

// The capacities leave 2 bytes for an end marker, just the second length field, or that field and
// 10 bytes of data. In the last case the space answers the prompt, and Esc then meets the
// wrong-disk message for the number 7.
INSTANTIATE_TEST_SUITE_P(
    Prompts, EscElsewhereTest,
    ::testing::Values(
        EscCase{"at the prompt after an end marker", 7 + 4 + 100 + 2, false, {KeyEsc}},
        EscCase{"at the prompt before the data", 7 + 4 + 100 + 4, false, {KeyEsc}},
        EscCase{
            "at the wrong-disk message mid-member", 7 + 4 + 100 + 4 + 10, true, {' ', KeyEsc}}));

// ---- failures -----------------------------------------------------------------------------

struct SilentCase {
    const char* Name;
    // Breaks one thing after the set is written and before the read. The folders are passed in
    // because the table is built outside the fixture.
    std::function<void(const std::string& sourceFolder, const std::string& installDir)> Arrange;
};

void PrintTo(const SilentCase& c, std::ostream* out) {
    *out << c.Name;
}

class SilentFailureTest : public VolumeReaderTest,
                          public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentFailureTest, ShowsNothing) {
    VolumeLayout layout;
    layout.Members = {MemberData(10, 1)};
    WriteSet(layout);
    // The whole screen is compared, so a stray message, dot or change of colour in what is
    // rendered would show.
    const std::string before = RenderScreen(Sim.Video);
    GetParam().Arrange(Source, InstallDir);
    EXPECT_EQ(Read(), ReadFailed);
    EXPECT_EQ(RenderScreen(Sim.Video), before);
    EXPECT_EQ(Sim.Beeps, 0);
    ExpectNothingHeld();
}

INSTANTIATE_TEST_SUITE_P(
    BeforeTheCopy, SilentFailureTest,
    ::testing::Values(SilentCase{"no memory for the copy buffer",
                                 [](const std::string&, const std::string&) {
                                     // Memory is counted in 16-byte paragraphs; this is one
                                     // paragraph less than the copy buffer takes.
                                     Sim.FreeParagraphs = CopyBufferSize / 16 - 1;
                                 }},
                      SilentCase{"the first volume is missing",
                                 [](const std::string& sourceFolder, const std::string&) {
                                     // A first volume that is missing fails at once, whereas one
                                     // missing after a disk prompt leads to another prompt.
                                     std::filesystem::remove(sourceFolder + "/QUARN.001");
                                 }},
                      SilentCase{"the output cannot be created",
                                 [](const std::string&, const std::string& installDir) {
                                     // A directory of the same name stands in the way of the
                                     // output file.
                                     std::filesystem::create_directory(installDir + "/TEMP.EXE");
                                 }}));

// Finds the n-th call (1-based) whose log text starts with `prefix`, counted from the first
// call that contains `after` (from the start when empty); 0 when there is none.
int CallNumber(const std::vector<std::string>& log, const std::string& prefix, int n,
               const std::string& after = "") {
    size_t i = 0;
    if (!after.empty()) {
        // File names are compared without regard to case; the prefix further down has to match
        // exactly.
        auto upper = [](std::string text) {
            for (char& c : text)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return text;
        };
        while (i < log.size() && upper(log[i]).find(upper(after)) == std::string::npos)
            ++i;
    }
    // The search starts at the matching call itself, so that call can count too. The count goes
    // down only on a matching prefix: with "read #", 2 and "QUARN.002" it finds the second read
    // once volume 2 is opened.
    for (; i < log.size(); ++i)
        if (log[i].rfind(prefix, 0) == 0 && --n == 0)
            return static_cast<int>(i) + 1;
    return 0;
}

// One failing call and the code it must show. Prefix, Nth and After are the arguments for
// CallNumber; ShortWrite makes the call write less than asked in place of reporting an error.
struct CodeCase {
    const char* Place;
    std::vector<size_t> Lengths;
    std::vector<size_t> Capacities;
    int Members; // calls of ReadMember, the last of them the one that fails
    const char* Prefix;
    int Nth;
    const char* After;
    bool ShortWrite;
    int Code;
};

void PrintTo(const CodeCase& c, std::ostream* out) {
    *out << c.Place;
}

class ErrorCodeTest : public VolumeReaderTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(ErrorCodeTest, AFailedReadOrWriteShowsTheCodeOfItsPlace) {
    const CodeCase& c = GetParam();
    // The message is cut down to its number, so that ShownErrorCode can read the code from the
    // screen.
    UseEnglishCatalogueWith({{MessageNotInstalled, "Error %d"}});
    VolumeLayout layout;
    for (size_t i = 0; i < c.Lengths.size(); ++i)
        layout.Members.push_back(MemberData(c.Lengths[i], static_cast<uint8_t>(i)));
    layout.Capacities = c.Capacities;
    WriteSet(layout);

    // A clean run finds the call; a second run from the same start makes it fail.
    SimType("    ");
    // The fault is addressed by its number among the faultable calls, while CallNumber counts log
    // entries. Both start from zero here and before the second run, so that the two numberings
    // agree.
    Sim.FaultableCalls = 0;
    Sim.CallLog.clear();
    for (int m = 0; m < c.Members; ++m)
        ASSERT_EQ(Read(), MemberRead);
    const int call = CallNumber(Sim.CallLog, c.Prefix, c.Nth, c.After);
    ASSERT_NE(call, 0) << "no such call";

    // The first run moved both values on. Without this the second run would start behind the
    // members already read and its calls would not match the log.
    InstallState.VolumeIndex = 0;
    InstallState.ResumeOffset = 0;
    // Keys the first run did not need are dropped, so both runs start with the same four.
    Sim.Keys.clear();
    SimType("    ");
    Sim.FaultableCalls = 0;
    Sim.CallLog.clear();
    Sim.Fault.CallNumber = call;
    Sim.Fault.ShortWrite = c.ShortWrite;
    int16_t result = MemberRead;
    for (int m = 0; m < c.Members && result == MemberRead; ++m)
        result = Read();
    // Shows that the second run did reach the chosen call; otherwise the result would say nothing
    // about the fault.
    EXPECT_TRUE(Sim.FaultInjected);
    EXPECT_EQ(result, ReadFailed);
    EXPECT_EQ(ShownErrorCode(), c.Code);
    EXPECT_EQ(SimAttrAt(40, 22), AttrError);
    ExpectNothingHeld();
}

// In a one-volume set the reads are the number byte, the header block, the length field and then
// the data: for 64001 bytes, read 4 is the full chunk and read 5 the last byte. The number byte of
// a later volume has three codes, 3, 5 and 10, depending on whether the reader came for a length
// field, the start of the data or the rest of it.
INSTANTIATE_TEST_SUITE_P(
    Places, ErrorCodeTest,
    ::testing::Values(
        CodeCase{"the number byte", {10}, {}, 1, "read #", 1, "", false, 1},
        CodeCase{"the header block", {10}, {}, 1, "read #", 2, "", false, 1},
        CodeCase{"the length field", {10}, {}, 1, "read #", 3, "", false, 2},
        CodeCase{"the move to the next member", {10, 10}, {}, 2, "seek #", 5, "", false, 2},
        CodeCase{"the number byte after an end marker",
                 {10, 10},
                 {7 + 4 + 10 + 2},
                 2,
                 "read #",
                 1,
                 "QUARN.002",
                 false,
                 3},
        CodeCase{"the length field after an end marker",
                 {10, 10},
                 {7 + 4 + 10 + 2},
                 2,
                 "read #",
                 2,
                 "QUARN.002",
                 false,
                 4},
        CodeCase{"the number byte where the data begins",
                 {10, 10},
                 {7 + 4 + 10 + 4},
                 2,
                 "read #",
                 1,
                 "QUARN.002",
                 false,
                 5},
        CodeCase{"a full chunk read", {64001}, {}, 1, "read #", 4, "", false, 6},
        CodeCase{"a full chunk write", {64001}, {}, 1, "write #", 1, "", false, 7},
        CodeCase{"a full chunk written short", {64001}, {}, 1, "write #", 1, "", true, 7},
        CodeCase{"the last piece read", {64001}, {}, 1, "read #", 5, "", false, 8},
        CodeCase{"the last piece write", {64001}, {}, 1, "write #", 2, "", false, 9},
        CodeCase{"the last piece written short", {64001}, {}, 1, "write #", 2, "", true, 9},
        // What was written reaches the disk at the close, which may fail as a write does.
        CodeCase{"the close of the written member", {64001}, {}, 1, "close #6", 1, "", false, 9},
        CodeCase{"the close of an empty member", {0, 10}, {}, 1, "close #6", 1, "", false, 9},
        CodeCase{"the number byte where the data goes on",
                 {100},
                 {7 + 4 + 50},
                 1,
                 "read #",
                 1,
                 "QUARN.002",
                 false,
                 10}));

} // namespace
