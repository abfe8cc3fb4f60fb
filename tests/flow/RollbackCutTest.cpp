// A game with rollback whose machine stops: before any call of a whole run (the unpacking
// program's among them), and again before any call of the run that puts it back. What was not
// written out by then is lost, as on a disk that was never told to commit it. Then every call
// of a run failing in turn, and journals cut or damaged.
#include "tests/flow/RollbackFixture.h"

#include <algorithm>

namespace {

class RollbackCuts : public RollbackRun {
  protected:
    void SetUp() override {
        RollbackRun::SetUp();
        // Fewer calls than the fixture's game, for a test that cuts a run at each of them: three
        // members over three disks, a file in a folder, one that replaces the player's.
        UseMembers({{{"GAME.EXE", Noise(2000, 1)}, {"README.TXT", "read me\r\n"}},
                    {{"DATA/LEVEL1.MAP", Noise(2500, 2)}},
                    {{"VARLO.EXE", "MZ the game"}}},
                   3000);
        WriteHostFile(Install() + "/SAVES/GAME1.SAV", "a saved game");
        // A file of the player's under a name the first member brings: it is replaced.
        WriteHostFile(Install() + "/README.TXT", "the player's own notes");
        SetTime(Install() + "/README.TXT", 800000000);
        SetTime(Install() + "/SAVES/GAME1.SAV", 800001000);
        Pristine = Root + "/pristine";
        Copy(DestinationFolder, Pristine);
        Before = TreeOf(DestinationFolder);
    }

    bool DrivesInMemory() const override { return true; }

    // The folder `from` as `to`, with every file's bytes, mode and time.
    static void Copy(const std::string& from, const std::string& to) {
        fs::remove_all(to);
        fs::copy(from, to, fs::copy_options::recursive);
        for (const auto& entry : fs::recursive_directory_iterator(from)) {
            struct stat info {};
            lstat(entry.path().c_str(), &info);
            const std::string copy = to + "/" + fs::relative(entry.path(), from).string();
            const timespec times[2] = {info.st_atim, info.st_mtim};
            utimensat(AT_FDCWD, copy.c_str(), times, AT_SYMLINK_NOFOLLOW);
        }
    }

    // The destination as before the first run, on a machine switched on afresh.
    void Restore() {
        Copy(Pristine, DestinationFolder);
        PowerOn();
    }

    // A run that finds what a stopped run left: Esc at the notice that it was put back, or at
    // the first disk prompt when there was nothing to put back; then the finish's key. The
    // message row at each key is kept.
    SimOutcome RunThatPutsBack() {
        std::vector<uint16_t> keys = UpToTheCopy();
        keys.insert(keys.end(), {KeyEsc, KeyEnter});
        KeepMessages();
        return Run(keys, true);
    }

    void KeepMessages() {
        Messages.clear();
        Sim.OnKeyRead = [this] {
            LastScreenAtKey = Sim.Video;
            Messages.push_back(RowAtLastKey(24));
        };
    }

    bool Said(MessageId id) const {
        return std::find(Messages.begin(), Messages.end(), Text(id)) != Messages.end();
    }

    // The place in the clean run's calls (1-based) of the first call that starts with `call`.
    static int CallNumber(const std::string& call) {
        for (size_t i = 0; i < Sim.CallLog.size(); ++i)
            if (Sim.CallLog[i].rfind(call, 0) == 0)
                return static_cast<int>(i) + 1;
        return 0;
    }

    // Every file of the player's is in its place, or kept in the backup folder, with its bytes.
    void ExpectPlayersFilesKept(const Tree& after) const {
        for (const auto& [name, entry] : Before) {
            if (entry.Folder)
                continue;
            const auto it = after.find(name);
            if (it != after.end() && it->second == entry)
                continue;
            bool kept = false;
            for (const auto& [other, held] : after)
                kept = kept || (other.find("ROLLBACK.BAK/") != std::string::npos &&
                                held.Bytes == entry.Bytes);
            EXPECT_TRUE(kept) << name << " is neither in its place nor in the backup folder";
        }
    }

    std::string Pristine;
    Tree Before;
    std::vector<std::string> Messages;
};

// The folders of the install path, empty, which a run that stopped before its journal was on
// the disk may leave: the only thing nothing records.
Tree WithoutEmptyInstallPath(Tree tree) {
    for (const char* folder : {"QUARN/TQ", "QUARN"}) {
        bool holds = false;
        for (const auto& [name, entry] : tree)
            holds = holds || name.rfind(std::string(folder) + "/", 0) == 0;
        if (!holds)
            tree.erase(folder);
    }
    return tree;
}

// Without the working files whose removal the installer does not look at: the write probe in the
// root and those of the install directory, which a delete that fails leaves.
Tree WithoutWorkingFiles(Tree tree) {
    for (auto it = tree.begin(); it != tree.end();) {
        const std::string& name = it->first;
        const bool working =
            name == "test.fil" || name == "QUARN/TQ/TEMP.EXE" || name == "QUARN/TQ/temp.log" ||
            (name.rfind("QUARN/TQ/ZIP", 0) == 0 && name.find('/', 9) == std::string::npos);
        it = working ? tree.erase(it) : std::next(it);
    }
    return tree;
}

TEST_F(RollbackCuts, AMachineStoppedBeforeAnyCallIsPutBackByTheNextRun) {
    ASSERT_EQ(Run(AcceptEverything()).End, SimEnd::Terminated);
    const Tree installed = Installed(Before);
    const int calls = Sim.FaultableCalls;
    const int onDisk = CallNumber("commit"); // the journal's first record
    const int ended = CallNumber("rename ROLLBACK.JNL");
    ASSERT_GT(onDisk, 0);
    ASSERT_GT(ended, onDisk);
    int notices = 0;
    for (int cut = 1; cut <= calls; ++cut) {
        SCOPED_TRACE("stopped before call " + std::to_string(cut) + " of " + std::to_string(calls));
        Restore();
        Sim.StopAtCall = cut;
        ASSERT_EQ(Run(AcceptEverything(), true).End, SimEnd::Stopped);
        PowerOn();
        RunThatPutsBack();
        notices += Said(MessageEarlierRunUndone) ? 1 : 0;
        const Tree after = TreeOf(DestinationFolder);
        if (cut > ended) {
            EXPECT_TRUE(SameFiles(installed, after)) << TreeDifference(installed, after);
        } else if (cut <= onDisk) {
            Tree left = WithoutEmptyInstallPath(after);
            left.erase("test.fil"); // the write probe in the root, when it stopped in between
            EXPECT_EQ(TreeDifference(Before, left), "");
        } else {
            ASSERT_EQ(TreeDifference(Before, after), "");
        }
    }
    EXPECT_GT(notices, (ended - onDisk) / 2) << "the notice after most cuts of the copy";
}

// The run that puts a stopped run back stops too, before any of its calls: the one after it
// puts back what is left, undoing nothing twice and taking nothing it did not record.
TEST_F(RollbackCuts, ARunThatPutsBackAndStopsIsFinishedByTheNext) {
    // The first run stops as the third member is unpacked.
    ASSERT_EQ(Run(AcceptEverything()).End, SimEnd::Terminated);
    std::vector<int> commands;
    for (size_t i = 0; i < Sim.CallLog.size(); ++i)
        if (Sim.CallLog[i].rfind("exec", 0) == 0)
            commands.push_back(static_cast<int>(i) + 1);
    ASSERT_EQ(commands.size(), 3u);
    const int firstCut = commands[1] + 40;
    Restore();
    Sim.StopAtCall = firstCut;
    ASSERT_EQ(Run(AcceptEverything(), true).End, SimEnd::Stopped);
    const std::string stopped = Root + "/stopped";
    Copy(DestinationFolder, stopped);
    ASSERT_TRUE(HostFileExists(stopped + "/QUARN/TQ/ROLLBACK.BAK/00000001.OLD") ||
                fs::exists(stopped + "/QUARN/TQ/ROLLBACK.BAK"));

    PowerOn();
    RunThatPutsBack();
    const int calls = Sim.FaultableCalls;
    ASSERT_EQ(TreeDifference(Before, TreeOf(DestinationFolder)), "");
    for (int cut = 1; cut <= calls; ++cut) {
        SCOPED_TRACE("the run that puts back stopped before call " + std::to_string(cut));
        Copy(stopped, DestinationFolder);
        PowerOn();
        Sim.StopAtCall = cut;
        RunThatPutsBack();
        ExpectPlayersFilesKept(TreeOf(DestinationFolder));
        PowerOn();
        RunThatPutsBack();
        ASSERT_EQ(TreeDifference(Before, TreeOf(DestinationFolder)), "");
    }
}

// Every call of a whole run failing once: the run ends installed, or as it found the
// destination; where the undo itself met the failure it says so, and the next run finishes it.
TEST_F(RollbackCuts, EveryCallFailingOnceEndsInstalledOrAsItWas) {
    ASSERT_EQ(Run(AcceptEverything()).End, SimEnd::Terminated);
    const Tree installed = Installed(Before);
    const int calls = Sim.FaultableCalls;
    for (int fault = 1; fault <= calls; ++fault) {
        Restore();
        Sim.Fault.CallNumber = fault;
        KeepMessages();
        Run(AcceptEverything(), true);
        SCOPED_TRACE("call " + std::to_string(fault) +
                     " failed: " + (Sim.FaultInjected ? Sim.CallLog[fault - 1] : "none"));
        const Tree after = TreeOf(DestinationFolder);
        if (SameFiles(installed, WithoutWorkingFiles(after)))
            continue;
        // Installed, when the clearing of the backups met the failure: the next run clears them.
        const bool ended = after.count("QUARN/TQ/ROLLBACK.END") != 0;
        if (!ended)
            ExpectPlayersFilesKept(after);
        // An undo that met the failure keeps its journal, and says so; otherwise it is done.
        if (after.count("QUARN/TQ/ROLLBACK.JNL") == 0 && !ended) {
            EXPECT_EQ(TreeDifference(Before, WithoutEmptyInstallPath(after)), "");
        } else if (!ended && GetMessage(MessageNotAllUndone) != nullptr) { // a catalogue was read
            EXPECT_TRUE(Said(MessageNotAllUndone));
        }
        PowerOn();
        RunThatPutsBack();
        const Tree next = TreeOf(DestinationFolder);
        if (ended) {
            EXPECT_TRUE(SameFiles(installed, WithoutWorkingFiles(next)))
                << TreeDifference(installed, next);
        } else {
            EXPECT_EQ(TreeDifference(Before, WithoutEmptyInstallPath(next)), "");
        }
    }
}

class DamagedJournal : public RollbackCuts {
  protected:
    // The state of a run stopped while the third member was unpacked: two members' files in
    // place, the player's README.TXT in the backup folder.
    void StopLate() {
        ASSERT_EQ(Run(AcceptEverything()).End, SimEnd::Terminated);
        int command = 0;
        for (size_t i = 0; i < Sim.CallLog.size() && command == 0; ++i)
            if (Sim.CallLog[i].rfind("exec", 0) == 0 && ++Commands == 3)
                command = static_cast<int>(i) + 1;
        Restore();
        Sim.StopAtCall = command + 20;
        ASSERT_EQ(Run(AcceptEverything(), true).End, SimEnd::Stopped);
        Stopped = Root + "/stopped";
        Copy(DestinationFolder, Stopped);
        Journal = ReadHostFile(Stopped + "/QUARN/TQ/ROLLBACK.JNL");
        ASSERT_EQ(Journal.size() % JournalRecordSize, 0u);
        ASSERT_GT(Journal.size() / JournalRecordSize, 8u);
    }

    // A run over the stopped state with the journal `journal` in place of its own.
    Tree PutBackWith(const std::string& journal) {
        Copy(Stopped, DestinationFolder);
        WriteHostFile(Install() + "/ROLLBACK.JNL", journal);
        PowerOn();
        RunThatPutsBack();
        return TreeOf(DestinationFolder);
    }

    int Commands = 0;
    std::string Stopped, Journal;
};

// The records of the first member: the journal's own first, TEMP.EXE's, temp.log's, its list's,
// then GAME.EXE's and README.TXT's, which replaced the player's.
constexpr size_t GameRecord = 4;

// Cut at every record's end and in the middle of every record: as far as it is whole it is
// undone; a journal that lost records that had their changes made is never taken as whole.
TEST_F(DamagedJournal, CutAnywhereIsUndoneAsFarAsItIsWholeAndTakesNothingUnrecorded) {
    StopLate();
    for (size_t cut = 0; cut <= Journal.size(); cut += JournalRecordSize / 2) {
        SCOPED_TRACE("the journal cut to " + std::to_string(cut) + " bytes of " +
                     std::to_string(Journal.size()));
        const Tree after = PutBackWith(Journal.substr(0, cut));
        ExpectPlayersFilesKept(after);
        // Records whose changes were made are gone: what they made stays, and the backup folder
        // keeps what they moved.
        EXPECT_EQ(after.count("QUARN/TQ/GAME.EXE"),
                  cut < (GameRecord + 1) * JournalRecordSize ? 1u : 0u);
        if (cut == Journal.size()) {
            EXPECT_TRUE(Said(MessageEarlierRunUndone));
            EXPECT_EQ(TreeDifference(Before, after), "");
        } else if (cut < (GameRecord + 2) * JournalRecordSize) {
            EXPECT_TRUE(Said(MessageNotAllUndone)) << "README.TXT stays in the backup folder";
            EXPECT_EQ(after.count("QUARN/TQ/ROLLBACK.JNL"), 1u) << "kept for another try";
        }
    }
}

// A byte changed in any record: the records before it are undone, none after it, and the
// journal stays with the backup folder.
TEST_F(DamagedJournal, ADamagedRecordStopsTheUndoThereAndTakesNothingUnrecorded) {
    StopLate();
    const size_t records = Journal.size() / JournalRecordSize;
    for (size_t record = 0; record + 1 < records; ++record) {
        SCOPED_TRACE("record " + std::to_string(record) + " of " + std::to_string(records));
        std::string damaged = Journal;
        damaged[record * JournalRecordSize + 30] ^= 0x20;
        const Tree after = PutBackWith(damaged);
        ExpectPlayersFilesKept(after);
        EXPECT_TRUE(Said(MessageNotAllUndone));
        EXPECT_EQ(after.count("QUARN/TQ/ROLLBACK.JNL"), 1u);
        EXPECT_EQ(after.count("QUARN/TQ/GAME.EXE"), record <= GameRecord ? 1u : 0u)
            << "the first member's program goes only with a whole record of it";
    }
    // The last record torn, as when the machine stopped while it was written: all is undone.
    std::string torn = Journal;
    torn[torn.size() - 10] ^= 0x20;
    EXPECT_EQ(TreeDifference(Before, PutBackWith(torn)), "");
    EXPECT_TRUE(Said(MessageEarlierRunUndone));
}

} // namespace
