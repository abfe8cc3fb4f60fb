// The DOS platform layer against the simulated machine: the same calls must answer the same,
// and what only real DOS has (the program's path, the critical-error stub, the command
// interpreter, the BIOS probes) must answer as DOS documents it.
#include "tests/dos/DosBox.h"
#include "tests/dos/check/PlatformCheck.h"
#include "tests/support/InstallerTest.h"

#include <filesystem>
#include <map>
#include <sstream>

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

struct DosRun {
    std::string Skip;
    DosBoxResult Result;
    std::string Report;
    std::map<std::string, std::string> Answers; // DOS.TXT: the first word, then the rest
    std::string Folder;
    ~DosRun() {
        std::error_code ignored;
        if (!Folder.empty())
            std::filesystem::remove_all(Folder, ignored);
    }
};

// One DOSBox run serves every test here.
const DosRun& PlatformCheckUnderDosBox() {
    static DosRun run = [] {
        DosRun made;
        made.Skip = DosBoxUnavailable();
        if (!made.Skip.empty())
            return made;
        char pattern[] = "/tmp/dos-check-XXXXXX";
        made.Folder = mkdtemp(pattern);
        std::filesystem::copy_file(DosProgramPath("PLATCHK.EXE"), made.Folder + "/PLATCHK.EXE");
        DosBoxRun box;
        box.Drives = {{'C', made.Folder, "", ""}};
        box.Commands = {"c:", "c:\\platchk.exe eng  two"};
        made.Result = RunInDosBox(box);
        made.Report = ReadHostFile(made.Folder + "/REPORT.TXT");
        // DOS.TXT: "label=number text"; argv lines keep their index in the key.
        for (const std::string& line : Lines(ReadHostFile(made.Folder + "/DOS.TXT"))) {
            const size_t equals = line.find('=');
            std::string key = line.substr(0, equals);
            std::string value = line.substr(equals + 1);
            if (key == "argv") {
                key += " " + value.substr(0, value.find(' '));
                value = value.substr(value.find(' ') + 1);
            }
            while (!value.empty() && value.back() == ' ')
                value.pop_back();
            made.Answers[key] = value;
        }
        return made;
    }();
    return run;
}

class DosPlatformTest : public InstallerTest {
  protected:
    void SetUp() override {
        InstallerTest::SetUp();
        const DosRun& run = PlatformCheckUnderDosBox();
        if (!run.Skip.empty())
            GTEST_SKIP() << run.Skip;
        ASSERT_TRUE(run.Result.Finished) << run.Result.Problem;
    }
    std::string Answer(const std::string& key) {
        const auto& answers = PlatformCheckUnderDosBox().Answers;
        auto it = answers.find(key);
        return it == answers.end() ? "(missing)" : it->second;
    }
};

TEST_F(DosPlatformTest, AnswersLikeTheSimulatedMachine) {
    const std::string c = MakeDrive('C');
    SimRun([] { RunPlatformCheck(); });
    const std::vector<std::string> simulated = Lines(ReadHostFile(c + "/REPORT.TXT"));
    const std::vector<std::string> real = Lines(PlatformCheckUnderDosBox().Report);
    ASSERT_FALSE(simulated.empty());
    for (size_t i = 0; i < std::max(simulated.size(), real.size()); ++i) {
        const std::string want = i < simulated.size() ? simulated[i] : "(none)";
        const std::string got = i < real.size() ? real[i] : "(none)";
        EXPECT_EQ(got, want) << "line " << i + 1 << " of REPORT.TXT (DOSBox, simulated)";
    }
    for (const char* name : {"A.DAT", "B.DAT", "R.DAT", "FAR.DAT"})
        EXPECT_EQ(ReadHostFile(PlatformCheckUnderDosBox().Folder + "/SUB/" + name),
                  ReadHostFile(c + "/SUB/" + name))
            << name;
}

TEST_F(DosPlatformTest, StartsWithItsPathAndTheCommandTail) {
    EXPECT_EQ(PlatformCheckUnderDosBox().Result.ExitCode, 7);
    EXPECT_EQ(Answer("argc"), "3");
    EXPECT_EQ(Answer("argv 0"), "C:\\PLATCHK.EXE");
    EXPECT_EQ(Answer("argv 1"), "eng");
    EXPECT_EQ(Answer("argv 2"), "two");
}

TEST_F(DosPlatformTest, CriticalErrorReachesTheHandlerOnTheProgramsSegments) {
    EXPECT_EQ(Answer("critical calls"), "1");
    EXPECT_EQ(Answer("critical answer"), "3");
    EXPECT_EQ(Answer("critical device"), std::to_string(0x1A02));
    EXPECT_EQ(Answer("critical error"), "2"); // DI's high byte is not part of the code
    EXPECT_EQ(Answer("critical kept bp"), "1");
    EXPECT_EQ(Answer("critical kept stack"), "1");
}

TEST_F(DosPlatformTest, RunsCommandLinesThroughTheInterpreter) {
    EXPECT_EQ(Answer("command"), "0");
    EXPECT_EQ(ReadHostFile(PlatformCheckUnderDosBox().Folder + "/HI.TXT"), "hi\r\n");
    EXPECT_EQ(Answer("command kept stack"), "1");
    // A line longer than a command tail holds is refused rather than cut.
    EXPECT_EQ(Answer("command too long"), "1");
    // The interpreter starts even when the program it is asked for does not exist.
    EXPECT_EQ(Answer("missing program"), "0");
    // What it writes on the console would scroll the installer's screen.
    EXPECT_EQ(Answer("command kept screen"), "1");
    EXPECT_EQ(Answer("command kept cursor"), "1");
}

TEST_F(DosPlatformTest, MachineProbesAnswerAsPlainDos) {
    EXPECT_EQ(Answer("windows check al"), "0");
    EXPECT_EQ(Answer("configuration carry"), "0");
    EXPECT_EQ(Answer("configuration table length"), "8");
    EXPECT_EQ(Answer("wait ticks at least 3"), "1");
    EXPECT_EQ(Answer("wait ticks at most 6"), "1");
}

} // namespace
