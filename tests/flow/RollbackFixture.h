// Whole runs of a game whose settings ask for rollback, with the unpacking program's own rules
// run inside the simulated machine (tests/support/SimUnpacker.h): members with files in folders
// over a set of many small volumes, a destination described file by file (bytes, time, mode),
// and a machine that can be switched on again over the same drives after it stopped.
#pragma once

#include "base/GameSettings.h"
#include "base/JournalRecord.h"
#include "tests/flow/InstallationFixture.h"
#include "tests/support/SimUnpacker.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <random>

namespace {

namespace fs = std::filesystem;

// What a folder holds, as the tests compare it: every file with its bytes, time and mode, every
// folder by name.
struct TreeEntry {
    bool Folder = false;
    std::string Bytes;
    int64_t Seconds = 0, Nanoseconds = 0;
    unsigned Mode = 0;
    bool operator==(const TreeEntry& other) const {
        return Folder == other.Folder && Bytes == other.Bytes && Seconds == other.Seconds &&
               Nanoseconds == other.Nanoseconds && Mode == other.Mode;
    }
};
using Tree = std::map<std::string, TreeEntry>;

inline Tree TreeOf(const std::string& root) {
    Tree tree;
    if (!fs::exists(root))
        return tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        struct stat info {};
        lstat(entry.path().c_str(), &info);
        TreeEntry& held = tree[name];
        held.Folder = entry.is_directory();
        if (held.Folder)
            continue; // a folder's own time changes with what it holds
        held.Bytes = ReadHostFile(entry.path().string());
        held.Seconds = info.st_mtim.tv_sec;
        held.Nanoseconds = info.st_mtim.tv_nsec;
        held.Mode = info.st_mode & 07777;
    }
    return tree;
}

// What differs, one line for each name, for a failure's message; empty when nothing does.
inline std::string TreeDifference(const Tree& expected, const Tree& actual) {
    std::string out;
    for (const auto& [name, entry] : expected) {
        const auto it = actual.find(name);
        if (it == actual.end())
            out += "  missing " + name + "\n";
        else if (!(it->second == entry))
            out += "  changed " + name + (it->second.Bytes != entry.Bytes ? " (bytes)" : "") +
                   (it->second.Seconds != entry.Seconds ? " (time)" : "") + "\n";
    }
    for (const auto& [name, entry] : actual)
        if (expected.count(name) == 0)
            out += "  added " + name + "\n";
    return out;
}

inline std::string Noise(size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}

inline void SetTime(const std::string& path, int64_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

using MemberFiles = std::vector<std::pair<std::string, std::string>>;

class RollbackRun : public Installation {
  protected:
    void SetUp() override {
        Installation::SetUp();
        WriteHostFile(SourceFolder + "/GAME.CFG", GAME_SETTINGS_SIGNATURE
                      "1\r\nROLLBACK=1\r\nSPACE=1000\r\nSVGASPACE=1000\r\n");
        // Four members over volumes of 3,000 bytes: eight disks, files in folders two deep.
        UseMembers({{{"GAME.EXE", Noise(3000, 1)}, {"README.TXT", "read me\r\n"}},
                    {{"DATA/LEVEL1.MAP", Noise(4000, 2)}, {"DATA/MAPS/LEVEL2.MAP", Noise(3000, 3)}},
                    {{"SOUND/", ""}, {"SOUND/A.SND", Noise(3500, 4)}, {"SOUND/B.SND", "bb"}},
                    {{"MUSIC/THEME.MUS", Noise(3000, 5)}, {"VARLO.EXE", "MZ the game"}}},
                   3000);
        WriteHostFile(DestinationFolder + "/AUTOEXEC.BAT", "the player's own\r\n");
        SetTime(DestinationFolder + "/AUTOEXEC.BAT", 700000000);
    }

    // The members' files, each member unpacked by the unpacking program's rules, over volumes
    // of `volume` bytes.
    void UseMembers(const std::vector<MemberFiles>& members, size_t volume) {
        MemberContents = members;
        std::vector<std::string> data;
        for (size_t i = 0; i < members.size(); ++i)
            data.push_back(MakeUnpackingMember(static_cast<int>(i + 1), members[i]));
        UseMemberData(data, std::vector<size_t>(64, volume));
    }

    void UseMemberData(const std::vector<std::string>& data, const std::vector<size_t>& volumes) {
        for (const std::string& name : FilesIn(SourceFolder))
            if (name.rfind("QUARN.", 0) == 0)
                fs::remove(SourceFolder + "/" + name);
        VolumeLayout layout;
        layout.Members = data;
        layout.Capacities = volumes;
        Volumes = BuildVolumeSet(layout);
        WriteVolumeSet(SourceFolder, "QUARN", Volumes);
        InstallSimUnpacker();
    }

    // The keys up to the answer Y on the form.
    std::vector<uint16_t> UpToTheCopy() const {
        std::vector<uint16_t> keys = {'x'};
        if (EditionCd)
            keys.push_back('1');
        keys.insert(keys.end(), {KeyEnter, KeyEnter, KeyEnter, 'Y'});
        return keys;
    }

    // Esc at the disk prompt `prompt` (1 for disk 2), then the finish's key.
    std::vector<uint16_t> EscAtPrompt(size_t prompt) const {
        std::vector<uint16_t> keys = UpToTheCopy();
        keys.insert(keys.end(), prompt - 1, ' ');
        keys.insert(keys.end(), {KeyEsc, KeyEnter});
        return keys;
    }

    // The machine switched on again after it stopped, or after a run: the same drives, a fresh
    // installer.
    void PowerOn() {
        SimReset();
        ResetInstaller();
        SimMapDrive(SourceLetter, SourceFolder);
        SimMapDrive('C', DestinationFolder);
        FsSelectDisk(2);
        InstallSimUnpacker();
        Sim.OnKeyRead = [this] { LastScreenAtKey = Sim.Video; };
    }

    // The destination of a whole installation of the members, beside what was there.
    Tree Installed(const Tree& before) const {
        Tree tree = before;
        tree["QUARN"].Folder = true;
        tree["QUARN/TQ"].Folder = true;
        for (const MemberFiles& member : MemberContents)
            for (const auto& [name, bytes] : member) {
                std::string path = "QUARN/TQ";
                for (size_t at = 0; (at = name.find('/', at)) != std::string::npos; ++at)
                    tree[path + "/" + name.substr(0, at)].Folder = true;
                if (name.back() != '/')
                    tree[path + "/" + name].Bytes = bytes;
            }
        return tree;
    }

    // Whether the tree is the installation's, by names and bytes (the unpacking gives the
    // files their archive's time).
    static bool SameFiles(const Tree& expected, const Tree& actual) {
        if (expected.size() != actual.size())
            return false;
        for (const auto& [name, entry] : expected) {
            const auto it = actual.find(name);
            if (it == actual.end() || it->second.Folder != entry.Folder ||
                (!entry.Folder && it->second.Bytes.rfind(entry.Bytes, 0) != 0))
                return false;
        }
        return true;
    }

    std::string Install() const { return DestinationFolder + "/QUARN/TQ"; }

    std::vector<MemberFiles> MemberContents;
};

} // namespace
