// The Linux unpacking program where the installer keeps a rollback journal in the directory:
// what it records, in which order, where it writes and what it moves aside; what it refuses.
#include "base/JournalRecord.h"
#include "tests/tools/ToolTest.h"
#include "tools/packer/MemberWriter.h"
#include "tools/unpacker/common/Unpacking.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The installer's two records carry this run, and Records() decodes with the same number, so the
// records expected back are those that fit the run the journal was begun with.
constexpr uint32_t JournalRun = 0x5EED;

ArchiveEntry File(const std::string& name, const std::string& data) {
    ArchiveEntry entry;
    entry.Name = name;
    entry.Data = data;
    return entry;
}

// Sets the run alone and leaves every other field at its default, which is what the journal's
// record 0 looks like here.
std::string FirstRecord() {
    JournalRecord first;
    first.Run = JournalRun;
    uint8_t bytes[JournalRecordSize];
    EncodeJournalRecord(first, bytes);
    return std::string(reinterpret_cast<char*>(bytes), JournalRecordSize);
}

class UnpackerJournal : public ::testing::Test {
  protected:
    // The second test also calls this by name for each of its cases, so it must give back a whole
    // starting state when Install is already there: create_directories accepts an existing folder,
    // and the journal is written anew from its first byte.
    void SetUp() override {
        Install = Work.Path + "/install";
        fs::create_directories(Install + "/ROLLBACK.BAK");
        // The installer's own records before the member: its first and TEMP.EXE's.
        JournalRecord temp;
        temp.Kind = JournalFile;
        temp.Index = 1;
        temp.Run = JournalRun;
        std::strcpy(temp.Target, "TEMP.EXE");
        uint8_t bytes[JournalRecordSize];
        EncodeJournalRecord(temp, bytes);
        WriteHostFile(Journal(), FirstRecord() + std::string(reinterpret_cast<char*>(bytes),
                                                             JournalRecordSize));
    }

    std::string Journal() const { return Install + "/ROLLBACK.JNL"; }

    // The archive's comment is ZIP1.VER, the name the unpacking program gives its list, which is
    // why that name turns up in the records. A failed ASSERT_TRUE returns from this helper only;
    // the test that called it goes on.
    void Place(const std::vector<ArchiveEntry>& entries) {
        std::string member, error;
        ASSERT_TRUE(
            WriteMemberArchive(ReadHostFile(UNPACKER_PATH), entries, "ZIP1.VER", &member, &error))
            << error;
        WriteHostFile(Install + "/TEMP.EXE", member);
        chmod((Install + "/TEMP.EXE").c_str(), 0755);
    }

    ToolRun Unpack() { return RunTool({Install + "/TEMP.EXE", "-d", "-o"}, Install); }

    // The journal's records after the installer's two, as "D DATA" or "F ZIP1.VER" (with a
    // + when the file replaces one); "damaged" for one that is not whole.
    std::vector<std::string> Records() const {
        // The size check is an EXPECT, so a journal with a torn end is reported and its whole
        // records are still read and compared.
        const std::string journal = ReadHostFile(Journal());
        EXPECT_EQ(journal.size() % JournalRecordSize, 0u);
        std::vector<std::string> records;
        // Records 0 and 1 are the installer's. The condition asks for the end of the record, not
        // its start, so a part of one at the end is never decoded: a journal of nine records gives
        // the indexes 2 to 8.
        for (uint32_t index = 2; (index + 1) * JournalRecordSize <= journal.size(); ++index) {
            JournalRecord record;
            const auto* bytes =
                reinterpret_cast<const uint8_t*>(journal.data() + index * JournalRecordSize);
            // Decoding is given the record's place as well as the run. A record that fails leaves
            // "damaged" at its own place in the result, so the ones after it keep their positions
            // when a test compares the list.
            if (!DecodeJournalRecord(bytes, index, JournalRun, &record))
                records.push_back("damaged");
            else
                records.push_back(std::string(1, static_cast<char>(record.Kind)) +
                                  (record.Replaces ? "+ " : " ") + record.Target);
        }
        return records;
    }

    TempFolder Work;
    std::string Install;
};

TEST_F(UnpackerJournal, RecordsTheListAndEveryFileFirstThenEachFolderAsItIsMade) {
    WriteHostFile(Install + "/README.TXT", "the player's own notes");
    // Sets both the access and the modification time to a moment long past, so a backup that was
    // copied with the current time could not pass for one that kept its own.
    const timespec old[2] = {{800000000, 0}, {800000000, 0}};
    utimensat(AT_FDCWD, (Install + "/README.TXT").c_str(), old, 0);
    WriteHostFile(Install + "/SAVES/GAME1.SAV", "a saved game");
    // One the drives take for the game's file of that name: its record keeps its own case.
    WriteHostFile(Install + "/SAVES/notes.txt", "the player's own, in lower case");
    Place({File("README.TXT", "read me"), File("DATA/MAPS/LEVEL1.MAP", "level one"),
           File("SAVES/NEW.DAT", "in a folder that is there"), File("SAVES/NOTES.TXT", "notes")});
    const ToolRun run = Unpack();
    ASSERT_EQ(run.ExitCode, UnpackDone) << run.Output << run.Errors;
    // The first name here is journal record 2, so README.TXT is record 3, SAVES\notes.txt record 6
    // and the two folders records 7 and 8. SAVES has no D record because it was there before the
    // run.
    EXPECT_EQ(Records(), (std::vector<std::string>{
                             "F ZIP1.VER", "F+ README.TXT", "F DATA\\MAPS\\LEVEL1.MAP",
                             "F SAVES\\NEW.DAT", "F+ SAVES\\notes.txt", "D DATA", "D DATA\\MAPS"}));
    EXPECT_EQ(ReadHostFile(Install + "/ROLLBACK.BAK/00000006.OLD"),
              "the player's own, in lower case");
    EXPECT_EQ(ReadHostFile(Install + "/SAVES/notes.txt"), "notes") << "under the name it had";
    // README.TXT's record is the journal's fourth: the player's file went there, with its time.
    EXPECT_EQ(ReadHostFile(Install + "/ROLLBACK.BAK/00000003.OLD"), "the player's own notes");
    struct stat info {};
    // The result goes unchecked because info starts zeroed: if the backup is missing, the time
    // stays 0 and the comparison below fails.
    stat((Install + "/ROLLBACK.BAK/00000003.OLD").c_str(), &info);
    EXPECT_EQ(info.st_mtim.tv_sec, 800000000);
    EXPECT_EQ(ReadHostFile(Install + "/README.TXT"), "read me");
    EXPECT_EQ(ReadHostFile(Install + "/DATA/MAPS/LEVEL1.MAP"), "level one");
    EXPECT_EQ(ReadHostFile(Install + "/SAVES/GAME1.SAV"), "a saved game");
    EXPECT_EQ(ListTree(Install + "/ROLLBACK.BAK"),
              (std::vector<std::string>{"00000003.OLD", "00000006.OLD"}))
        << "every file was written as its record's .NEW and took its name";
}

TEST_F(UnpackerJournal, AJournalItCannotTrustOrWriteStopsItBeforeAnythingIsWritten) {
    struct Case {
        const char* Name;
        std::function<void(const std::string&)> Spoil;
    };
    const std::vector<Case> cases = {
        {"a damaged first record",
         [](const std::string& journal) {
             std::string bytes = ReadHostFile(journal);
             // One flipped bit leaves the journal two whole records long, so the refusal has to
             // come from the record's content and not from the file's length.
             bytes[40] ^= 1;
             WriteHostFile(journal, bytes);
         }},
        {"a record cut short at its end",
         [](const std::string& journal) {
             WriteHostFile(journal, ReadHostFile(journal).substr(0, JournalRecordSize + 60));
         }},
        {"one that cannot be written",
         [](const std::string& journal) { chmod(journal.c_str(), 0444); }}};
    // The read-only case stands last, so no later SetUp() has to write over a journal that has
    // lost its write permission.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        c.Spoil(Journal());
        Place({File("README.TXT", "read me"), File("DATA/LEVEL1.MAP", "level one")});
        // Taken after Place(), so that TEMP.EXE is in both listings and any difference is
        // something the run made or removed.
        const std::vector<std::string> before = ListTree(Install);
        const ToolRun run = Unpack();
        if (geteuid() == 0 && std::string(c.Name) == "one that cannot be written")
            continue; // root writes it all the same
        EXPECT_EQ(run.ExitCode, UnpackDamaged);
        EXPECT_NE(run.Errors.find("cannot write the rollback journal ROLLBACK.JNL"),
                  std::string::npos)
            << run.Errors;
        EXPECT_EQ(ListTree(Install), before);
    }
}

// The journal's own names, and names the installer's drives cannot reach (it could never take
// such a file back: a cancelled run would leave it).
TEST_F(UnpackerJournal, RefusesTheJournalsOwnNamesButOnlyUnderAJournal) {
    // The names cover a match in another case (rollback.end), a file inside the backup folder, and
    // a bad character in a folder's name as well as in a file's.
    const struct {
        const char* Name;
        const char* Why;
    } refused[] = {{"ROLLBACK.JNL", "has a name the rollback keeps for itself"},
                   {"rollback.end", "has a name the rollback keeps for itself"},
                   {"ROLLBACK.BAK/00000009.OLD", "has a name the rollback keeps for itself"},
                   {"A+B.TXT", "has a name the installer could not take back"},
                   {"DATA;1/LEVEL.MAP", "has a name the installer could not take back"}};
    for (const auto& [name, why] : refused) {
        SCOPED_TRACE(name);
        // README.TXT is acceptable and comes first, so its absence after the run shows that every
        // name is checked before the first file is written.
        Place({File("README.TXT", "read me"), File(name, "not the installer's")});
        const std::string journal = ReadHostFile(Journal());
        const ToolRun run = Unpack();
        EXPECT_EQ(run.ExitCode, UnpackRefused);
        EXPECT_NE(run.Errors.find(why), std::string::npos) << run.Errors;
        EXPECT_FALSE(HostFileExists(Install + "/README.TXT"));
        EXPECT_EQ(ReadHostFile(Journal()), journal) << "nothing recorded";
    }
    // The backup folder stays and only the journal goes, which is enough to lift both refusals: a
    // reserved name and a name with a plus sign now unpack. The next test takes the opposite pair,
    // a journal without the folder.
    fs::remove(Journal());
    Place({File("ROLLBACK.END", "a file of a game without rollback")});
    EXPECT_EQ(Unpack().ExitCode, UnpackDone);
    EXPECT_EQ(ReadHostFile(Install + "/ROLLBACK.END"), "a file of a game without rollback");
    Place({File("A+B.TXT", "a Linux name")});
    EXPECT_EQ(Unpack().ExitCode, UnpackDone);
    EXPECT_EQ(ReadHostFile(Install + "/A+B.TXT"), "a Linux name");
}

TEST_F(UnpackerJournal, AFileOfTheJournalsNameBesideNoBackupFolderIsNoJournal) {
    // The installer makes its backup folder first: without it the file is the player's.
    fs::remove_all(Install + "/ROLLBACK.BAK");
    WriteHostFile(Journal(), "the player's own, no journal");
    Place({File("README.TXT", "read me"), File("DATA/LEVEL1.MAP", "level one")});
    const ToolRun run = Unpack();
    ASSERT_EQ(run.ExitCode, UnpackDone) << run.Errors;
    // Equal to the last byte: nothing was appended to the file, and it was not replaced.
    EXPECT_EQ(ReadHostFile(Journal()), "the player's own, no journal");
    EXPECT_EQ(ReadHostFile(Install + "/DATA/LEVEL1.MAP"), "level one");
    EXPECT_TRUE(HostFileExists(Install + "/ZIP1.VER"));
}

TEST_F(UnpackerJournal, AFailureHalfWayLeavesOnlyWhatItsRecordsName) {
    // The second file cannot take its name: a folder of the player's stands there.
    fs::create_directories(Install + "/DATA.BIN/INSIDE");
    Place({File("A.TXT", "first"), File("DATA.BIN", "not a folder")});
    const ToolRun run = Unpack();
    EXPECT_EQ(run.ExitCode, UnpackDamaged) << run.Output;
    // All file records are written before the first file, so a record tells what the run may have
    // touched, not what it finished. ZIP1.VER and DATA.BIN are both named here although neither
    // file was put in place; only A.TXT was.
    EXPECT_EQ(Records(), (std::vector<std::string>{"F ZIP1.VER", "F A.TXT", "F+ DATA.BIN"}));
    EXPECT_TRUE(fs::is_directory(Install + "/DATA.BIN/INSIDE")) << "a folder is never moved";
    EXPECT_EQ(ListTree(Install + "/ROLLBACK.BAK"), std::vector<std::string>{})
        << "what it wrote of the file is gone again";
    EXPECT_FALSE(HostFileExists(Install + "/ZIP1.VER"));
}

} // namespace
