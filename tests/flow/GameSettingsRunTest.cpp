// Whole runs with a settings file GAME.CFG beside the installer: without one every value is
// today's; a good one puts each of its values where today's stood (the path field, the volume
// files opened, the room asked for, the stamped program, the drive-letter command); a faulty
// one ends the run before anything is drawn, with its message and exit code 2.
#include "base/SettingsFile.h"
#include "engine/Extraction.h"
#include "form/FormLayout.h"
#include "tests/flow/InstallationFixture.h"

#include <cstring>

namespace {

// A settings file of ours: the signature line, then `lines`.
std::string Signed(const std::string& lines) {
    return GAME_SETTINGS_SIGNATURE "1\r\n" + lines;
}

// A game of its own, every key given; the program lies in a folder of the install directory.
const std::string GameFile =
    Signed("; The game's settings for the installer, written by the packer.\r\n"
           "SET=BRACK\r\n"
           "CDSET=BRACKCD\r\n"
           "TYPE1SET=BRKONE\r\n"
           "TYPE2SET=BRKTWO\r\n"
           "TYPE3SET=BRKTHREE\r\n"
           "DIRECTORY=GAMES\\BRACKWTR\r\n"
           "PROGRAM=BIN\\BRACKWTR.EXE\r\n"
           "SPACE=1000001\r\n"
           "SVGASPACE=1000002\r\n"
           "TYPE1SPACE=1000003\r\n"
           "TYPE2SPACE=1000004\r\n"
           "TYPE3SPACE=1000005\r\n"
           "PATCHSPACE=1000006\r\n"
           "CDLETTER=setcd %c: /q 100%%\r\n");

bool SameSettings(const GameSettings& a, const GameSettings& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class GameSettingsRun : public Installation {
  protected:
    void SetUp() override {
        Installation::SetUp();
        Sim.OnKeyRead = [this] {
            LastScreenAtKey = Sim.Video;
            PathRows.push_back(SimRowText(PathRow));
            MessageRows.push_back(RowAtLastKey(24));
        };
    }

    // The game's set in place of the sample's: the CD edition installs type 1 from a CD with
    // CD.txt, whose set is TYPE1SET; its second member brings the game's program.
    void UseGame() {
        WriteHostFile(SourceFolder + "/GAME.CFG", GameFile);
        for (const auto& entry : std::filesystem::directory_iterator(SourceFolder))
            if (entry.path().filename().string().rfind("QUARN.", 0) == 0)
                std::filesystem::remove(entry.path());
        Members[1] = MakePackedMember(2, 9000, {{"BIN/BRACKWTR.EXE", "MZ brackwater"}});
        WriteSet(EditionCd ? "BRKONE" : "BRACK");
        if (EditionCd)
            WriteHostFile(SourceFolder + "/CD.txt", "");
        InstallUnpacker(Members);
    }

    std::string GameInstalled(const std::string& name) const {
        return DestinationFolder + "/GAMES/BRACKWTR/" + name;
    }

    // The volume files the run opened, as the call log names them.
    std::vector<std::string> VolumesOpened() const {
        std::vector<std::string> names;
        for (const std::string& call : Sim.CallLog)
            if (call.rfind("open ", 0) == 0 && call.find(".00") != std::string::npos)
                names.push_back(call.substr(5));
        return names;
    }

    static bool AnyHas(const std::vector<std::string>& rows, const std::string& text) {
        return std::any_of(rows.begin(), rows.end(), [&](const std::string& row) {
            return row.find(text) != std::string::npos;
        });
    }

    // The rows at each key the run read: the path field's, and the message row's trimmed.
    std::vector<std::string> PathRows, MessageRows;
};

TEST_F(GameSettingsRun, WithoutAFileEveryValueIsTodays) {
    const SimOutcome outcome = Run(AcceptEverything());
    ASSERT_EQ(outcome.End, SimEnd::Terminated);
    EXPECT_EQ(outcome.ExitCode, 0);
    EXPECT_TRUE(SameSettings(Settings, TodaysSettings));
    EXPECT_STREQ(InstallState.InstallPath, "QUARN\\TQ");
    EXPECT_NE(std::find(Sim.CallLog.begin(), Sim.CallLog.end(), "open GAME.CFG"), Sim.CallLog.end())
        << "looked for on the start drive";
    EXPECT_EQ(ReadHostFile(Installed("VARLO.EXE")), "MZ the game" + Signature + Block);
}

TEST_F(GameSettingsRun, EachValueOfTheFileStandsWhereTodaysStood) {
    UseGame();
    const SimOutcome outcome = Run(AcceptEverything());
    ASSERT_EQ(outcome.End, SimEnd::Terminated);
    EXPECT_EQ(outcome.ExitCode, 0);

    EXPECT_TRUE(AnyHas(PathRows, "C:\\GAMES\\BRACKWTR")) << "the path field offers it";
    EXPECT_FALSE(AnyHas(PathRows, "QUARN"));
    EXPECT_STREQ(InstallState.InstallPath, "GAMES\\BRACKWTR");
    EXPECT_EQ(ReadHostFile(GameInstalled("README.TXT")), "read me\r\n");
    EXPECT_EQ(ReadHostFile(GameInstalled("BIN/BRACKWTR.EXE")), "MZ brackwater" + Signature + Block)
        << "the game's program carries the stamp";
    EXPECT_FALSE(std::filesystem::exists(DestinationFolder + "/QUARN"));

    const std::string set = std::string(1, SourceLetter) + (EditionCd ? ":\\BRKONE." : ":\\BRACK.");
    std::vector<std::string> expected;
    for (size_t i = 1; i <= Volumes.size(); ++i)
        expected.push_back(set + "00" + std::to_string(i));
    std::vector<std::string> opened = VolumesOpened();
    opened.erase(std::unique(opened.begin(), opened.end()), opened.end());
    EXPECT_EQ(opened, expected);

    std::vector<std::string> lines;
    for (const SimCommand& command : Sim.Commands)
        lines.push_back(command.Line);
    std::vector<std::string> expectedLines(Members.size(), UnpackCommand);
    if (EditionCd)
        expectedLines.push_back("setcd D: /q 100%");
    EXPECT_EQ(lines, expectedLines) << "the game's drive-letter command, after the members";
}

TEST_F(GameSettingsRun, TooLittleRoomNamesTheGamesFigure) {
    UseGame();
    Sim.Drives[2].FreeSpaceFixed = true;
    Sim.Drives[2].FreeSpace = DiskFreeSpace{1000, 1000, 1, 1000}; // 1,000,000 bytes
    std::vector<uint16_t> keys = AcceptEverything();
    keys.resize(keys.size() - Volumes.size()); // up to Y
    keys.insert(keys.end(), {' ', KeyEnter});  // the key under message 17, the finish
    const SimOutcome outcome = Run(keys);
    ASSERT_EQ(outcome.End, SimEnd::Terminated);
    EXPECT_EQ(outcome.ExitCode, 0);
    char expected[82];
    std::snprintf(expected, sizeof expected, Text(MessageNoRoom).c_str(),
                  EditionCd ? 1000003ul : 1000001ul);
    EXPECT_NE(std::find(MessageRows.begin(), MessageRows.end(), expected), MessageRows.end())
        << "message 17 with the game's figure";
    EXPECT_EQ(RowAtLastKey(24), Text(MessageCancelled));
    EXPECT_TRUE(Sim.Commands.empty());
}

// GAME.CFG is a common name. Another program's file beside the installer, whatever it holds and
// however large, is not read: the run is the one without a settings file, screen for screen.
TEST_F(GameSettingsRun, AnotherProgramsFileIsNotRead) {
    std::vector<std::string> screens;
    const auto record = [&] {
        screens.clear();
        Sim.OnKeyRead = [&] {
            std::string screen;
            for (const VideoCell& cell : Sim.Video.Cells)
                screen += {static_cast<char>(cell.Character), static_cast<char>(cell.Attribute)};
            screens.push_back(screen);
        };
    };
    record();
    const SimOutcome without = Run(AcceptEverything());
    const std::vector<std::string> expected = screens;
    const std::set<std::string> installed = FilesIn(DestinationFolder);
    const std::string said = Sim.Stdout;
    ASSERT_EQ(without.ExitCode, 0);
    std::string binary(5000, '\0');
    for (size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<char>(i * 7919 % 251);
    for (const std::string& file : {std::string("[Game]\r\nResolution=640x480\r\nSound=on\r\n"),
                                    std::string("SET=BRACK\r\nDIRECTORY=GAMES\\BRACKWTR\r\n"),
                                    binary, std::string(";GAME-INSTALLER\r\nSET=BRACK\r\n")}) {
        SCOPED_TRACE(file.substr(0, 20));
        Restart();
        record();
        WriteHostFile(SourceFolder + "/GAME.CFG", file);
        const SimOutcome outcome = Run(AcceptEverything());
        ASSERT_EQ(outcome.End, SimEnd::Terminated);
        EXPECT_EQ(outcome.ExitCode, 0) << Sim.Stdout;
        EXPECT_EQ(Sim.Stdout, said);
        EXPECT_TRUE(SameSettings(Settings, TodaysSettings));
        EXPECT_TRUE(screens == expected) << "the screens at each key";
        EXPECT_EQ(FilesIn(DestinationFolder), installed);
        EXPECT_EQ(ReadHostFile(Installed("VARLO.EXE")), "MZ the game" + Signature + Block);
    }
}

// The buffer holds the largest file the format allows, and one read tells one byte more.
TEST_F(GameSettingsRun, AFileOfTheLargestSizeIsTaken) {
    const std::string lines = Signed("SET=BRACK\r\nDIRECTORY=GAMES\\BRACKWTR\r\n;");
    const std::string file = lines + std::string(SettingsFileLargest - lines.size(), 'x');
    WriteHostFile(SourceFolder + "/GAME.CFG", file);
    Run({}, true);
    EXPECT_TRUE(Sim.Video.ModeChanged) << Sim.Stdout;
    EXPECT_STREQ(Settings.FloppySet, "BRACK");
    EXPECT_STREQ(InstallState.InstallPath, "GAMES\\BRACKWTR");
}

#if INSTALLER_EDITION_CD
TEST_F(GameSettingsRun, AnEmptyDriveLetterCommandRunsNothing) {
    UseGame();
    std::string file = GameFile;
    file.replace(file.find("CDLETTER="), std::string::npos, "CDLETTER=\r\n");
    WriteHostFile(SourceFolder + "/GAME.CFG", file);
    const SimOutcome outcome = Run(AcceptEverything());
    ASSERT_EQ(outcome.End, SimEnd::Terminated);
    EXPECT_EQ(Sim.Commands.size(), Members.size()) << "the members' runs and no tool";
    EXPECT_EQ(ReadHostFile(GameInstalled("README.TXT")), "read me\r\n");
}
#endif

struct FaultyCase {
    const char* Name;
    std::string File;
    int Line; // the line message 67 names; 0: message 68, a fault of the whole file
};

void PrintTo(const FaultyCase& c, std::ostream* out) {
    *out << c.Name;
}

class FaultySettings : public GameSettingsRun, public ::testing::WithParamInterface<FaultyCase> {
  protected:
    std::string Refusal(int line) const {
        char text[200];
        if (line != 0)
            std::snprintf(text, sizeof text, Text(MessageSettingsFaulty).c_str(), "GAME.CFG", line);
        else
            std::snprintf(text, sizeof text, Text(MessageSettingsUnreadable).c_str(), "GAME.CFG");
        return std::string(text) + "\r\n";
    }
};

// Nothing of the file is taken, also not the good lines before its fault, and nothing is drawn.
TEST_P(FaultySettings, EndTheRunBeforeTheScreenWithExitCodeTwo) {
    const FaultyCase& c = GetParam();
    WriteHostFile(SourceFolder + "/GAME.CFG", c.File);
    const SimOutcome outcome = Run(AcceptEverything());
    ASSERT_EQ(outcome.End, SimEnd::Terminated);
    EXPECT_EQ(outcome.ExitCode, 2);
    EXPECT_EQ(Sim.Stdout, Refusal(c.Line));
    EXPECT_FALSE(Sim.Video.ModeChanged) << "the screen is not touched";
    EXPECT_EQ(Sim.Keys.size(), AcceptEverything().size()) << "no key was read";
    EXPECT_TRUE(SameSettings(Settings, TodaysSettings));
    EXPECT_STREQ(InstallState.InstallPath, "QUARN\\TQ");
    EXPECT_TRUE(FilesIn(DestinationFolder).empty());
    EXPECT_EQ(FsOpenHandleCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FaultySettings,
    ::testing::Values(
        FaultyCase{"UnknownKeyAfterGoodLines",
                   Signed("SET=BRACK\r\nDIRECTORY=GAMES\\X\r\nSETS=B\r\n"), 4},
        FaultyCase{"ValueOutOfItsLimits", Signed("; a game\r\nSPACE=4294967296\r\n"), 3},
        FaultyCase{"DirectoryThePathEditorRefuses", Signed("DIRECTORY=\\GAMES\r\n"), 2},
        FaultyCase{"ControlCharacter", Signed("SET=BRACK\nPROGRAM=A\tB.EXE\n"), 3},
        FaultyCase{"RepeatedKey", Signed("SPACE=1\r\nSPACE=2\r\n"), 3},
        // DOS opens the clock's device under that name whatever the extension, as it opens NUL.
        FaultyCase{"ProgramNamedForTheClockDevice", Signed("SET=BRACK\r\nPROGRAM=clock$.exe\r\n"),
                   3},
        FaultyCase{"OneByteTooLarge", Signed("SET=BRACK\r\n;" + std::string(2007, 'x') + "\r\n"),
                   0},
        // Ours, by its first line, but of a format this installer does not read.
        FaultyCase{"AnotherVersion", GAME_SETTINGS_SIGNATURE "2\r\nSET=BRACK\r\n", 1}),
    [](const auto& p) { return std::string(p.param.Name); });

TEST_F(FaultySettings, AFailedReadIsAFaultOfTheWholeFile) {
    WriteHostFile(SourceFolder + "/GAME.CFG", GameFile);
    Run(AcceptEverything());
    const auto open = std::find(Sim.CallLog.begin(), Sim.CallLog.end(), "open GAME.CFG");
    ASSERT_NE(open, Sim.CallLog.end());
    ASSERT_EQ(open[1].rfind("read ", 0), 0u) << open[1];
    const int readCall = static_cast<int>(open - Sim.CallLog.begin()) + 2;

    Restart();
    WriteHostFile(SourceFolder + "/GAME.CFG", GameFile);
    Sim.Fault = SimFault{readCall, DosErrorAccessDenied, false};
    const SimOutcome outcome = Run(AcceptEverything());
    ASSERT_EQ(outcome.End, SimEnd::Terminated);
    EXPECT_EQ(outcome.ExitCode, 2);
    EXPECT_EQ(Sim.Stdout, Refusal(0));
    EXPECT_FALSE(Sim.Video.ModeChanged);
    EXPECT_TRUE(SameSettings(Settings, TodaysSettings));
    EXPECT_EQ(FsOpenHandleCount(), 0);
}

// The environment gate comes first: a refused run says why and nothing else, whatever the
// medium holds. Without a catalogue a faulty file still ends the run, silently.
TEST_F(FaultySettings, TheGateRefusesFirstAndNoCatalogueSaysNothing) {
    WriteHostFile(SourceFolder + "/GAME.CFG", Signed("NOT A SETTING\r\n"));
    Sim.Multiplex = [](MachineRegisters* r) {
        if (r->Ax == 0x160A) {
            r->Ax = 0;
            r->Cx = 3;
        }
    };
    SimOutcome outcome = Run({});
    ASSERT_EQ(outcome.End, SimEnd::Terminated);
    EXPECT_EQ(outcome.ExitCode, 0);
    EXPECT_EQ(Sim.Stdout, Text(MessageRefusedWindows) + "\r\n");

    Restart();
    WriteHostFile(SourceFolder + "/GAME.CFG", Signed("NOT A SETTING\r\n"));
    std::filesystem::remove(SourceFolder + "/INSTENG.DIP");
    outcome = Run({});
    ASSERT_EQ(outcome.End, SimEnd::Terminated);
    EXPECT_EQ(outcome.ExitCode, 2);
    EXPECT_EQ(Sim.Stdout, "");
    EXPECT_FALSE(Sim.Video.ModeChanged);
}

} // namespace
