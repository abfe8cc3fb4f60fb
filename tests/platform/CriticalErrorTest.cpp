// Critical errors of the drives: what the installed handler is told and how its answer is
// carried out, DOS's own question when no handler is installed, and whole installations from
// and onto a drive whose disk is taken out, which must never reach that question.
#include "tests/flow/InstallationFixture.h"

#include <functional>

namespace {

// ---- the handler's answers ----------------------------------------------------------------

constexpr uint8_t Ignore = CriticalActionIgnore, Retry = CriticalActionRetry,
                  Abort = CriticalActionAbort, Fail = CriticalActionFail;

struct Raised {
    uint16_t DeviceInfo;
    uint16_t ErrorCode;
};

struct HandlerRecord {
    std::vector<uint8_t> Answers; // one per call; the last one repeats
    int InsertDiskAt = 0;         // the call (1-based) at which the disk goes back in
    std::vector<Raised> Calls;
};
HandlerRecord Record;

uint8_t RecordingHandler(uint16_t deviceInfo, uint16_t errorCode) {
    Record.Calls.push_back({deviceInfo, errorCode});
    const size_t n = Record.Calls.size();
    if (static_cast<int>(n) == Record.InsertDiskAt) {
        Sim.Drives[0].NotReady = false;
        Sim.Drives[2].WriteProtected = false;
    }
    return Record.Answers[std::min(n, Record.Answers.size()) - 1];
}

class CriticalErrors : public InstallerTest {
  protected:
    void SetUp() override {
        InstallerTest::SetUp();
        MakeDrive('A');
        MakeDrive('C');
        WriteHostFile(DriveFolder('A') + "/QUARN.001", "volume");
        Record = HandlerRecord{};
    }

    static bool QuestionShown(const std::string& line) {
        for (int row = 1; row <= 25; ++row)
            if (SimRowText(row).find(line) != std::string::npos)
                return true;
        return false;
    }
};

DosError OpenVolume() {
    DosHandle h;
    const DosError error = DosOpenFile("A:\\QUARN.001", OpenRead, &h);
    if (error == DosOk)
        DosCloseFile(h);
    return error;
}

// A volume opened while the disk was in, read after it was taken out.
DosError ReadVolumeAfterTheDiskWentOut() {
    DosHandle h;
    if (DosOpenFile("A:\\QUARN.001", OpenRead, &h) != DosOk)
        return 0xFFFF;
    Sim.Drives[0].NotReady = true;
    char bytes[4] = {'-', '-', '-', '-'};
    uint16_t done = 0;
    const DosError error = DosReadFile(h, bytes, 4, &done);
    DosCloseFile(h);
    return error == DosOk ? static_cast<DosError>(0x1000 + done) : error; // the count told
}

// A write on C: with its write-protect tab set.
DosError WriteOnProtectedDisk() {
    DosHandle h;
    if (DosCreateFile("C:\\TEMP.EXE", FileAttrNormal, &h) != DosOk)
        return 0xFFFF;
    Sim.Drives[2].WriteProtected = true;
    uint16_t done = 0;
    const DosError error = DosWriteFile(h, "MZ", 2, &done);
    DosCloseFile(h);
    return error == DosOk ? static_cast<DosError>(0x1000 + done) : error;
}

struct AnswerCase {
    const char* Name;
    std::vector<uint8_t> Answers;
    int InsertDiskAt;
    bool DiskOutFirst; // A: has no disk when the call begins
    std::function<DosError()> Call;
    DosError Result;
    std::vector<Raised> Calls;
};

void PrintTo(const AnswerCase& c, std::ostream* out) {
    *out << c.Name;
}

// AH: bit 0 write, bits 1-2 the area (2 directory, 3 data), bits 3-5 fail, retry and ignore
// allowed; AL the drive. The error code: 0 write-protected, 2 not ready.
constexpr uint16_t DirectoryRead = 0x1C00, DataRead = 0x3E00, DataWrite = 0x3F00;

class HandlerAnswers : public CriticalErrors, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(HandlerAnswers, AreCarriedOut) {
    const AnswerCase& c = GetParam();
    Record.Answers = c.Answers;
    Record.InsertDiskAt = c.InsertDiskAt;
    Sim.Drives[0].NotReady = c.DiskOutFirst;
    DosSetCriticalErrorHandler(RecordingHandler);
    DosError result = 0xEEEE;
    const SimOutcome outcome = SimRun([&] { result = c.Call(); });
    if (c.Result == 0xEEEE) { // the answer Abort ends the program
        EXPECT_EQ(outcome.End, SimEnd::Terminated);
        EXPECT_EQ(outcome.ExitCode, FsAbortExitCode);
        EXPECT_EQ(Sim.Events.back(), "exit 130");
    } else {
        EXPECT_EQ(outcome.End, SimEnd::Returned);
    }
    EXPECT_EQ(result, c.Result);
    ASSERT_EQ(Record.Calls.size(), c.Calls.size());
    for (size_t i = 0; i < c.Calls.size(); ++i) {
        EXPECT_EQ(Record.Calls[i].DeviceInfo, c.Calls[i].DeviceInfo) << "call " << i + 1;
        EXPECT_EQ(Record.Calls[i].ErrorCode, c.Calls[i].ErrorCode) << "call " << i + 1;
    }
    EXPECT_FALSE(QuestionShown("Abort, Retry")) << "an installed handler stands in for DOS's";
    EXPECT_EQ(FsOpenHandleCount(), 0);
}

const Raised NoDiskDirectory{DirectoryRead | 0, 2}, NoDiskData{DataRead | 0, 2};

INSTANTIATE_TEST_SUITE_P(
    Drives, HandlerAnswers,
    ::testing::Values(
        AnswerCase{"FailReturnsTheError",
                   {Fail},
                   0,
                   true,
                   OpenVolume,
                   DosErrorFailOnCritical,
                   {NoDiskDirectory}},
        AnswerCase{"RetryTriesAgainUntilTheDiskIsIn",
                   {Retry},
                   3,
                   true,
                   OpenVolume,
                   DosOk,
                   {NoDiskDirectory, NoDiskDirectory, NoDiskDirectory}},
        AnswerCase{"RetryThenFail",
                   {Retry, Fail},
                   0,
                   true,
                   OpenVolume,
                   DosErrorFailOnCritical,
                   {NoDiskDirectory, NoDiskDirectory}},
        AnswerCase{"IgnoreIsNotOfferedForADirectory",
                   {Ignore},
                   0,
                   true,
                   OpenVolume,
                   DosErrorFailOnCritical,
                   {NoDiskDirectory}},
        AnswerCase{"IgnoreOnAFilesDataReportsTheCountAsRead",
                   {Ignore},
                   0,
                   false,
                   ReadVolumeAfterTheDiskWentOut,
                   0x1004,
                   {NoDiskData}},
        AnswerCase{"FailOnAFilesData",
                   {Fail},
                   0,
                   false,
                   ReadVolumeAfterTheDiskWentOut,
                   DosErrorFailOnCritical,
                   {NoDiskData}},
        AnswerCase{"AWriteProtectedDiskTakesTheWriteOnceTheTabIsOff",
                   {Retry},
                   2,
                   false,
                   WriteOnProtectedDisk,
                   0x1002,
                   {{DataWrite | 2, 0}, {DataWrite | 2, 0}}},
        AnswerCase{"AbortEndsTheProgram", {Abort}, 0, true, OpenVolume, 0xEEEE, {NoDiskDirectory}}),
    [](const auto& p) { return std::string(p.param.Name); });

TEST_F(CriticalErrors, AFailedFreeSpaceQueryAnswersAnInvalidDrive) {
    Record.Answers = {Fail};
    DosSetCriticalErrorHandler(RecordingHandler);
    Sim.Drives[0].NotReady = true;
    DiskFreeSpace space;
    DosGetDiskFreeSpace(1, &space);
    EXPECT_EQ(space.SectorsPerCluster, 0xFFFF);
    ASSERT_EQ(Record.Calls.size(), 1u);
    EXPECT_EQ(Record.Calls[0].DeviceInfo, 0x1A00) << "a read of the FAT area";
}

// ---- without a handler: DOS's own question ------------------------------------------------

struct QuestionCase {
    const char* Name;
    std::vector<uint16_t> Keys;
    bool InsertDiskAtFirstKey;
    SimEnd End;
    DosError Result;
    int KeysRead;
};

void PrintTo(const QuestionCase& c, std::ostream* out) {
    *out << c.Name;
}

class DosQuestion : public CriticalErrors, public ::testing::WithParamInterface<QuestionCase> {};

TEST_P(DosQuestion, IsAnsweredByAKey) {
    const QuestionCase& c = GetParam();
    Sim.Drives[0].NotReady = true;
    for (uint16_t key : c.Keys)
        SimKey(key);
    int keysRead = 0;
    bool asked = false;
    Sim.OnKeyRead = [&] {
        asked = asked || QuestionShown("Not ready reading drive A");
        ++keysRead;
        if (c.InsertDiskAtFirstKey)
            Sim.Drives[0].NotReady = false;
    };
    DosError result = 0xEEEE;
    const SimOutcome outcome = SimRun([&] { result = OpenVolume(); }, true);
    EXPECT_EQ(outcome.End, c.End);
    if (c.End == SimEnd::Returned) {
        EXPECT_EQ(result, c.Result);
    }
    if (c.End == SimEnd::Terminated) {
        EXPECT_EQ(outcome.ExitCode, FsAbortExitCode);
    }
    EXPECT_EQ(keysRead, c.KeysRead);
    if (c.KeysRead > 0) {
        EXPECT_TRUE(asked) << "the question stands on the screen while DOS waits for the key";
    }
    EXPECT_TRUE(QuestionShown("Abort, Retry, Fail?"));
    EXPECT_FALSE(QuestionShown("Ignore")) << "not offered for a directory";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, DosQuestion,
    ::testing::Values(
        QuestionCase{"FailsTheCall", {'f'}, false, SimEnd::Returned, DosErrorFailOnCritical, 1},
        QuestionCase{"RetriesOnceTheDiskIsIn", {'R'}, true, SimEnd::Returned, DosOk, 1},
        QuestionCase{"AsksAgainForAKeyItDoesNotOffer",
                     {'i', KeyEnter, KeyUp, 'F'},
                     false,
                     SimEnd::Returned,
                     DosErrorFailOnCritical,
                     5},
        QuestionCase{"AbortsTheProgram", {'a'}, false, SimEnd::Terminated, 0, 1},
        QuestionCase{"WaitsForAKey", {}, false, SimEnd::WaitingForKey, 0, 0}),
    [](const auto& p) { return std::string(p.param.Name); });

// ---- the installer's own handler in whole installations -----------------------------------

// The disk of the source or the destination taken out while the installer runs: it meets the
// empty drive with its own messages. Without its handler DOS's question would come up instead
// and take the keys meant for them (the run would then end otherwise, or wait for a key).
class DiskTakenOut : public Installation {
  protected:
    // `change` is called at every key read with the rows 24 and 25 of the screen, before the key
    // is handed out.
    void WatchKeys(std::function<void(const std::string&, const std::string&)> change) {
        Sim.OnKeyRead = [this, change] {
            LastScreenAtKey = Sim.Video;
            for (int row = 1; row <= 25; ++row)
                QuestionSeen = QuestionSeen || SimRowText(row).find("Retry") != std::string::npos;
            change(RowAtLastKey(24), RowAtLastKey(25));
        };
    }

    bool QuestionSeen = false;
};

TEST_F(DiskTakenOut, FromTheSourceAtTheDiskPromptThePromptComesBackUntilTheDiskIsIn) {
    const std::string prompt =
        std::string("Insert disk 2 in drive ") + SourceLetter + ": and press any key.";
    int prompts = 0;
    WatchKeys([&](const std::string&, const std::string& row25) {
        if (row25 != prompt)
            return;
        ++prompts;
        Sim.Drives[SourceLetter - 'A'].NotReady = prompts < 3; // in again at the third key
    });
    std::vector<uint16_t> keys = AcceptEverything();
    keys.insert(keys.end() - static_cast<long>(Volumes.size()), {' ', ' '});
    const SimOutcome outcome = Run(keys);
    ASSERT_EQ(outcome.End, SimEnd::Terminated);
    EXPECT_EQ(outcome.ExitCode, 0);
    EXPECT_FALSE(QuestionSeen);
    EXPECT_EQ(prompts, 3) << "the prompt, and again after each key while the drive is empty";
    EXPECT_EQ(ReadHostFile(Installed("README.TXT")), "read me\r\n");
    EXPECT_EQ(RowAtLastKey(25), Text(MessageKeyAfterDone)) << "the closing lines";
}

TEST_F(DiskTakenOut, FromTheDestinationTheDirectoryIsNotEntered) {
    bool answeredY = false;
    int notEntered = 0;
    WatchKeys([&](const std::string&, const std::string& row25) {
        notEntered += row25 == Text(MessageCheckPath) ? 1 : 0;
        if (!answeredY && !Sim.Keys.empty() && (Sim.Keys.front() | 0x20) == 'y') {
            answeredY = true;
            Sim.Drives[2].NotReady = true;
        }
    });
    std::vector<uint16_t> keys = AcceptEverything();
    keys.resize(keys.size() - Volumes.size()); // up to Y
    keys.insert(keys.end(), {' ', 'k'});
    const SimOutcome outcome = Run(keys);
    ASSERT_EQ(outcome.End, SimEnd::Terminated);
    EXPECT_EQ(outcome.ExitCode, 0);
    EXPECT_FALSE(QuestionSeen);
    EXPECT_EQ(notEntered, 1) << "the directory's failure waits for its key";
    EXPECT_EQ(RowAtLastKey(24), Text(MessageFailed)) << "the failed finish";
    EXPECT_FALSE(std::filesystem::exists(DestinationFolder + "/QUARN"));
}

} // namespace
