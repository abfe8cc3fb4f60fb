// The DOS edition of the sample distribution (build/sample/dos/) installed under DOSBox by
// INSTALL.COM and CDINSTAL.COM as a person would: the floppy set from its disks, changed in
// drive A: at each prompt, and each set of the CD and the patch CD from a CD-ROM drive D:. The
// installed files are compared byte for byte with the set's expected files, the stamp with the
// installer's trailer, the exit codes read through errorlevel, and every screen a run reaches
// with the golden screen the simulated machine's tests hold for the same situation.
#include "base/Catalogue.h"
#include "screen/Keyboard.h"
#include "tests/dos/DosBox.h"
#include "tests/dos/PackedGame.h"
#include "tests/support/InstallerTest.h"
#include "tests/support/Screens.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

const std::string Signature("\x76\x98\x34\x12", 4);
constexpr size_t TrailerSize = 34;

std::string Sample(const std::string& path) {
    return std::string(DOS_SAMPLE_DIR) + "/" + path;
}

std::string VarloOutput(const std::string& trailer) {
    return StampedGameOutput("Varlo, the sample game of the installer", trailer);
}

// Flips the first data byte of the archive entry `name` in a volume file, as a bad sector
// would: the unpacking program then finds the entry damaged.
bool DamageEntry(const std::string& volume, const std::string& name) {
    std::string bytes = ReadHostFile(volume);
    for (size_t at = bytes.find("PK\x03\x04"); at != std::string::npos;
         at = bytes.find("PK\x03\x04", at + 1)) {
        if (at + 30 > bytes.size())
            break;
        const auto word = [&](size_t offset) {
            return static_cast<size_t>(static_cast<uint8_t>(bytes[at + offset]) |
                                       static_cast<uint8_t>(bytes[at + offset + 1]) << 8);
        };
        const size_t nameLength = word(26), extraLength = word(28);
        const size_t data = at + 30 + nameLength + extraLength;
        if (bytes.compare(at + 30, nameLength, name) == 0 && data < bytes.size()) {
            bytes[data] = static_cast<char>(bytes[data] ^ 0x5A);
            WriteHostFile(volume, bytes);
            return true;
        }
    }
    return false;
}

// The disk prompts that the first member of the set in `folder` brings before it is unpacked:
// one for each further volume that its bytes reach into.
int PromptsOfTheFirstMember(const std::string& folder, const std::string& set) {
    const auto volume = [&](int n) {
        char name[16];
        std::snprintf(name, sizeof name, "/%s.%03d", set.c_str(), n);
        return ReadHostFile(folder + name);
    };
    const std::string first = volume(1);
    uint32_t length = 0;
    for (int i = 3; i >= 0; --i)
        length = length << 8 | static_cast<uint8_t>(first.at(7 + static_cast<size_t>(i)));
    uint64_t held = first.size() - 11; // past the number byte, the header and the length
    int prompts = 0;
    while (held < length)
        held += volume(2 + prompts++).size() - 1;
    return prompts;
}

class DosSampleTest : public PackedMediaTest {
  protected:
    void SetUp() override {
        InstallerTest::SetUp();
        SetUpMedia(DOS_SAMPLE_DIR, "the DOS sample's media");
        if (!IsSkipped())
            UseEnglishCatalogue();
    }

    // The install directory holds the set's files and `extra`, VARLO.EXE stamped with the
    // installer's trailer, and nothing else.
    void ExpectInstalled(const std::string& set,
                         const std::map<std::string, std::string>& extra = {}) {
        std::map<std::string, std::string> expected = FilesUnder(Sample("expected/" + set));
        ASSERT_TRUE(expected.count("VARLO.EXE")) << set;
        expected["VARLO.EXE"] += Trailer;
        for (const auto& [name, bytes] : extra)
            expected[name] = bytes;
        ExpectFiles(FilesUnder(C + "/QUARN/TQ"), expected);
    }
};

// ---- the sample's programs -----------------------------------------------------------------

// Runs a host program in `folder` and answers its standard output, its exit code in `status`.
std::string RunOnHost(const std::string& folder, const std::string& program, int* status) {
    const std::string command = "cd '" + folder + "' && ./" + program;
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    if (pipe == nullptr)
        return out;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int ended = pclose(pipe);
    *status = WIFEXITED(ended) ? WEXITSTATUS(ended) : -1;
    return out;
}

std::string WithoutCarriageReturns(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// VARLO.EXE and CDLETTER.EXE built for DOS say what the host builds say, line for line.
TEST_F(DosSampleTest, SampleProgramsAnswerAsTheHostOnes) {
    const std::string host = Root + "/host";
    fs::create_directories(host);
    const std::string hostGame = ReadHostFile(std::string(HOST_SAMPLE_DIR) + "/programs/varlo.exe");
    ASSERT_FALSE(hostGame.empty());
    std::string trailer = Signature + "stamped by a test";
    for (unsigned i = 0; trailer.size() < TrailerSize; ++i)
        trailer += static_cast<char>(i * 37 % 256);
    WriteHostFile(host + "/plain", hostGame);
    WriteHostFile(host + "/stamped", hostGame + trailer);
    fs::permissions(host + "/plain", fs::perms::owner_all);
    fs::permissions(host + "/stamped", fs::perms::owner_all);
    int plainStatus = -1, stampedStatus = -1;
    const std::string plainOut = RunOnHost(host, "plain", &plainStatus);
    const std::string stampedOut = RunOnHost(host, "stamped", &stampedStatus);
    ASSERT_EQ(plainStatus, 1);
    ASSERT_EQ(stampedStatus, 0);

    const std::string game = ReadHostFile(Sample("programs/VARLO.EXE"));
    WriteHostFile(C + "/PLAIN.EXE", game);
    WriteHostFile(C + "/VARLO.EXE", game + trailer);
    fs::copy_file(Sample("programs/CDLETTER.EXE"), C + "/CDLETTER.EXE");
    DosBoxRun run;
    run.Drives = {{'C', C, "", ""}};
    run.Commands = {"c:", "varlo > stamped.out", "plain > plain.out"};
    run.After = {"cdletter > usage.out", "if errorlevel 2 echo two>usage.el", "cdletter x"};
    const DosBoxResult result = RunInDosBox(run);
    ASSERT_TRUE(result.Finished) << result.Problem;

    EXPECT_EQ(result.ExitCode, 1) << "no stamp";
    EXPECT_EQ(WithoutCarriageReturns(ReadHostFile(C + "/PLAIN.OUT")), plainOut);
    EXPECT_EQ(WithoutCarriageReturns(ReadHostFile(C + "/STAMPED.OUT")), stampedOut);
    EXPECT_EQ(ReadHostFile(C + "/STAMPED.OUT"), VarloOutput(trailer));
    EXPECT_EQ(ReadHostFile(C + "/USAGE.OUT"), "") << "the usage goes to standard error";
    EXPECT_EQ(ReadHostFile(C + "/USAGE.EL"), "two\r\n");
    EXPECT_EQ(ReadHostFile(C + "/CDLETTER.TXT"), "x\r\n");
}

// ---- floppies --------------------------------------------------------------------------------

// Disk 1 in drive A:, the other disks beside it as drives of their own; at each prompt the key
// helper changes the disk in A: for the next one before it hands over the key. Before the
// right disk 2 goes in, a key with disk 1 still in the drive brings the prompt back, and a
// disk whose volume says it is another one brings the wrong-disk message.
TEST_F(DosSampleTest, FloppyEditionInstallsTheSampleFromItsDisks) {
    const std::string a = Medium('A', "floppy/disk1", "INSTALL.COM");
    int disks = 0;
    while (fs::exists(Sample("floppy/disk" + std::to_string(disks + 1))))
        ++disks;
    ASSERT_GE(disks, 3) << "the set spans three disks or more, so that it has two prompts";
    DosBoxRun run;
    run.Drives = {{'A', a, "floppy", ""}, {'C', C, "", ""}};
    for (int n = 2; n <= disks; ++n) {
        const char letter = static_cast<char>('E' + n - 2);
        const std::string folder = MakeDrive(letter);
        CopyFolder(Sample("floppy/disk" + std::to_string(n)), folder);
        run.Drives.push_back({letter, folder, "", ""});
    }
    // A disk labelled 2 that holds volume 3.
    const std::string wrong = MakeDrive('W');
    fs::copy_file(Sample("floppy/disk3/QUARN.003"), wrong + "/QUARN.002");
    run.Drives.push_back({'W', wrong, "", ""});

    run.Commands = {"a:", "install"};
    run.After = {"varlo > c:\\varlo.out"}; // in the directory the installer leaves the user in
    // The screen as the installer waits, then what happens before the key and the key.
    const auto then = [&run](std::initializer_list<ScriptWord> words) {
        run.Script.push_back(ScriptScreen);
        run.Script.insert(run.Script.end(), words);
    };
    then({ScriptKey(KeySpace)});                      // welcome
    then({ScriptKey('q')});                           // no drive Q:
    then({ScriptKey(KeyEnter)});                      // to the destination
    then({ScriptKey('a')});                           // the source drive again
    then({ScriptKey(KeyEnter)});                      // to the path
    then({ScriptKey(KeyUp)});                         // back to the destination
    then({ScriptKey(KeyEnter), ScriptKey(KeyEnter)}); // to the question
    then({ScriptKey('y')});
    then({ScriptKey(KeySpace)}); // the prompt for disk 2, with disk 1 still in the drive
    then({ScriptDisk, DiskDrives('A', 'W'), ScriptKey(KeySpace)});
    then({ScriptKey(KeySpace)}); // the wrong disk
    then({ScriptDisk, DiskDrives('A', 'E'), ScriptKey(KeySpace)});
    for (int n = 3; n <= disks; ++n)
        then({ScriptDisk, DiskDrives('A', static_cast<char>('E' + n - 2)), ScriptKey(KeySpace)});
    then({ScriptKey(KeyEnter)}); // the finish
    const DosBoxResult result = RunInDosBox(run);
    ASSERT_TRUE(result.Finished) << result.Problem;

    EXPECT_EQ(result.ExitCode, 0);
    ExpectScriptRan(result);
    ASSERT_EQ(result.Screens.size(), static_cast<size_t>(13 + disks - 2 + 1));
    const std::vector<VideoModel>& screen = result.Screens;
    ExpectCapturedScreen("sequence/welcome", screen[0]);
    ExpectCapturedScreen("e2e/welcome-floppy", screen[0]); // the host program's, in a terminal
    ExpectCapturedRows("screen/title-banner", screen[0], 1, 3);
    ExpectCapturedScreen("form/entry", screen[1]);
    ExpectCapturedScreen("form/source-error", screen[2]);
    ExpectCapturedScreen("form/destination-focused", screen[3]);
    ExpectCapturedScreen("form/destination-error", screen[4]);
    ExpectCapturedScreen("form/path-focused", screen[5]);
    ExpectCapturedScreen("form/destination-after-path", screen[6]);
    ExpectCapturedScreen("form/question-focused", screen[7]);
    // The engine's golden screens hold its rows drawn on a bare background.
    ExpectCapturedRows("engine/disk-prompt", screen[8], 24, 25);
    ExpectCapturedRows("engine/disk-prompt", screen[9], 24, 25);
    ExpectCapturedRows("engine/wrong-disk", screen[10], 24, 25);
    // The prompt after the wrong-disk message leaves that message on row 24.
    ExpectCapturedRows("engine/disk-prompt", screen[11], 25, 25);
    EXPECT_EQ(Row(screen[11], 24), Text(MessageWrongDisk));
    for (int n = 3; n <= disks; ++n)
        EXPECT_EQ(Row(screen[static_cast<size_t>(12 + n - 3)], 25),
                  "Insert disk " + std::to_string(n) + " in drive A: and press any key.");
    ExpectCapturedScreen("sequence/finish-done", screen[static_cast<size_t>(12 + disks - 2)]);

    ExpectInstalled("floppy");
    EXPECT_EQ(ReadHostFile(C + "/VARLO.OUT"), VarloOutput(Trailer));
}

// The one folder that holds every volume: each disk prompt still comes, and a key goes on.
TEST_F(DosSampleTest, FloppyEditionInstallsTheSampleFromTheOneFolder) {
    const std::string a = Medium('A', "floppy/all", "INSTALL.COM");
    DosBoxRun run;
    run.Drives = {{'A', a, "floppy", ""}, {'C', C, "", ""}};
    run.Commands = {"a:", "install"};
    run.After = {"varlo > c:\\varlo.out"};
    run.ScriptLines = "Space wait \"Install from drive\" Enter Enter Enter \"y\"\n"
                      "wait \"Insert disk 2\" Space\nwait \"Insert disk 3\" Space\n"
                      "wait \"has been installed\" Enter\n";
    const DosBoxResult result = RunInDosBox(run);
    ASSERT_TRUE(result.Finished) << result.Problem;

    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.FailedWaitLine, 0);
    ExpectScriptRan(result);
    ASSERT_EQ(result.Screens.size(), 5u);
    ExpectCapturedScreen("sequence/finish-done", result.Screens[3]);
    ExpectInstalled("floppy");
    EXPECT_EQ(ReadHostFile(C + "/VARLO.OUT"), VarloOutput(Trailer));
}

// A destination that fills up: C: is a FAT image of a 360 KB floppy with 4 KB left, and the
// settings ask for less than that, so the check lets the installation start and the copy of the
// first member meets the full disk. The error box, the failed finish, and nothing of the game
// left on the image.
TEST_F(DosSampleTest, AFullDestinationFailsWithTheErrorBoxAndLeavesNothing) {
    if (!OnPath("mformat"))
        GTEST_SKIP() << "mtools is not installed";
    const std::string a = Medium('A', "floppy/all", "INSTALL.COM");
    std::string settings = ReadHostFile(a + "/GAME.CFG");
    const size_t at = settings.find("SPACE=");
    ASSERT_NE(at, std::string::npos);
    settings.replace(at, settings.find('\r', at) - at, "SPACE=1000");
    WriteHostFile(a + "/GAME.CFG", settings);
    const std::string image = DriveFolder('Y').empty() ? MakeDrive('Y') : DriveFolder('Y');
    const std::string disk = image + "/FULL.IMG";
    WriteHostFile(image + "/FILLER", std::string(350 * 1024, 'f'));
    const std::string make = "mformat -i '" + disk + "' -C -f 360 :: && mcopy -i '" + disk + "' '" +
                             image + "/FILLER' ::FILLER.DAT";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    fs::remove(image + "/FILLER");
    DosBoxRun run;
    run.Drives = {{'A', a, "floppy", ""}, {'Y', image, "", ""}};
    run.Commands = {"imgmount c y:\\full.img -t floppy", "a:", "install"};
    run.ScriptLines = "Space wait \"Install from drive\" Enter Enter Enter \"y\"\n"
                      "wait \"The installation has failed.\" Enter\n";
    const DosBoxResult result = RunInDosBox(run);
    ASSERT_TRUE(result.Finished) << result.Problem;
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.FailedWaitLine, 0) << RenderScreen(result.Screens.back());
    ExpectScriptRan(result);
    const std::string listing = "mdir -i '" + disk + "' -/ -b :: > '" + image + "/LISTING'";
    ASSERT_EQ(std::system(listing.c_str()), 0);
    EXPECT_EQ(ReadHostFile(image + "/LISTING"), "::/FILLER.DAT\n::/QUARN/\n::/QUARN/TQ/\n")
        << "the image holds its filler and the empty directories";
    ExpectCapturedRows("engine/error-box-floppy", result.Screens[1], 21, 23);
}

// ---- the CDs ---------------------------------------------------------------------------------

struct CdCase {
    const char* Name;
    const char* Medium;
    KeyCode TypeKey;
    const char* Set;        // under expected/
    bool ToolRuns;          // cdletter notes the drive letter
    const char* FinishDone; // the golden finish, or "" where none is held for it
};

void PrintTo(const CdCase& c, std::ostream* out) {
    *out << c.Name;
}

class DosSampleCd : public DosSampleTest, public ::testing::WithParamInterface<CdCase> {};

TEST_P(DosSampleCd, CdEditionInstallsTheSetOfTheInstallType) {
    const CdCase& c = GetParam();
    const std::string d = Medium('D', c.Medium, "CDINSTAL.COM");
    DosBoxRun run;
    run.Drives = {{'D', d, "cdrom", ""}, {'C', C, "", ""}};
    run.Commands = {"d:", "cdinstal > c:\\closing.out"};
    run.After = {"varlo > c:\\varlo.out"};
    run.Script = {ScriptScreen,         ScriptKey(KeySpace), ScriptScreen,
                  ScriptKey(c.TypeKey), ScriptKey(KeyEnter), ScriptKey(KeyEnter),
                  ScriptKey(KeyEnter),  ScriptKey('y'),      ScriptScreen,
                  ScriptKey(KeyEnter)};
    const DosBoxResult result = RunInDosBox(run);
    ASSERT_TRUE(result.Finished) << result.Problem;

    EXPECT_EQ(result.ExitCode, 0);
    ExpectScriptRan(result);
    ASSERT_EQ(result.Screens.size(), 4u);
    ExpectCapturedScreen("sequence/welcome", result.Screens[0]);
    ExpectCapturedScreen("e2e/welcome-cd", result.Screens[0]);
    // The patch CD has install-type lines of its own.
    ExpectCapturedScreen(std::string(c.Medium) == "cd-patch" ? "e2e/install-type-patch"
                                                             : "sequence/install-type",
                         result.Screens[1]);
    if (*c.FinishDone != '\0')
        ExpectCapturedScreen(c.FinishDone, result.Screens[2]);
    else
        EXPECT_EQ(Row(result.Screens[2], 24), Text(MessageInstalled));
    // The CD edition writes its two closing lines after every successful installation.
    EXPECT_EQ(ReadHostFile(C + "/CLOSING.OUT"),
              Text(MessageInstalledCd) + "\r\n" + Text(MessageHowToPlay) + "\r\n");
    if (c.ToolRuns)
        ExpectInstalled(c.Set, {{"CDLETTER.TXT", "D\r\n"}});
    else
        ExpectInstalled(c.Set);
    EXPECT_EQ(ReadHostFile(C + "/VARLO.OUT"), VarloOutput(Trailer));
}

INSTANTIATE_TEST_SUITE_P(
    Sets, DosSampleCd,
    ::testing::Values(CdCase{"Standard", "cd", '1', "cd-INSTCD", true, "sequence/finish-done-cd"},
                      CdCase{"FullSvga", "cd", '2', "cd-INSTSVGA", false,
                             "sequence/finish-done-cd"},
                      CdCase{"FullVga", "cd", '3', "cd-INSTVGA", false, "sequence/finish-done-cd"},
                      // svga.txt and patch.txt: the set QUARN, and the finish shows message 46
                      // instead of 71 and 72.
                      CdCase{"PatchCd", "cd-patch", '1', "cd-patch", false, ""}),
    [](const auto& p) { return std::string(p.param.Name); });

// ---- the other finishes ----------------------------------------------------------------------

struct FinishCase {
    const char* Name;
    bool Cd;
    bool Damaged; // else Esc on the welcome screen
    const char* Golden;
    int ExitCode;
    const char* ErrorBox; // the engine's error box, whose rows 21 to 23 stay under the finish
};

void PrintTo(const FinishCase& c, std::ostream* out) {
    *out << c.Name;
}

class DosSampleFinish : public DosSampleTest, public ::testing::WithParamInterface<FinishCase> {};

// Esc on the welcome screen leaves with exit code 1, and the finish still stamps a VARLO.EXE
// in the destination drive's current directory. A damaged archive entry (a bad sector on the
// disk) makes the unpacking program stop without its list, and the installation fails.
TEST_P(DosSampleFinish, EndsThroughTheFinishOfItsCase) {
    const FinishCase& c = GetParam();
    const char source = c.Cd ? 'D' : 'A';
    // Every volume in the one folder, so that the damaged member is read whatever its size.
    const std::string folder =
        Medium(source, c.Cd ? "cd" : "floppy/all", c.Cd ? "CDINSTAL.COM" : "INSTALL.COM");
    if (c.Damaged) {
        ASSERT_TRUE(DamageEntry(folder + (c.Cd ? "/INSTCD.001" : "/QUARN.001"), "README.TXT"));
    }
    const std::string game = ReadHostFile(Sample("programs/VARLO.EXE"));
    WriteHostFile(C + "/VARLO.EXE", game);

    DosBoxRun run;
    run.Drives = {{source, folder, c.Cd ? "cdrom" : "floppy", ""}, {'C', C, "", ""}};
    run.Commands = {std::string(1, source) + ":", c.Cd ? "cdinstal" : "install"};
    if (c.Damaged) {
        run.Script = {ScriptKey(KeySpace)};
        if (c.Cd)
            run.Script.push_back(ScriptKey('1'));
        run.Script.insert(run.Script.end(), {ScriptKey(KeyEnter), ScriptKey(KeyEnter),
                                             ScriptKey(KeyEnter), ScriptKey('y')});
        const int prompts = PromptsOfTheFirstMember(folder, c.Cd ? "INSTCD" : "QUARN");
        run.Script.insert(run.Script.end(), static_cast<size_t>(prompts), ScriptKey(KeySpace));
        run.Script.insert(run.Script.end(), {ScriptScreen, ScriptKey(KeyEnter)});
    } else {
        run.Script = {ScriptKey(KeyEsc), ScriptScreen, ScriptKey(KeyEnter)};
    }
    const DosBoxResult result = RunInDosBox(run);
    ASSERT_TRUE(result.Finished) << result.Problem;

    EXPECT_EQ(result.ExitCode, c.ExitCode);
    ExpectScriptRan(result);
    ASSERT_EQ(result.Screens.size(), 2u);
    ExpectCapturedScreen(c.Golden, result.Screens[0]);
    if (*c.ErrorBox != '\0')
        ExpectCapturedRows(c.ErrorBox, result.Screens[0], 21, 23);
    if (c.Damaged) {
        EXPECT_FALSE(HostFileExists(C + "/QUARN/TQ/README.TXT"))
            << "a damaged file leaves nothing under its name";
        EXPECT_FALSE(HostFileExists(C + "/QUARN/TQ/ZIP1.VER"));
    } else {
        EXPECT_FALSE(fs::exists(C + "/QUARN"));
        EXPECT_TRUE(ReadHostFile(C + "/VARLO.EXE") == game + Trailer)
            << "VARLO.EXE in C:\\ carries the installer's trailer";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Finishes, DosSampleFinish,
    ::testing::Values(
        FinishCase{"FloppyCancelled", false, false, "sequence/finish-cancelled", 1, ""},
        FinishCase{"CdCancelled", true, false, "sequence/finish-cancelled", 1, ""},
        FinishCase{"FloppyFailed", false, true, "sequence/finish-failed-floppy", 0,
                   "engine/error-box-floppy"},
        FinishCase{"CdFailed", true, true, "sequence/finish-failed-cd", 0, "engine/error-box-cd"}),
    [](const auto& p) { return std::string(p.param.Name); });

// ---- what the destination check says ---------------------------------------------------------

struct DestinationCase {
    const char* Name;
    const char* Golden;
    int FirstRow, LastRow; // the rows compared with it
    const char* CKind;     // how C: is mounted
    const char* COptions;
    const char* Existing; // what C: holds at QUARN: "", "folder" (QUARN\TQ) or "file"
    bool SvgaMarker;      // svga.txt on the floppy: the game needs 14,600,000 bytes
};

void PrintTo(const DestinationCase& c, std::ostream* out) {
    *out << c.Name;
}

class DosSampleDestination : public DosSampleTest,
                             public ::testing::WithParamInterface<DestinationCase> {};

// Each stops the floppy installation before anything is copied, with a key or Esc after its
// message.
TEST_P(DosSampleDestination, TheMessageStopsTheInstallation) {
    const DestinationCase& c = GetParam();
    const std::string a = Medium('A', "floppy/disk1", "INSTALL.COM");
    if (c.SvgaMarker)
        WriteHostFile(a + "/svga.txt", "");
    const std::string existing = c.Existing;
    if (existing == "folder")
        fs::create_directories(C + "/QUARN/TQ");
    if (existing == "file")
        WriteHostFile(C + "/QUARN", "a file where the directory would go");
    DosBoxRun run;
    run.Drives = {{'A', a, "floppy", ""}, {'C', C, c.CKind, c.COptions}};
    run.Commands = {"a:", "install"};
    run.Script = {ScriptKey(KeySpace), ScriptKey(KeyEnter), ScriptKey(KeyEnter),
                  ScriptKey(KeyEnter), ScriptKey('y'),      ScriptScreen,
                  ScriptKey(KeyEsc),   ScriptScreen,        ScriptKey(KeyEnter)};
    const DosBoxResult result = RunInDosBox(run);
    ASSERT_TRUE(result.Finished) << result.Problem;

    EXPECT_EQ(result.ExitCode, 0);
    ExpectScriptRan(result);
    ASSERT_EQ(result.Screens.size(), 3u);
    ExpectCapturedRows(c.Golden, result.Screens[0], c.FirstRow, c.LastRow);
    if (existing == "file")
        EXPECT_EQ(ReadHostFile(C + "/QUARN"), "a file where the directory would go");
    else
        EXPECT_TRUE(FilesUnder(C + "/QUARN").empty()) << "nothing was installed";
    EXPECT_FALSE(HostFileExists(C + "/TEST.FIL")) << "the probe is removed";
}

INSTANTIATE_TEST_SUITE_P(
    Checks, DosSampleDestination,
    ::testing::Values(
        // A CD-ROM drive cannot be written to; the install directory on it can be entered.
        DestinationCase{"NotWritable", "engine/not-writable", 24, 25, "cdrom", "", "folder", false},
        DestinationCase{"NotEnoughSpace", "engine/not-enough-space", 24, 25, "", "-freesize 10", "",
                        true},
        DestinationCase{"DirectoryNotEntered", "engine/destination-not-entered", 24, 25, "", "",
                        "file", false}),
    [](const auto& p) { return std::string(p.param.Name); });

// The patch CD needs 500,000 bytes, which a floppy in B: has: the installer asks before it
// installs onto a floppy, and Esc leaves.
TEST_F(DosSampleTest, CdEditionAsksBeforeItInstallsOntoAFloppy) {
    const std::string d = Medium('D', "cd-patch", "CDINSTAL.COM");
    const std::string b = MakeDrive('B');
    DosBoxRun run;
    run.Drives = {{'D', d, "cdrom", ""}, {'B', b, "floppy", ""}, {'C', C, "", ""}};
    run.Commands = {"d:", "cdinstal"};
    run.Script = {ScriptKey(KeySpace), ScriptKey('1'),     ScriptKey(KeyEnter), ScriptKey('b'),
                  ScriptKey(KeyEnter), ScriptKey('y'),     ScriptScreen,        ScriptKey(KeyEsc),
                  ScriptScreen,        ScriptKey(KeyEnter)};
    const DosBoxResult result = RunInDosBox(run);
    ASSERT_TRUE(result.Finished) << result.Problem;

    EXPECT_EQ(result.ExitCode, 0);
    ExpectScriptRan(result);
    ASSERT_EQ(result.Screens.size(), 3u);
    ExpectCapturedScreen("form/confirm", result.Screens[0]);
    EXPECT_EQ(Row(result.Screens[1], 24), Text(MessageCancelled));
    EXPECT_TRUE(FilesUnder(b).empty()) << "nothing was installed";
}

} // namespace
