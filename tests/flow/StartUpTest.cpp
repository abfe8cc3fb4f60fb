/*
 * Checks the start of the installer: the probes that recognise an environment or machine it
 * refuses, the choice of message catalogue, and the drives taken from the command line. The
 * simulator supplies the answers to multiplex and system configuration calls, so a test describes
 * a machine by the registers it returns. Probe tests call ProbeEnvironment and ProbeMachine
 * directly, while the StartUpRun tests pass whole command lines through StartUp and look at how it
 * ended, what it printed and which catalogue is loaded.
 */
#include "flow/StartUp.h"
#include "base/Catalogue.h"
#include "base/InstallState.h"
#include "tests/support/InstallerTest.h"

#include <filesystem>

namespace {

// How each environment answers the multiplex calls (anything unanswered stays as it was).
struct EnvironmentCase {
    const char* Name;
    // Null stands for a machine where nothing answers the multiplex calls.
    std::function<void(MachineRegisters*)> Multiplex;
    uint16_t ExpectedCode;
};

// GoogleTest finds this by argument lookup and prints the case name instead of the raw bytes of
// the struct.
void PrintTo(const EnvironmentCase& c, std::ostream* out) {
    *out << c.Name;
}

// Builds a multiplex handler from a table keyed by the AX of the call. The closure holds its own
// copy of the table, so callers can pass a temporary. A call without an entry returns with its
// registers unchanged, which is how silence looks to the probe.
std::function<void(MachineRegisters*)> Answers(std::map<uint16_t, MachineRegisters> answers) {
    return [answers](MachineRegisters* r) {
        auto it = answers.find(r->Ax);
        if (it == answers.end())
            return;
        const MachineRegisters& a = it->second;
        r->Ax = a.Ax;
        // Of the table's registers just AX and CX are passed on, and a CX of 0 means the caller's
        // CX stays. The entry {0, 0, 2, ...} therefore returns AX = 0 and CX = 2.
        if (a.Cx != 0)
            r->Cx = a.Cx;
    };
}

class Environment : public InstallerTest, public ::testing::WithParamInterface<EnvironmentCase> {};

TEST_P(Environment, ProbeGivesItsCode) {
    Sim.Multiplex = GetParam().Multiplex;
    EXPECT_EQ(ProbeEnvironment(), GetParam().ExpectedCode);
    EXPECT_EQ(InstallState.EnvironmentCode, GetParam().ExpectedCode);
}

// As an answer this clears AX and leaves the other registers as the caller set them.
const MachineRegisters Zero{0, 0, 0, 0, 0, 0, false};

// The last three rows share a zero answer to 4680h and differ in what follows. A zero answer to
// 4B02h brings the code back to 1; without it, the broadcast 1605h decides between 5, when CX
// comes back as FFFFh, and 6, when it is left alone.
INSTANTIATE_TEST_SUITE_P(
    Table, Environment,
    ::testing::Values(
        EnvironmentCase{"PlainDos", nullptr, 1},
        EnvironmentCase{"WindowsStandardMode", Answers({{0x160A, {0, 0, 2, 0, 0, 0, false}}}), 2},
        EnvironmentCase{"WindowsOtherMode", Answers({{0x160A, {0, 0, 3, 0, 0, 0, false}}}), 3},
        EnvironmentCase{"EnhancedModeSilentOn160A",
                        Answers({{0x1600, {0x0003, 0, 0, 0, 0, 0, false}}}), 4},
        EnvironmentCase{"EnhancedCheckAnswering80hIsNotWindows",
                        Answers({{0x1600, {0x0080, 0, 0, 0, 0, 0, false}}}), 1},
        EnvironmentCase{"TaskSwitcherUnderRealMode", Answers({{0x4680, Zero}, {0x4B02, Zero}}), 1},
        EnvironmentCase{"BroadcastAnswered",
                        Answers({{0x4680, Zero}, {0x1605, {0x1605, 0, 0xFFFF, 0, 0, 0, false}}}),
                        5},
        EnvironmentCase{"BroadcastSilent", Answers({{0x4680, Zero}}), 6}),
    [](const auto& p) { return std::string(p.param.Name); });

TEST_F(InstallerTest, TaskSwitcherCheckGivesBackItsRegisters) {
    MachineRegisters seen{};
    Sim.Multiplex = [&](MachineRegisters* r) {
        if (r->Ax == 0x4680)
            r->Ax = 0;
        // AX is left at 4B02h, so the check counts as unanswered and the probe goes on to the
        // broadcast. The three registers are spoiled on purpose to see whether they still hold
        // these values there.
        if (r->Ax == 0x4B02) {
            seen = *r;
            r->Bx = 0x1111;
            r->Es = 0x2222;
            r->Di = 0x3333;
        }
        // DX serves as a spare slot for the OR of the three registers, which is 0 only if each of
        // them is 0. Unrestored values would give 3333h.
        if (r->Ax == 0x1605)
            seen.Dx = static_cast<uint16_t>(r->Bx | r->Es | r->Di);
    };
    EXPECT_EQ(ProbeEnvironment(), 6);
    EXPECT_EQ(seen.Bx, 0);
    EXPECT_EQ(seen.Es, 0);
    EXPECT_EQ(seen.Di, 0);
    EXPECT_EQ(seen.Dx, 0) << "BX, ES and DI are restored after the task-switcher check";
}

// Both ES and BX must match. ES values F045h and 0045h are both refused with BX 3347h, so the top
// digit of ES does not decide; a change in the last digit of either register lets the machine
// pass.
TEST_F(InstallerTest, MachineProbeAnswersOnlyForItsSignature) {
    struct Case {
        uint16_t Es, Bx;
        bool Refused;
    };
    for (const Case& c :
         {Case{0xF045, 0x3347, true}, Case{0x0045, 0x3347, true}, Case{0xF046, 0x3347, false},
          Case{0xF045, 0x3348, false}, Case{0xF000, 0xE6F5, false}}) {
        Sim.SystemConfiguration = MachineRegisters{0, c.Bx, 0, 0, 0, c.Es, false};
        EXPECT_EQ(ProbeMachine(), c.Refused) << std::hex << c.Es << ":" << c.Bx;
    }
}

class StartUpRun : public InstallerTest {
  protected:
    // A machine started at a prompt on C:, the installer and its catalogues on A:.
    void SetUp() override {
        InstallerTest::SetUp();
        MakeDrive('A');
        MakeDrive('C');
        FsSelectDisk(2);
    }
    // Copies the real English catalogue under the given name, so a test can choose the letter case
    // of the file name or ship none at all.
    void ShipCatalogue(const char* name) {
        std::filesystem::copy_file(std::string(TEST_DIST_DIR) + "/INSTENG.DIP",
                                   DriveFolder('A') + "/" + name);
    }
    // Runs StartUp as a program start would. The strings live in args until SimRun returns, and
    // argv points into them, ending with a null that argc does not count. The raw pointer is taken
    // after the last push_back, because growing the vector may move its storage.
    SimOutcome Start(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int argc = static_cast<int>(args.size());
        char** raw = argv.data();
        return SimRun([argc, raw] { StartUp(argc, raw); });
    }
};

// The lower-case file name also shows that the catalogue is found whatever its case on the host.
TEST_F(StartUpRun, PlainDosGoesOnFromTheInstallersDriveWithItsCatalogue) {
    ShipCatalogue("insteng.dip");
    const SimOutcome outcome = Start({"A:\\INSTALL.EXE"});
    EXPECT_EQ(outcome.End, SimEnd::Returned);
    EXPECT_EQ(FsCurrentDisk(), 0) << "the drive of argv[0] is current before the catalogue opens";
    EXPECT_NE(Catalogue.Block, 0u);
    EXPECT_EQ(Sim.Stdout, "");
    EXPECT_EQ(Sim.Video.ModeChanged, false);
}

// A missing catalogue does not stop the start: StartUp returns, with no catalogue block held.
TEST_F(StartUpRun, WithoutDriveLetterTheCurrentDriveStays) {
    const SimOutcome outcome = Start({"INSTALL"});
    EXPECT_EQ(outcome.End, SimEnd::Returned);
    EXPECT_EQ(FsCurrentDisk(), 2);
    EXPECT_EQ(Catalogue.Block, 0u) << "no catalogue on C:";
}

TEST_F(StartUpRun, RefusalsGoToStandardOutputWithExitCodeZero) {
    ShipCatalogue("INSTENG.DIP");
    struct Case {
        const char* Name;
        std::function<void(MachineRegisters*)> Multiplex;
        // Both ends are included: 61 to 63 means three messages, each on its own line.
        MessageId First, Last;
    };
    const Case cases[] = {
        {"standard mode", Answers({{0x160A, {0, 0, 2, 0, 0, 0, false}}}), 61, 63},
        {"other mode", Answers({{0x160A, {0, 0, 3, 0, 0, 0, false}}}), 60, 60},
        {"broadcast answered",
         Answers({{0x4680, Zero}, {0x1605, {0x1605, 0, 0xFFFF, 0, 0, 0, false}}}), 64, 65},
        {"broadcast silent", Answers({{0x4680, Zero}}), 64, 65},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Sim.Stdout.clear();
        // Dropping the catalogue makes each run open it again, so a refusal cannot print from one
        // left by the previous row.
        Catalogue = CatalogueState{};
        Sim.Multiplex = c.Multiplex;
        const SimOutcome outcome = Start({"A:\\INSTALL.EXE"});
        EXPECT_EQ(outcome.End, SimEnd::Terminated);
        EXPECT_EQ(outcome.ExitCode, 0);
        // Built after the run, since the messages come from the catalogue that StartUp has just
        // opened.
        std::string expected;
        for (MessageId id = c.First; id <= c.Last; ++id)
            expected += std::string(GetMessage(id)) + "\r\n";
        EXPECT_EQ(Sim.Stdout, expected);
        EXPECT_FALSE(Sim.Video.ModeChanged) << "the screen is not touched";
    }
}

TEST_F(StartUpRun, MachineProbeRefusesLikeWindows) {
    ShipCatalogue("INSTENG.DIP");
    Sim.SystemConfiguration = MachineRegisters{0, 0x3347, 0, 0, 0, 0xF045, false};
    const SimOutcome outcome = Start({"A:\\INSTALL.EXE"});
    EXPECT_EQ(outcome.End, SimEnd::Terminated);
    EXPECT_EQ(Sim.Stdout, std::string(GetMessage(MessageRefusedWindows)) + "\r\n");
}

// Without message texts not even the line ends are written, yet the program still terminates with
// code 0.
TEST_F(StartUpRun, RefusalWithoutCatalogueWritesNothingAtAll) {
    Sim.Multiplex = Answers({{0x160A, {0, 0, 2, 0, 0, 0, false}}});
    const SimOutcome outcome = Start({"A:\\INSTALL.EXE"});
    EXPECT_EQ(outcome.End, SimEnd::Terminated);
    EXPECT_EQ(outcome.ExitCode, 0);
    EXPECT_EQ(Sim.Stdout, "");
}

TEST_F(StartUpRun, LanguageCodeChoosesItsCatalogueAndFallsBackToEnglish) {
    WriteHostFile(DriveFolder('A') + "/INSTFRE.DIP", std::string(200, '\0') + "fr");
    ShipCatalogue("INSTENG.DIP");
    const uintmax_t englishSize = std::filesystem::file_size(DriveFolder('A') + "/INSTENG.DIP");
    struct Case {
        std::vector<std::string> Args;
        size_t Length;
    };
    for (const Case& c :
         {Case{{"A:\\INSTALL.EXE", "fre"}, 202}, Case{{"A:\\INSTALL.EXE", "ENG"}, englishSize},
          Case{{"A:\\INSTALL.EXE", "eng"}, englishSize},
          Case{{"A:\\INSTALL.EXE", "GER"}, englishSize}, // not shipped
          Case{{"A:\\INSTALL.EXE", "klingon"}, englishSize},
          Case{{"A:\\INSTALL.EXE"}, englishSize}}) {
        SCOPED_TRACE(c.Args.size() > 1 ? c.Args[1] : "no argument");
        // Without this a Length left from the previous row could satisfy the check.
        Catalogue = CatalogueState{};
        Start(c.Args);
        EXPECT_EQ(Catalogue.Length, c.Length);
    }
}

class CommandLineDrives : public InstallerTest {
  protected:
    void SetUp() override {
        InstallerTest::SetUp();
        MakeDrive('A');
        MakeDrive('C');
        // F is the first letter of the language argument FRE, so a parser that took that argument
        // for a drive would find one present.
        MakeDrive('F');
        FsSelectDisk(2);
    }
};

TEST_F(CommandLineDrives, DriveOfTheInstallersPathBecomesSourceAndHome) {
    char arg0[] = "a:\\INSTALL.EXE";
    char* argv[] = {arg0, nullptr};
    char home = 'C';
    ApplyCommandLineDrives(1, argv, &home);
    EXPECT_EQ(InstallState.SourceDrive, 'A');
    EXPECT_EQ(home, 'A');
    EXPECT_EQ(FsCurrentDisk(), 0);
}

// A path without a drive, a drive that is not mapped and a colon after a digit all leave the
// source, the home drive and the current drive as they were.
TEST_F(CommandLineDrives, PathWithoutOrWithAnAbsentDriveLeavesSourceToTheField) {
    for (const char* path : {"INSTALL.EXE", "Q:\\INSTALL.EXE", "1:\\X"}) {
        SCOPED_TRACE(path);
        InstallState.SourceDrive = 'A';
        // argv needs writable characters, so the literal is copied into a string first.
        std::string arg0 = path;
        char* argv[] = {arg0.data(), nullptr};
        char home = 'C';
        ApplyCommandLineDrives(1, argv, &home);
        EXPECT_EQ(InstallState.SourceDrive, 'A');
        EXPECT_EQ(home, 'C');
        EXPECT_EQ(FsCurrentDisk(), 2);
    }
}

// The destination stays C although F exists, while the drive in argv[0] still becomes current.
TEST_F(CommandLineDrives, LanguageArgumentNamesNoDrive) {
    char arg0[] = "A:\\INSTALL.EXE";
    char arg1[] = "FRE";
    char* argv[] = {arg0, arg1, nullptr};
    char home = 'C';
    ApplyCommandLineDrives(2, argv, &home);
    EXPECT_EQ(InstallState.DestinationDrive, 'C');
    EXPECT_EQ(FsCurrentDisk(), 0);
}

} // namespace
