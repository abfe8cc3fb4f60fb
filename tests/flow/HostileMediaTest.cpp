// Whole installations from a damaged or hostile medium: volume files cut short, with the wrong
// number byte or claiming more than the set holds, and verification lists that name files
// outside the install directory, absolute paths or devices. Each run ends in a finish, never
// in a crash or an endless wait, and writes nothing outside the install directory.
#include "tests/flow/InstallationFixture.h"

namespace {

namespace fs = std::filesystem;

using Tree = std::map<std::string, std::string>;

class HostileMedium : public Installation {
  protected:
    void SetUp() override {
        Installation::SetUp();
        UseCatalogueWith({{MessageNotInstalled, "Error %d"}});
        WriteHostFile(DestinationFolder + "/OUTSIDE.TXT", "beside the install directory");
        WriteHostFile(DestinationFolder + "/AUTOEXEC.BAT", "@echo off\r\n");
        fs::create_directories(Install());
        WriteHostFile(Install() + "/NOTES.TXT", "the user's notes");
        Sim.OnKeyRead = [this] {
            LastScreenAtKey = Sim.Video;
            PromptsSeen.push_back(RowAtLastKey(25));
        };
    }

    std::string Install() const { return DestinationFolder + "/QUARN/TQ"; }

    // Every file of both drives but those below the install directory, with its bytes.
    Tree FilesOutsideTheInstallDirectory() const {
        Tree files;
        for (const std::string& folder : {SourceFolder, DestinationFolder})
            for (const auto& entry : fs::recursive_directory_iterator(folder)) {
                const std::string name = entry.path().string();
                if (entry.is_regular_file() && name.rfind(Install() + "/", 0) != 0)
                    files[name] = ReadHostFile(name);
            }
        return files;
    }

    // The keys up to the first disk prompt, then `answers` keys for prompts, then `then`.
    std::vector<uint16_t> Keys(int answers, std::initializer_list<uint16_t> then) const {
        std::vector<uint16_t> keys = AcceptEverything();
        keys.resize(keys.size() - Volumes.size()); // up to Y
        keys.insert(keys.end(), static_cast<size_t>(answers), ' ');
        keys.insert(keys.end(), then);
        return keys;
    }

    int PromptsFor(int disk) const {
        const std::string prompt = "Insert disk " + std::to_string(disk) + " in drive " +
                                   SourceLetter + ": and press any key.";
        return static_cast<int>(std::count(PromptsSeen.begin(), PromptsSeen.end(), prompt));
    }

    std::vector<std::string> PromptsSeen;
};

std::string LengthField(uint32_t length) {
    std::string field;
    for (int i = 0; i < 4; ++i)
        field += static_cast<char>((length >> (8 * i)) & 0xFF);
    return field;
}

// ---- volume files ---------------------------------------------------------------------------

// The set: member 1 (70000 bytes) over volumes 1 to 3, member 2 (9000 bytes) at the end of
// volume 3. Member 2's length field starts 6013 bytes into volume 3.
constexpr size_t SecondLengthField = 1 + 6012;

struct BeyondCase {
    const char* Name;
    uint32_t Length; // what member 2's length field claims
    size_t Cut;      // bytes of member 2 left in volume 3
    bool Discards;   // Esc comes in the middle of the member's data
};

void PrintTo(const BeyondCase& c, std::ostream* out) {
    *out << c.Name;
}

class SetThatEndsTooSoon : public HostileMedium,
                           public ::testing::WithParamInterface<BeyondCase> {};

// A member that goes on past the last volume: the reader asks for the next disk as often as a
// key is pressed, never unpacks the member, and Esc ends the run as cancelled, taking the
// files the installation placed with it.
TEST_P(SetThatEndsTooSoon, AsksForTheNextDiskUntilEscAndInstallsNothingOfIt) {
    const BeyondCase& c = GetParam();
    std::string& last = Volumes.back();
    last = last.substr(0, SecondLengthField) + LengthField(c.Length) +
           Members[1].Data.substr(0, c.Cut);
    WriteVolumeSet(SourceFolder, "QUARN", Volumes);
    const Tree outside = FilesOutsideTheInstallDirectory();

    const SimOutcome outcome = Run(Keys(2 + 5, {KeyEsc, KeyEnter}));
    ASSERT_EQ(outcome.End, SimEnd::Terminated);
    EXPECT_EQ(outcome.ExitCode, 0);
    EXPECT_EQ(RowAtLastKey(24), Text(MessageCancelled));
    EXPECT_EQ(PromptsFor(4), 6) << "the prompt again after each key, until Esc";
    EXPECT_EQ(Sim.Commands.size(), 1u) << "only the first member is unpacked";
    EXPECT_NE(HostFileExists(Install() + "/README.TXT"), c.Discards)
        << "Esc in the middle of a member takes the installation's files with it";
    EXPECT_FALSE(HostFileExists(Install() + "/TEMP.EXE"));
    EXPECT_EQ(ReadHostFile(Install() + "/NOTES.TXT"), "the user's notes");
    EXPECT_EQ(FilesOutsideTheInstallDirectory(), outside);
    EXPECT_EQ(FsOpenHandleCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Lengths, SetThatEndsTooSoon,
                         ::testing::Values(BeyondCase{"CutShort", 9000, 4000, true},
                                           BeyondCase{"OneByteMore", 9001, 9000, true},
                                           BeyondCase{"TwoToThe31MinusOne", 0x7FFFFFFF, 9000, true},
                                           BeyondCase{"TwoToThe31", 0x80000000, 9000, true},
                                           BeyondCase{"TwoToThe32MinusOne", 0xFFFFFFFF, 9000, true},
                                           BeyondCase{"NoDataAtAll", 9000, 0, false}),
                         [](const auto& p) { return std::string(p.param.Name); });

TEST_F(HostileMedium, AKeyScriptThatNeverEndsTheWaitLeavesTheProgramWaiting) {
    // A claimed length of 2^31 and a person who keeps pressing keys: the program asks for the
    // next disk each time and never goes on without it.
    std::string& last = Volumes.back();
    last = last.substr(0, SecondLengthField) + LengthField(0x80000000) + Members[1].Data;
    WriteVolumeSet(SourceFolder, "QUARN", Volumes);
    const SimOutcome outcome = Run(Keys(2 + 50, {' '}), true);
    EXPECT_EQ(outcome.End, SimEnd::WaitingForKey);
    EXPECT_EQ(PromptsFor(4), 52) << "once more after each of the 51 keys";
    EXPECT_EQ(Sim.Commands.size(), 1u);
    EXPECT_LE(fs::file_size(Install() + "/TEMP.EXE"), Volumes.back().size());
}

struct BrokenVolumeCase {
    const char* Name;
    std::function<void(std::vector<std::string>&)> Break;
    int Answers; // keys for prompts before the ending key
    bool Cancelled;
    int Code; // the error box of the CD edition on the failed finish
};

void PrintTo(const BrokenVolumeCase& c, std::ostream* out) {
    *out << c.Name;
}

class BrokenVolume : public HostileMedium,
                     public ::testing::WithParamInterface<BrokenVolumeCase> {};

TEST_P(BrokenVolume, EndsInTheFinishItsPlaceGives) {
    const BrokenVolumeCase& c = GetParam();
    c.Break(Volumes);
    for (size_t v = 0; v < Volumes.size(); ++v)
        fs::remove(SourceFolder + "/QUARN.00" + std::to_string(v + 1));
    WriteVolumeSet(SourceFolder, "QUARN", Volumes);
    const Tree outside = FilesOutsideTheInstallDirectory();

    const SimOutcome outcome =
        Run(c.Cancelled ? Keys(c.Answers, {KeyEsc, KeyEnter}) : Keys(c.Answers, {KeyEnter}));
    ASSERT_EQ(outcome.End, SimEnd::Terminated);
    EXPECT_EQ(outcome.ExitCode, 0);
    EXPECT_EQ(RowAtLastKey(24), c.Cancelled ? Text(MessageCancelled) : Text(MessageFailed));
    if (!c.Cancelled && EditionCd) {
        EXPECT_EQ(RowAtLastKey(21), "Error " + std::to_string(c.Code));
    }
    EXPECT_EQ(ReadHostFile(Install() + "/NOTES.TXT"), "the user's notes");
    EXPECT_EQ(FilesOutsideTheInstallDirectory(), outside);
    EXPECT_EQ(FsOpenHandleCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, BrokenVolume,
    ::testing::Values(
        BrokenVolumeCase{"FirstVolumeWithTheWrongNumber",
                         [](std::vector<std::string>& v) { v[0][0] = 2; }, 3, true, 0},
        BrokenVolumeCase{"SecondVolumeWithTheWrongNumber",
                         [](std::vector<std::string>& v) { v[1][0] = 3; }, 4, true, 0},
        BrokenVolumeCase{"ANumberByteAboveTheSignedRange",
                         [](std::vector<std::string>& v) { v[1][0] = static_cast<char>(0x82); }, 2,
                         true, 0},
        BrokenVolumeCase{"AnEmptySecondVolume", [](std::vector<std::string>& v) { v[1] = ""; }, 1,
                         false, 10},
        // Cut inside its header the set would read as empty: a success with nothing installed.
        BrokenVolumeCase{"AFirstVolumeCutInItsHeader",
                         [](std::vector<std::string>& v) { v[0] = v[0].substr(0, 4); }, 0, false,
                         1},
        BrokenVolumeCase{"AFirstVolumeCutInItsLengthField",
                         [](std::vector<std::string>& v) { v[0] = v[0].substr(0, 9); }, 0, false,
                         2},
        BrokenVolumeCase{"AnEndMarkerWithoutTheNextVolume",
                         [](std::vector<std::string>& v) {
                             v[2] = v[2].substr(0, SecondLengthField) + "\xFF\x00";
                             v.push_back(std::string(1, '\x04'));
                         },
                         3, false, 4},
        BrokenVolumeCase{"ALengthFieldCutWithoutAnEndMarker",
                         [](std::vector<std::string>& v) {
                             v[2] = v[2].substr(0, SecondLengthField) + "\x28\x23";
                         },
                         2, false, 2}),
    [](const auto& p) { return std::string(p.param.Name); });

// ---- sets checked against the packer's header ------------------------------------------------

// Three members of 20000 bytes over volumes of 32000 and 16000 bytes and the rest: member 2
// begins on volume 1 and ends 8016 bytes into volume 2, where member 3 begins.
constexpr size_t SecondMemberEnd = 1 + 8015;

struct CountedCase {
    const char* Name;
    bool Counted; // the packer's header, or one the reader does not look at
    std::function<void(std::vector<std::string>&)> Change;
    int Answers;           // keys for disk prompts
    bool Installs;         // the run ends as installed, or failed with box 12
    size_t Unpacked;       // members unpacked
    bool AnotherFirstDisk; // after member 1, disk 1 of a set of other counts is in the drive
};

void PrintTo(const CountedCase& c, std::ostream* out) {
    *out << c.Name;
}

class CountedSet : public HostileMedium, public ::testing::WithParamInterface<CountedCase> {};

// With the packer's header a set that ends early, goes on past its count or changes its first
// disk fails with error box 12 where it used to pass for installed; a header of another form is
// read as before.
TEST_P(CountedSet, IsCheckedAgainstItsHeader) {
    const CountedCase& c = GetParam();
    Members = {MakePackedMember(1, 20000, {{"VARLO.EXE", "MZ the game"}}),
               MakePackedMember(2, 20000, {{"DATA.DAT", "data"}}),
               MakePackedMember(3, 20000, {{"MUSIC.DAT", "music"}})};
    VolumeLayout layout;
    for (const PackedMember& member : Members)
        layout.Members.push_back(member.Data);
    layout.Capacities = {32000, 16000};
    layout.CountedHeader = c.Counted;
    Volumes = BuildVolumeSet(layout);
    ASSERT_EQ(Volumes.size(), 3u);
    ASSERT_EQ(Volumes[1].size(), 16000u);
    c.Change(Volumes);
    for (int v = 1; v <= 3; ++v)
        fs::remove(SourceFolder + "/QUARN.00" + std::to_string(v));
    WriteVolumeSet(SourceFolder, "QUARN", Volumes);
    InstallUnpacker(Members);
    if (c.AnotherFirstDisk)
        Sim.OnCommand = [unpack = Sim.OnCommand, this](const SimCommand& command) {
            unpack(command);
            std::string first = Volumes[0];
            first.replace(1, 6, CountedHeaderBlock(2, 5));
            WriteHostFile(SourceFolder + "/QUARN.001", first);
        };

    // Up to Y, a key for each prompt, the finish's key.
    std::vector<uint16_t> keys = {'x', KeyEnter, KeyEnter, KeyEnter, 'Y'};
    if (EditionCd)
        keys.insert(keys.begin() + 1, '1');
    keys.insert(keys.end(), static_cast<size_t>(c.Answers), ' ');
    keys.push_back(KeyEnter);
    const SimOutcome outcome = Run(keys);
    ASSERT_EQ(outcome.End, SimEnd::Terminated);
    EXPECT_EQ(outcome.ExitCode, 0);
    EXPECT_TRUE(Sim.Keys.empty()) << "as many disk prompts as keys for them";
    EXPECT_EQ(Sim.Commands.size(), c.Unpacked);
    if (c.Installs) {
        EXPECT_EQ(RowAtLastKey(25), Text(MessageKeyAfterDone));
    } else {
        EXPECT_EQ(RowAtLastKey(24), Text(MessageFailed));
        EXPECT_EQ(LastScreenAtKey.Cells[20 * 80].Attribute, AttrError) << "the error box";
        if (EditionCd) {
            EXPECT_EQ(RowAtLastKey(21), "Error 12");
        }
    }
    EXPECT_EQ(ReadHostFile(Install() + "/NOTES.TXT"), "the user's notes");
    EXPECT_EQ(FsOpenHandleCount(), 0);
}

void CutWhereTheSecondMemberEnds(std::vector<std::string>& v) {
    v[1].resize(SecondMemberEnd);
}

// A header that counts other volumes or members than the set holds.
std::function<void(std::vector<std::string>&)> Claiming(size_t volumes, size_t members) {
    return [volumes, members](std::vector<std::string>& v) {
        v[0].replace(1, 6, CountedHeaderBlock(volumes, members));
    };
}

INSTANTIATE_TEST_SUITE_P(
    Headers, CountedSet,
    ::testing::Values(CountedCase{"AWholeSet", true, [](std::vector<std::string>&) {}, 2, true, 3,
                                  false},
                      CountedCase{"ALaterVolumeCutWhereAMemberEnds", true,
                                  CutWhereTheSecondMemberEnds, 1, false, 2, false},
                      CountedCase{"TheFirstVolumeCutToItsHeader", true,
                                  [](std::vector<std::string>& v) { v = {v[0].substr(0, 7)}; }, 0,
                                  false, 0, false},
                      CountedCase{"TheLastVolumeDroppedAfterAMemberBoundary", true,
                                  [](std::vector<std::string>& v) {
                                      CutWhereTheSecondMemberEnds(v);
                                      v.pop_back();
                                  },
                                  1, false, 2, false},
                      CountedCase{"AHeaderClaimingAMemberMore", true, Claiming(3, 4), 2, false, 3,
                                  false},
                      CountedCase{"AHeaderClaimingAMemberLess", true, Claiming(3, 2), 1, false, 2,
                                  false},
                      CountedCase{"AHeaderClaimingAVolumeLess", true, Claiming(2, 3), 1, false, 2,
                                  false},
                      CountedCase{"AnotherSetsFirstDiskAfterTheFirstMember", true,
                                  [](std::vector<std::string>&) {}, 0, false, 1, true},
                      // Read as the format has it: a volume that runs out between members ends the
                      // set.
                      CountedCase{"AForeignHeaderOverAVolumeCutWhereAMemberEnds", false,
                                  CutWhereTheSecondMemberEnds, 1, true, 2, false},
                      CountedCase{"AForeignHeaderOverAFirstVolumeCutToItsHeader", false,
                                  [](std::vector<std::string>& v) { v = {v[0].substr(0, 7)}; }, 0,
                                  true, 0, false},
                      CountedCase{"AnotherVersionOfThePackersHeader", true,
                                  [](std::vector<std::string>& v) {
                                      v[0][3] = 2;
                                      CutWhereTheSecondMemberEnds(v);
                                  },
                                  1, true, 2, false}),
    [](const auto& p) { return std::string(p.param.Name); });

// ---- verification lists -------------------------------------------------------------------

struct ListCase {
    const char* Name;
    std::string Line; // added to the first member's list
    bool Passes;
};

void PrintTo(const ListCase& c, std::ostream* out) {
    *out << c.Name;
}

class HostileList : public HostileMedium, public ::testing::WithParamInterface<ListCase> {};

// The list check only opens what a list names: a name outside the install directory, an
// absolute one or a device passes when it opens, fails when it does not, and either way
// nothing outside the install directory is written or removed.
TEST_P(HostileList, IsCheckedByOpeningAndWritesNothingOutside) {
    const ListCase& c = GetParam();
    Members[0].List += c.Line + "\r\n";
    InstallUnpacker(Members);
    const Tree outside = FilesOutsideTheInstallDirectory();

    const SimOutcome outcome = Run(AcceptEverything());
    ASSERT_EQ(outcome.End, SimEnd::Terminated);
    EXPECT_EQ(outcome.ExitCode, 0);
    if (c.Passes) {
        EXPECT_EQ(RowAtLastKey(25), Text(MessageKeyAfterDone));
        EXPECT_EQ(ReadHostFile(Installed("README.TXT")), "read me\r\n");
    } else {
        EXPECT_EQ(RowAtLastKey(24), Text(MessageFailed));
        if (EditionCd) {
            EXPECT_EQ(RowAtLastKey(21), "Error 11");
        }
        EXPECT_FALSE(HostFileExists(Installed("README.TXT"))) << "the failed list discards";
    }
    EXPECT_EQ(ReadHostFile(Install() + "/NOTES.TXT"), "the user's notes");
    const Tree after = FilesOutsideTheInstallDirectory();
    EXPECT_EQ(after, outside);
    EXPECT_EQ(FsOpenHandleCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, HostileList,
    ::testing::Values(
        ListCase{"ParentOfTheParent", "..\\..\\OUTSIDE.TXT", true},
        ListCase{"ParentsPastTheRoot", "..\\..\\..\\..\\OUTSIDE.TXT", false},
        ListCase{"ParentsToAFileThatIsNot", "..\\..\\MISSING.TXT", false},
        ListCase{"OutAndBackIn", "..\\..\\QUARN\\TQ\\README.TXT", true},
        ListCase{"AbsoluteWithDrive", "C:\\AUTOEXEC.BAT", true},
        ListCase{"AbsoluteWithoutDrive", "\\AUTOEXEC.BAT", true},
        ListCase{"OnTheSourceDrive", std::string(1, SourceLetter) + ":\\INSTENG.DIP", true},
        ListCase{"OnADriveThatIsNot", "Q:\\GAME.DAT", false},
        ListCase{"TheNullDevice", "NUL", true}, ListCase{"TheConsole", "CON", true},
        ListCase{"ADeviceWithAnExtension", "LPT1.TXT", true},
        ListCase{"ALineThatStartsWithAZeroByte", std::string("\0README.TXT", 11), false}),
    [](const auto& p) { return std::string(p.param.Name); });

} // namespace
