// Whole installations with a catalogue that a damaged or hostile medium gives: offsets outside
// the file, texts without their terminator or longer than a row, formats
// whose placeholders do not fit what the installer passes. The run goes through to its end;
// a text that cannot be had shows nothing, a placeholder that does not fit shows as written.
#include "screen/Layout.h"
#include "tests/flow/InstallationFixture.h"

namespace {

// A catalogue of 80 entries; an entry with a text gets it in order, the others point where
// `Misplaced` says. The last text can be left without its terminator.
struct HostileTexts {
    std::map<MessageId, std::string> Texts;
    std::map<MessageId, uint16_t> Misplaced;
    bool LastUnterminated = false;
};

std::string Build(const HostileTexts& hostile) {
    constexpr size_t Entries = 80;
    std::string table(2 * Entries, '\0'), body;
    MessageId last = 0;
    for (const auto& [id, text] : hostile.Texts)
        last = id;
    for (MessageId id = 0; id < Entries; ++id) {
        size_t offset = 2 * Entries + body.size();
        const auto text = hostile.Texts.find(id);
        const auto misplaced = hostile.Misplaced.find(id);
        if (misplaced != hostile.Misplaced.end())
            offset = misplaced->second;
        else if (text != hostile.Texts.end())
            body +=
                text->second + (hostile.LastUnterminated && id == last ? "" : std::string(1, '\0'));
        table[2 * id] = static_cast<char>(offset & 0xFF);
        table[2 * id + 1] = static_cast<char>(offset >> 8);
    }
    return table + body;
}

class HostileCatalogue : public Installation {
  protected:
    void SetUp() override {
        Installation::SetUp();
        Sim.OnKeyRead = [this] {
            LastScreenAtKey = Sim.Video;
            Screens.push_back(Sim.Video);
        };
    }

    // The English texts with some replaced.
    static HostileTexts English(std::map<MessageId, std::string> replaced) {
        HostileTexts hostile;
        for (MessageId id = 0; id < 80; ++id)
            hostile.Texts[id] = Text(id);
        for (auto& [id, text] : replaced)
            hostile.Texts[id] = text;
        return hostile;
    }

    void Use(const HostileTexts& hostile) {
        WriteHostFile(SourceFolder + "/INSTENG.DIP", Build(hostile));
    }

    // Whether some key wait showed `text` as a row of its own (blanks around it aside).
    bool Shown(const std::string& text) const {
        for (const VideoModel& screen : Screens)
            for (int row = 0; row < VideoRows; ++row) {
                std::string cells;
                for (int column = 0; column < VideoColumns; ++column)
                    cells += static_cast<char>(screen.Cells[row * VideoColumns + column].Character);
                const size_t first = cells.find_first_not_of(' ');
                const size_t last = cells.find_last_not_of(' ');
                if (first != std::string::npos && cells.substr(first, last - first + 1) == text)
                    return true;
            }
        return false;
    }

    // How many cells of the screen at the n-th key wait hold `character`.
    int CellsHolding(size_t wait, char character) const {
        int count = 0;
        for (const VideoCell& cell : Screens.at(wait).Cells)
            count += cell.Character == static_cast<uint8_t>(character) ? 1 : 0;
        return count;
    }

    void ExpectInstalled(const SimOutcome& outcome) const {
        ASSERT_EQ(outcome.End, SimEnd::Terminated);
        EXPECT_EQ(outcome.ExitCode, 0);
        EXPECT_EQ(ReadHostFile(Installed("README.TXT")), "read me\r\n");
        EXPECT_EQ(ReadHostFile(Installed("VARLO.EXE")), "MZ the game" + Signature + Block);
        EXPECT_EQ(FsOpenHandleCount(), 0);
    }

    std::vector<VideoModel> Screens; // the screen at each key wait
};

TEST_F(HostileCatalogue, PlaceholdersThatDoNotFitAreShownAsWritten) {
    Use(English({{MessageInsertDisk, "Disk %s in %d: %ld %n %x 100%%"},
                 {MessageNotInstalled, "Error %s %c"}}));
    Members[1].ListMissing = true; // the failed finish, with the error box
    InstallUnpacker(Members);
    const SimOutcome outcome = Run(AcceptEverything());
    ASSERT_EQ(outcome.End, SimEnd::Terminated);
    EXPECT_TRUE(Shown("Disk %s in %d: %ld %n %x 100%")) << "the disk prompt";
    EXPECT_EQ(RowAtLastKey(21), "Error %s %c") << "the error box";
    EXPECT_EQ(RowAtLastKey(24), Text(MessageFailed));
}

TEST_F(HostileCatalogue, PlaceholdersOfTheDestinationCheckAreShownAsWritten) {
    // 17 takes a 32-bit number and 32 a letter; neither gets what these ask for.
    Use(English(
        {{MessageNoRoom, "Need %d bytes, %s"}, {MessageDriveNotWritable, "Drive %d%% %s"}}));
    std::filesystem::create_directories(DestinationFolder + "/QUARN/TQ");
    Sim.Drives[2].WriteProtected = true;
    Run(AcceptEverything(), true);
    EXPECT_TRUE(Shown("Drive %d% %s"));
    Restart();
    Use(English(
        {{MessageNoRoom, "Need %d bytes, %s"}, {MessageDriveNotWritable, "Drive %d%% %s"}}));
    Sim.Drives[2].FreeSpaceFixed = true;
    Sim.Drives[2].FreeSpace = DiskFreeSpace{1, 1000, 512, 1000};
    const SimOutcome outcome = Run(AcceptEverything(), true);
    EXPECT_TRUE(Shown("Need %d bytes, %s"));
    EXPECT_EQ(outcome.End, SimEnd::Terminated);
    EXPECT_EQ(RowAtLastKey(24), Text(MessageCancelled));
}

TEST_F(HostileCatalogue, FormatsThatFillMoreThanARowAreCutAtTheirLine) {
    Use(English({{MessageInsertDisk, "%080d%080c%080d"}}));
    const SimOutcome outcome = Run(AcceptEverything());
    ExpectInstalled(outcome);
    EXPECT_TRUE(Shown(std::string(79, '0') + "2")) << "the 81 characters of the prompt's line";
}

TEST_F(HostileCatalogue, OffsetsPastTheFileGiveNoText) {
    HostileTexts hostile = English({});
    // The copying line, the prompt, the closing lines.
    hostile.Misplaced = {{3, 0xFFF0},  {52, 0x8000}, {70, 0xC000},
                         {71, 0xFFFF}, {72, 0xFFFE}, {46, 0x7FFF}};
    Use(hostile);
    const SimOutcome outcome = Run(AcceptEverything());
    ExpectInstalled(outcome);
    EXPECT_EQ(RowAtLastKey(25), "");
    EXPECT_EQ(RowAtLastKey(24), "");
    EXPECT_FALSE(Shown(Text(MessageInsertDisk))) << "no prompt text, formatted or not";
}

TEST_F(HostileCatalogue, ATextWithoutItsTerminatorEndsAtTheEndOfTheFile) {
    HostileTexts hostile = English({});
    hostile.Texts.erase(79);
    hostile.Texts.erase(78);
    hostile.Texts[77] = std::string(250, 'x'); // and no zero after it: the file ends
    hostile.LastUnterminated = true;
    Use(hostile);
    ExpectInstalled(Run(AcceptEverything()));
    if (EditionCd) { // message 77 is the install-type screen's last line, cut at the frame
        EXPECT_EQ(CellsHolding(1, 'x'), BoxInside);
    }
}

TEST_F(HostileCatalogue, ATableOfOneEntryServesNoTextButItself) {
    WriteHostFile(SourceFolder + "/INSTENG.DIP", std::string("\x02\x00only", 7));
    ExpectInstalled(Run(AcceptEverything()));
    EXPECT_EQ(RowAtLastKey(24), "");
}

} // namespace
