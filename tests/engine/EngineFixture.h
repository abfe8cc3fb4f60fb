// The engine's tests: a source drive A: with a volume set, a destination C: whose install
// directory C:\QUARN\TQ exists, and the English catalogue.
#pragma once

#include "base/Catalogue.h"
#include "base/InstallState.h"
#include "engine/InstalledFiles.h"
#include "flow/Sequence.h"
#include "platform/common/DosFileSystem.h"
#include "screen/Write.h"
#include "tests/engine/VolumeSetWriter.h"
#include "tests/support/InstallerTest.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

class EngineTest : public InstallerTest {
  protected:
    void SetUp() override {
        InstallerTest::SetUp();
        UseEnglishCatalogue();
        DosSetCriticalErrorHandler(OnCriticalError); // as the sequence has it before any stage
        Source = MakeDrive('A');
        Destination = MakeDrive('C');
        InstallDir = Destination + "/QUARN/TQ";
        std::filesystem::create_directories(InstallDir);
    }

    // The state PrepareDestination leaves: C: current in its install directory, whose files
    // have been noted.
    void EnterInstallDirectory() {
        DosSelectDisk(2);
        ASSERT_EQ(DosChangeDirectory("C:\\QUARN\\TQ"), DosOk);
        RecordPriorFiles();
    }

    // A run left at a key wait keeps its files open and its blocks taken; this puts the
    // machine back as EnterInstallDirectory leaves it.
    void ForgetAbandonedRun() {
        FsReset();
        DosSetCriticalErrorHandler(OnCriticalError);
        SimMapDrive('A', Source);
        SimMapDrive('C', Destination);
        for (auto it = Sim.Blocks.begin(); it != Sim.Blocks.end();)
            if (it->first == Catalogue.Block) {
                ++it;
            } else {
                std::free(reinterpret_cast<void*>(it->first));
                Sim.FreeParagraphs += it->second / 16;
                it = Sim.Blocks.erase(it);
            }
        PriorFiles = PriorFilesState{}; // its block went with the others
        EnterInstallDirectory();
    }

    std::vector<std::string> WriteSet(const VolumeLayout& layout) {
        std::vector<std::string> volumes = BuildVolumeSet(layout);
        WriteVolumeSet(Source, "QUARN", volumes);
        return volumes;
    }

    void PaintBackground() {
        SetAttribute(AttrNormal);
        FillBackground();
    }

    // The catalogue with some texts replaced, so that a test can read formatted values.
    void UseEnglishCatalogueWith(const std::map<int, std::string>& replaced) {
        const std::string original = ReadHostFile(std::string(TEST_DIST_DIR) + "/INSTENG.DIP");
        auto entry = [&](size_t k) {
            return static_cast<size_t>(static_cast<uint8_t>(original[2 * k]) |
                                       static_cast<uint8_t>(original[2 * k + 1]) << 8);
        };
        size_t entries = 0, lowest = original.size();
        while (2 * entries < lowest) {
            lowest = std::min(lowest, entry(entries));
            ++entries;
        }
        std::vector<std::string> texts;
        for (size_t k = 0; k < entries; ++k) {
            auto it = replaced.find(static_cast<int>(k));
            texts.push_back(it != replaced.end() ? it->second
                                                 : std::string(original.c_str() + entry(k)));
        }
        std::string table, body;
        for (const std::string& text : texts) {
            const size_t offset = 2 * entries + body.size();
            table += static_cast<char>(offset & 0xFF);
            table += static_cast<char>(offset >> 8);
            body += text + '\0';
        }
        const std::string path = Root + "/catalogue.dip";
        WriteHostFile(path, table + body);
        if (Catalogue.Block != 0)
            DosFreeMemory(Catalogue.Block);
        UseCatalogue(path);
    }

    static std::string Trimmed(const std::string& row) {
        const size_t first = row.find_first_not_of(' ');
        const size_t last = row.find_last_not_of(' ');
        return first == std::string::npos ? "" : row.substr(first, last - first + 1);
    }

    static int DotsOnStatusRow() {
        int dots = 0;
        for (int column = 1; column <= 80; ++column)
            dots += SimCharAt(column, 25) == '.' ? 1 : 0;
        return dots;
    }

    // The code the error box shows, read the way each edition shows it (message 53 replaced by
    // "Error %d"); -1 when rows 21 to 23 hold no error box.
    static int ShownErrorCode() {
        if (SimAttrAt(1, 21) != AttrError)
            return -1;
        int code = -1;
        if (EditionCd)
            std::sscanf(Trimmed(SimRowText(21)).c_str(), "Error %d", &code);
        else
            std::sscanf(Trimmed(SimRowText(24)).c_str(), "Error Code %d in install", &code);
        return code;
    }

    // No file left open and no memory block left but the catalogue's and that of the record
    // EnterInstallDirectory took.
    static void ExpectNothingHeld() {
        EXPECT_EQ(FsOpenHandleCount(), 0);
        EXPECT_EQ(Sim.Blocks.size() - Sim.Blocks.count(PriorFiles.Names), 1u);
    }

    std::string InstallFile(const std::string& name) const { return InstallDir + "/" + name; }

    std::string Source, Destination, InstallDir;
};
