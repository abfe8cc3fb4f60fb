// Whole runs of the installer on the simulated machine, from the entry point to the exit code:
// the welcome screen, the CD edition's install-type screen, the options form, the destination,
// the copy and unpacking of every member, and each way of finishing.
#include "tests/flow/InstallationFixture.h"
#include "tests/support/Screens.h"

namespace {

TEST_F(Installation, AcceptingEveryDefaultInstallsTheGameIntoQuarnTq) {
    ASSERT_GE(Volumes.size(), 3u) << "the set spans three volumes, so two disk prompts appear";
    const SimOutcome outcome = Run(AcceptEverything());
    ASSERT_EQ(outcome.End, SimEnd::Terminated);
    EXPECT_EQ(outcome.ExitCode, 0);
    EXPECT_EQ(ReadHostFile(Installed("README.TXT")), "read me\r\n");
    EXPECT_EQ(ReadHostFile(Installed("DATA/LEVEL1.DAT")), std::string(3000, 'L'));
    EXPECT_EQ(ReadHostFile(Installed("VARLO.EXE")), "MZ the game" + Signature + Block)
        << "the game carries the installer's stamp";
    EXPECT_EQ(FilesIn(DestinationFolder + "/QUARN/TQ"),
              (std::set<std::string>{"README.TXT", "DATA/LEVEL1.DAT", "VARLO.EXE"}))
        << "no working file or list is left";
    EXPECT_EQ(FsCurrentDisk(), 2) << "the user is left on the destination drive";
    EXPECT_EQ(FsHostCurrentDirectory(2),
              std::filesystem::canonical(DestinationFolder + "/QUARN/TQ").string());
    EXPECT_EQ(Sim.Video.CursorFirstLine, 11);
    EXPECT_EQ(Sim.Video.CursorLastLine, 12);
    for (int row = 1; row <= 25; ++row)
        ASSERT_EQ(SimRowText(row), std::string(80, ' '));
    EXPECT_EQ(SimAttrAt(40, 12), 0x07);
    EXPECT_EQ(FsOpenHandleCount(), 0);
    EXPECT_EQ(Sim.Commands.size(), Members.size()) << "one unpacking run per member and no tool";
    for (const SimCommand& command : Sim.Commands)
        EXPECT_EQ(command.Line, "temp.exe -d -o > temp.log");
    if (EditionCd) {
        EXPECT_EQ(RowAtLastKey(23), Text(MessageInstalledCd));
        EXPECT_EQ(RowAtLastKey(24), Text(MessageHowToPlay));
        EXPECT_EQ(Sim.Stdout, Text(MessageInstalledCd) + "\r\n" + Text(MessageHowToPlay) + "\r\n");
    } else {
        EXPECT_EQ(RowAtLastKey(24), Text(MessageInstalled));
        EXPECT_EQ(Sim.Stdout, "");
    }
    EXPECT_EQ(RowAtLastKey(25), Text(MessageKeyAfterDone));
    EXPECT_EQ(Sim.Beeps, static_cast<int>(Volumes.size()) - 1) << "one beep per disk prompt";
}

TEST_F(Installation, ScreensOfTheSequence) {
    // Each screen as it stands when the program waits for its key.
    Run({}, true);
    ExpectScreen("sequence/welcome");
    if (EditionCd) {
        Restart();
        Run({'x'}, true);
        ExpectScreen("sequence/install-type");
    }
    Restart();
    std::vector<uint16_t> keys = AcceptEverything();
    keys.pop_back();
    Run(keys, true);
    ExpectScreen(EditionCd ? "sequence/finish-done-cd" : "sequence/finish-done");
    Restart();
    Run({KeyEsc}, true);
    ExpectScreen("sequence/finish-cancelled");
}

TEST_F(Installation, WindowsInTheBackgroundAddsFourYellowLines) {
    Sim.Multiplex = [](MachineRegisters* r) {
        if (r->Ax == 0x1600)
            r->Ax = 0x0003;
    };
    Run({}, true);
    EXPECT_EQ(InstallState.EnvironmentCode, 4);
    ExpectScreen("sequence/welcome-windows");
    EXPECT_EQ(SimAttrAt(40, 11), AttrTitle);
}

TEST_F(Installation, EscOnTheWelcomeScreenEndsWithExitCodeOneAndStillStamps) {
    WriteHostFile(DestinationFolder + "/varlo.exe", "someone's game");
    const SimOutcome outcome = Run({KeyEsc, 'k'});
    ASSERT_EQ(outcome.End, SimEnd::Terminated);
    EXPECT_EQ(outcome.ExitCode, 1);
    EXPECT_EQ(RowAtLastKey(24), Text(MessageCancelled));
    EXPECT_EQ(RowAtLastKey(25), Text(MessageKeyAfterStop));
    EXPECT_EQ(LastScreenAtKey.Cells[23 * 80 + 40].Attribute, AttrError);
    EXPECT_EQ(FsCurrentDisk(), SourceLetter - 'A') << "the start drive, where the program began";
    EXPECT_EQ(ReadHostFile(DestinationFolder + "/varlo.exe"), "someone's game" + Signature + Block)
        << "the finish stamps varlo.exe in the destination drive's current directory";
    EXPECT_TRUE(Sim.Commands.empty());
    EXPECT_FALSE(std::filesystem::exists(DestinationFolder + "/QUARN"));
}

TEST_F(Installation, EscInTheOptionsFormCancelsWithExitCodeZero) {
    const SimOutcome outcome = Run({'x', '1', KeyEsc, 'k'});
    ASSERT_EQ(outcome.End, SimEnd::Terminated);
    EXPECT_EQ(outcome.ExitCode, 0);
    EXPECT_EQ(RowAtLastKey(24), Text(MessageCancelled));
    EXPECT_EQ(FsCurrentDisk(), SourceLetter - 'A');
}

TEST_F(Installation, AFailedListEndsThroughTheFailedFinish) {
    Members[1].ListMissing = true;
    InstallUnpacker(Members);
    std::vector<uint16_t> keys = AcceptEverything();
    const SimOutcome outcome = Run(keys);
    ASSERT_EQ(outcome.End, SimEnd::Terminated);
    EXPECT_EQ(outcome.ExitCode, 0);
    EXPECT_EQ(RowAtLastKey(24), Text(MessageFailed));
    EXPECT_EQ(RowAtLastKey(25), Text(MessageKeyAfterStop));
    EXPECT_EQ(RowAtLastKey(21), Text(MessageNotInstalled))
        << "the error box stays while the finish waits";
    EXPECT_EQ(FsCurrentDisk(), SourceLetter - 'A');
    EXPECT_EQ(Sim.Stdout, "");
}

TEST_F(Installation, TheFailedFinishShowsTheErrorBox) {
    Members[1].ListMissing = true;
    InstallUnpacker(Members);
    std::vector<uint16_t> keys = AcceptEverything();
    keys.pop_back();
    Run(keys, true);
    ExpectScreen(EditionCd ? "sequence/finish-failed-cd" : "sequence/finish-failed-floppy");
}

TEST_F(Installation, NotEnoughMemoryEndsBeforeTheScreenIsTouched) {
    Sim.FreeParagraphs = 400; // the catalogue fits, the work buffer does not
    const SimOutcome outcome = Run({'x'});
    ASSERT_EQ(outcome.End, SimEnd::Terminated);
    EXPECT_EQ(outcome.ExitCode, 1);
    EXPECT_EQ(Sim.Stderr, Text(MessageNoMemory)) << "message 1 as it stands, no line break added";
    EXPECT_FALSE(Sim.Video.ModeChanged);
    EXPECT_EQ(Sim.Keys.size(), 1u) << "no key was read";
}

// ---- keys typed ahead ------------------------------------------------------------------------
// The welcome key and each install-type key are read from an emptied keyboard buffer, so a key
// typed while the screen was drawn answers nothing; the finish's key is not, so a key typed
// during the copy ends the wait at once.

TEST_F(Installation, AKeyTypedWhileTheWelcomeScreenIsDrawnIsDropped) {
    bool typed = false;
    Sim.OnTickRead = [&typed] { // the boxes zoom open after the preparation's own flush
        if (!typed)
            SimTypeAhead({KeyEsc});
        typed = true;
    };
    const SimOutcome outcome = Run(AcceptEverything());
    ASSERT_TRUE(typed);
    ASSERT_EQ(outcome.End, SimEnd::Terminated);
    EXPECT_EQ(outcome.ExitCode, 0) << "the Esc typed ahead did not leave the welcome screen";
    EXPECT_EQ(RowAtLastKey(25), Text(MessageKeyAfterDone));
}

TEST_F(Installation, AKeyTypedDuringTheCopyEndsTheClosingWaitAtOnce) {
    const auto unpack = Sim.OnCommand;
    Sim.OnCommand = [unpack](const SimCommand& command) {
        unpack(command);
        Sim.TypedAhead.clear();
        SimTypeAhead({'q'});
    };
    std::vector<uint16_t> keys = AcceptEverything();
    keys.pop_back(); // no key in the script for the closing lines
    const SimOutcome outcome = Run(keys);
    ASSERT_EQ(outcome.End, SimEnd::Terminated) << "the finish emptied the buffer and waited";
    EXPECT_EQ(outcome.ExitCode, 0);
    EXPECT_TRUE(Sim.TypedAhead.empty());
}

#if INSTALLER_EDITION_CD
TEST_F(Installation, KeysTypedAheadOfEachInstallTypeKeyAreDropped) {
    // At the first install-type key two keys come at once: 'x', which is ignored, and '2'; a
    // '3' was typed while the screen was drawn. Only the script's '1' chooses.
    int reads = 0;
    bool drawn = false;
    Sim.OnTickRead = [&] {
        if (reads == 1 && !drawn) // the welcome key has been read
            SimTypeAhead({'3'});
        drawn = drawn || reads == 1;
    };
    Sim.OnKeyRead = [&] {
        LastScreenAtKey = Sim.Video;
        if (!Sim.TypedAhead.empty())
            return;
        if (++reads == 2)
            SimTypeAhead({'x', '2'});
    };
    std::vector<uint16_t> keys = AcceptEverything(); // its '1' is the key that counts
    const SimOutcome outcome = Run(keys);
    ASSERT_TRUE(drawn);
    ASSERT_EQ(outcome.End, SimEnd::Terminated);
    EXPECT_EQ(InstallState.InstallTypeSvga, 0) << "the '2' typed with the 'x' chose";
    EXPECT_EQ(InstallState.InstallTypeVga, 0) << "the '3' typed ahead of the screen chose";
    EXPECT_EQ(RowAtLastKey(25), Text(MessageKeyAfterDone));
}

TEST_F(Installation, InstallTypeScreenWaitsForOneTwoThreeOrEsc) {
    const SimOutcome outcome = Run({'x', '4', 'a', KeyEnter, KeyUp, KeyEsc, 'k'});
    ASSERT_EQ(outcome.End, SimEnd::Terminated);
    EXPECT_EQ(outcome.ExitCode, 1);
    EXPECT_EQ(InstallState.InstallTypeSvga, 0);
    EXPECT_EQ(InstallState.InstallTypeVga, 0);
}

struct CdCase {
    const char* Name;
    uint16_t TypeKey;
    std::vector<std::string> Markers;
    std::string SetName;
    bool ToolRuns;
    bool SvgaLines; // the finish shows 46 instead of 71 and 72 on the screen
};

void PrintTo(const CdCase& c, std::ostream* out) {
    *out << c.Name;
}

class CdInstallation : public Installation, public ::testing::WithParamInterface<CdCase> {};

TEST_P(CdInstallation, MarkersAndInstallTypeChooseTheSetTheToolAndTheClosingLines) {
    const CdCase& c = GetParam();
    for (const auto& entry : std::filesystem::directory_iterator(SourceFolder))
        if (entry.path().filename().string().rfind("QUARN.", 0) == 0)
            std::filesystem::remove(entry.path());
    WriteSet(c.SetName);
    for (const std::string& marker : c.Markers)
        WriteHostFile(SourceFolder + "/" + marker, "");
    std::vector<uint16_t> keys = AcceptEverything();
    keys[1] = c.TypeKey;
    const SimOutcome outcome = Run(keys);
    ASSERT_EQ(outcome.End, SimEnd::Terminated);
    EXPECT_EQ(outcome.ExitCode, 0);
    EXPECT_EQ(ReadHostFile(Installed("README.TXT")), "read me\r\n");
    EXPECT_EQ(HostFileExists(Installed("CDLETTER.TXT")), c.ToolRuns);
    if (c.ToolRuns) {
        EXPECT_EQ(ReadHostFile(Installed("CDLETTER.TXT")), "cdletter D >NUL");
    }
    EXPECT_EQ(RowAtLastKey(24), c.SvgaLines ? Text(MessageInstalled) : Text(MessageHowToPlay));
    // The standard output has both lines in every case, svga.txt or not.
    EXPECT_EQ(Sim.Stdout, Text(MessageInstalledCd) + "\r\n" + Text(MessageHowToPlay) + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, CdInstallation,
    ::testing::Values(CdCase{"NoMarker", '1', {}, "QUARN", false, false},
                      CdCase{"CdMarkerStandard", '1', {"CD.txt"}, "INSTCD", true, false},
                      CdCase{"CdMarkerSvga", '2', {"CD.txt"}, "INSTSVGA", false, false},
                      CdCase{"CdMarkerVga", '3', {"CD.txt"}, "INSTVGA", false, false},
                      CdCase{"SvgaAndPatch", '1', {"svga.txt", "patch.txt"}, "QUARN", false, true},
                      CdCase{"TypeWithoutCdMarkerChangesNothing", '2', {}, "QUARN", false, false}),
    [](const auto& p) { return std::string(p.param.Name); });

#endif

// Every DOS call of a whole installation fails once in turn. Whatever fails, the run ends
// through one of the finishes with its closing lines, leaves no handle open and no memory but
// the catalogue and the work buffer taken, and never touches a file that was there before.
TEST_F(Installation, EveryFailingCallEndsInAFinishAndLosesNothing) {
    std::filesystem::create_directories(DestinationFolder + "/QUARN/TQ");
    WriteHostFile(DestinationFolder + "/QUARN/TQ/NOTES.TXT", "mine");
    WriteHostFile(DestinationFolder + "/test.fil", "also mine");
    const std::vector<uint16_t> keys = AcceptEverything();
    ASSERT_EQ(Run(keys).ExitCode, 0);
    const std::vector<std::string> calls = Sim.CallLog;
    ASSERT_GT(calls.size(), 50u);
    std::map<std::string, int> endings;
    for (size_t n = 1; n <= calls.size(); ++n) {
        SCOPED_TRACE(testing::Message() << "call " << n << ": " << calls[n - 1]);
        Restart();
        std::filesystem::create_directories(DestinationFolder + "/QUARN/TQ");
        WriteHostFile(DestinationFolder + "/QUARN/TQ/NOTES.TXT", "mine");
        WriteHostFile(DestinationFolder + "/test.fil", "also mine");
        Sim.Fault = SimFault{static_cast<int>(n), DosErrorAccessDenied, false};
        std::vector<uint16_t> generous = keys;
        generous.insert(generous.end() - 1, {' ', ' ', ' '}); // a prompt shown once more
        const SimOutcome outcome = Run(generous, true);
        ASSERT_EQ(outcome.End, SimEnd::Terminated);
        EXPECT_EQ(FsOpenHandleCount(), 0);
        EXPECT_EQ(ReadHostFile(DestinationFolder + "/QUARN/TQ/NOTES.TXT"), "mine");
        EXPECT_EQ(ReadHostFile(DestinationFolder + "/test.fil"), "also mine");
        if (outcome.ExitCode == 1) { // the work buffer could not be had
            EXPECT_EQ(Sim.Stderr, Text(MessageNoMemory));
            endings["no memory"]++;
            continue;
        }
        EXPECT_EQ(outcome.ExitCode, 0);
        if (Catalogue.Block == 0) { // the run went on with blank texts
            endings["no catalogue"]++;
            continue;
        }
        const std::string closing = RowAtLastKey(24);
        const bool done = closing == Text(MessageInstalled) || closing == Text(MessageHowToPlay);
        const bool stopped = closing == Text(MessageFailed) || closing == Text(MessageCancelled);
        EXPECT_TRUE(done || stopped) << "row 24 at the last key: " << closing;
        endings[done ? "done" : closing == Text(MessageFailed) ? "failed" : "cancelled"]++;
        if (done) {
            EXPECT_EQ(ReadHostFile(Installed("README.TXT")), "read me\r\n");
            EXPECT_EQ(ReadHostFile(Installed("DATA/LEVEL1.DAT")), std::string(3000, 'L'));
        }
        EXPECT_LE(Sim.Blocks.size(), 2u) << "only the catalogue and the work buffer stay";
    }
    EXPECT_GT(endings["failed"], 0);
    EXPECT_GT(endings["done"], 0);
}

} // namespace
