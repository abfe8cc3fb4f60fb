// Whole runs of the installer on the simulated machine: the source drive with the installer,
// its catalogue and a volume set of two members, the destination C:, a stand-in for the
// unpacking programs, and readers for what the run left on the screen and the drives.
#pragma once

#include "base/Catalogue.h"
#include "base/InstallState.h"
#include "flow/Sequence.h"
#include "platform/common/DosFileSystem.h"
#include "screen/Attributes.h"
#include "screen/Keyboard.h"
#include "tests/engine/VolumeSetWriter.h"
#include "tests/support/InstallerTest.h"

#include <filesystem>
#include <map>
#include <set>

namespace {

constexpr char SourceLetter = EditionCd ? 'D' : 'A';
constexpr MessageId CatalogueEntries = 100; // past the highest number the installer shows
const std::string Block = "a block nobody reads, 30 bytes";
const std::string Signature("\x76\x98\x34\x12", 4);

class Installation : public InstallerTest {
  protected:
    void SetUp() override {
        InstallerTest::SetUp();
        if (English.empty()) {
            UseEnglishCatalogue();
            for (MessageId id = 0; id < CatalogueEntries; ++id)
                English[id] = GetMessage(id) != nullptr ? GetMessage(id) : "";
            SimReset();
            ResetInstaller();
        }
        SourceFolder = MakeDrive(SourceLetter);
        DestinationFolder = MakeDrive('C');
        FsSelectDisk(2); // the prompt the user typed the command at
        std::filesystem::copy_file(std::string(TEST_DIST_DIR) + "/INSTENG.DIP",
                                   SourceFolder + "/INSTENG.DIP");
        ProgramName = EditionCd ? "CDINSTAL.EXE" : "INSTALL.EXE";
        WriteHostFile(SourceFolder + "/" + ProgramName,
                      "MZ" + std::string(200, 'p') + Signature + Block);
        Arg0 = std::string(1, SourceLetter) + ":\\" + ProgramName;
        Members = {MakePackedMember(1, 70000,
                                    {{"README.TXT", "read me\r\n"},
                                     {"DATA/LEVEL1.DAT", std::string(3000, 'L')}}),
                   MakePackedMember(2, 9000, {{"VARLO.EXE", "MZ the game"}})};
        WriteSet("QUARN");
        InstallUnpacker(Members);
        const auto unpack = Sim.OnCommand;
        Sim.OnCommand = [unpack, this](const SimCommand& command) {
            if (command.Line.rfind("cdletter", 0) == 0)
                WriteHostFile(command.HostFolder + "/CDLETTER.TXT", command.Line);
            else
                unpack(command);
        };
        Sim.OnKeyRead = [this] { LastScreenAtKey = Sim.Video; };
    }

    void WriteSet(const std::string& baseName) {
        VolumeLayout layout;
        for (const PackedMember& member : Members)
            layout.Members.push_back(member.Data);
        layout.Capacities = {32000, 32000};
        Volumes = BuildVolumeSet(layout);
        WriteVolumeSet(SourceFolder, baseName, Volumes);
    }

    // Runs the program as the platform does: its entry point, then the exit with its value.
    SimOutcome Run(const std::vector<uint16_t>& keys, bool stopAtKeyWait = false,
                   const char* argument = nullptr) {
        for (uint16_t key : keys)
            SimKey(key);
        Argv[0] = Arg0.data();
        Argv[1] = const_cast<char*>(argument);
        Argv[2] = nullptr;
        const int argc = argument != nullptr ? 2 : 1;
        char** argv = Argv;
        return SimRun(
            [argc, argv] { DosTerminate(static_cast<uint8_t>(InstallerMain(argc, argv))); },
            stopAtKeyWait);
    }

    // The keys of a person who accepts every default: any key on the welcome screen, the
    // standard install type, Enter through the fields and Y, a key at each disk prompt and one
    // at the end.
    std::vector<uint16_t> AcceptEverything() const {
        std::vector<uint16_t> keys = {'x'};
        if (EditionCd)
            keys.push_back('1');
        keys.insert(keys.end(), {KeyEnter, KeyEnter, KeyEnter, 'Y'});
        for (size_t i = 1; i < Volumes.size(); ++i)
            keys.push_back(' ');
        keys.push_back(KeyEnter);
        return keys;
    }

    std::string Installed(const std::string& name) const {
        return DestinationFolder + "/QUARN/TQ/" + name;
    }

    std::string RowAtLastKey(int row) const {
        std::string text;
        for (int column = 0; column < 80; ++column)
            text += static_cast<char>(LastScreenAtKey.Cells[(row - 1) * 80 + column].Character);
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        return text.substr(
            text.find_first_not_of(' ') == std::string::npos ? 0 : text.find_first_not_of(' '));
    }

    std::set<std::string> FilesIn(const std::string& folder) const {
        std::set<std::string> names;
        if (std::filesystem::exists(folder))
            for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
                if (entry.is_regular_file())
                    names.insert(std::filesystem::relative(entry.path(), folder).string());
        return names;
    }

    // The English catalogue with some texts replaced, as the installer's catalogue on the
    // source.
    void UseCatalogueWith(const std::map<MessageId, std::string>& replaced) {
        std::string table, body;
        for (MessageId id = 0; id < CatalogueEntries; ++id) {
            const auto it = replaced.find(id);
            const std::string text = it != replaced.end() ? it->second : English[id];
            const size_t offset = 2 * CatalogueEntries + body.size();
            table += static_cast<char>(offset & 0xFF);
            table += static_cast<char>(offset >> 8);
            body += text + '\0';
        }
        WriteHostFile(SourceFolder + "/INSTENG.DIP", table + body);
    }

    // A fresh machine for one more run in the same test.
    void Restart() {
        TearDown();
        SetUp();
    }

  public:
    inline static std::map<MessageId, std::string> English;

  protected:
    std::string SourceFolder, DestinationFolder, ProgramName, Arg0;
    std::vector<PackedMember> Members;
    std::vector<std::string> Volumes;
    char* Argv[3] = {};
    VideoModel LastScreenAtKey{};
};

inline std::string Text(MessageId id) {
    return Installation::English[id];
}

} // namespace
