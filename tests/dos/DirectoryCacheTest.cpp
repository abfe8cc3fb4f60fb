// INSTALL.COM installs six members spanning volumes into a directory it creates, from drive
// folders of several host path lengths. DOSBox 0.74's directory cache frees a directory's entry
// while a search slot still points at it, and a later delete writes into the freed memory:
// the host heap aborts at some lengths of the host path and valgrind sees the invalid writes at
// every length (platform/dos/DirectoryCache.cpp keeps the cache off them). These runs have a
// label of their own, dos-cache, as the ones under valgrind are slow.
#include "tests/dos/DosBox.h"
#include "tests/dos/PackedGame.h"
#include "tests/support/InstallerTest.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

// A folder whose host path is exactly `length` characters long, under `base`.
std::string FolderOfLength(const std::string& base, char letter, size_t length) {
    std::string folder = base + "/" + letter;
    if (folder.size() < length)
        folder += std::string(length - folder.size(), 'x');
    fs::create_directories(folder);
    return folder;
}

struct CacheCase {
    size_t PathLength; // of the host folders of A: and C:
    bool Valgrind;
    bool EarlierCopy;   // the directory holds the files of an earlier copy, so the members' own
                        // program deletes and replaces them
    bool UnguardedStub; // that program does not guard against the directory cache itself
};

void PrintTo(const CacheCase& tested, std::ostream* out) {
    *out << tested.PathLength << " characters" << (tested.Valgrind ? ", valgrind" : "")
         << (tested.EarlierCopy ? ", over an earlier copy" : "")
         << (tested.UnguardedStub ? ", by an unguarded program" : "");
}

class DosDirectoryCacheTest : public ::testing::TestWithParam<CacheCase> {
  protected:
    void SetUp() override {
        std::string missing = PackedInstallUnavailable();
        if (missing.empty() && DosProgramPath("UNGUARD.EXE").empty())
            missing = "UNGUARD.EXE was not built";
        if (missing.empty() && GetParam().Valgrind && !OnPath("valgrind"))
            missing = "valgrind is not installed";
        if (!missing.empty())
            GTEST_SKIP() << missing;
        // The shortest folder that mkdtemp makes: "/tmp/" and six characters.
        char pattern[] = "/tmp/XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        Base = made;
    }

    void TearDown() override {
        std::error_code ignored;
        if (!Base.empty())
            fs::remove_all(Base, ignored);
    }

    std::string Base;
};

// Six members, the fourth with a folder two levels deep, over volumes of 40000 bytes.
const std::map<std::string, std::string>& Members() {
    static const std::map<std::string, std::string> members = {
        {"m1/VARLO.EXE", RandomBytes(30000, 11)},
        {"m1/README.TXT", "Varlo, a game to be installed.\r\n"},
        {"m2/LEVELS.DAT", RandomBytes(45000, 12)},
        {"m3/MUSIC.DAT", RandomBytes(38000, 13)},
        {"m3/MUSIC.IDX", RandomBytes(900, 14)},
        {"m4/DATA/MAPS/LEVEL1.MAP", RandomBytes(20000, 15)},
        {"m4/DATA/MAPS/LEVEL2.MAP", RandomBytes(21000, 16)},
        {"m4/DATA/TILES.DAT", RandomBytes(12000, 17)},
        {"m5/SOUNDS.DAT", RandomBytes(33000, 18)},
        {"m6/STORY.TXT", std::string(15000, 's')},
        {"m6/SETUP.CFG", "sound=1\r\n"},
    };
    return members;
}

TEST_P(DosDirectoryCacheTest, InstallsSixMembersSpanningVolumes) {
    const CacheCase& param = GetParam();
    const std::string game = Base + "/game";
    for (const auto& [name, bytes] : Members())
        WriteHostFile(game + "/" + name, bytes);
    const std::string a = FolderOfLength(Base, 'a', param.PathLength);
    const std::string c = FolderOfLength(Base, 'c', param.PathLength);
    ASSERT_EQ(a.size(), param.PathLength);
    if (param.EarlierCopy) {
        for (const auto& [name, bytes] : Members())
            WriteHostFile(c + "/QUARN/TQ/" + name.substr(3), "old");
        for (int m = 1; m <= 6; ++m)
            WriteHostFile(c + "/QUARN/TQ/ZIP" + std::to_string(m) + ".VER", "old");
    }
    std::string command =
        std::string(INSTALLER_PACKER) + " -n QUARN -s 40000 -o '" + a + "' --stub '" +
        DosProgramPath(param.UnguardedStub ? "UNGUARD.EXE" : "UNPACKER.EXE") + "'";
    for (int m = 1; m <= 6; ++m)
        command += " '" + game + "/m" + std::to_string(m) + "'";
    ASSERT_EQ(std::system((command + " >/dev/null").c_str()), 0) << command;
    int volumes = 0;
    while (fs::exists(a + "/QUARN.00" + std::to_string(volumes + 1)))
        ++volumes;
    ASSERT_GE(volumes, 4);
    PutFloppyInstaller(a);

    DosBoxRun run;
    run.Drives = {{'A', a, "floppy", ""}, {'C', c, "", ""}};
    run.Commands = {"a:", "install"};
    run.Valgrind = param.Valgrind;
    run.TimeoutSeconds = param.Valgrind ? 240 : 60;
    // Welcome, the three fields, the question, a key at each disk prompt (every volume is in
    // A: already), the finish.
    run.Script = {ScriptKey(KeySpace), ScriptKey(KeyEnter), ScriptKey(KeyEnter),
                  ScriptKey(KeyEnter), ScriptKey('y')};
    for (int n = 2; n <= volumes; ++n)
        run.Script.push_back(ScriptKey(KeySpace));
    run.Script.push_back(ScriptScreen);
    run.Script.push_back(ScriptKey(KeySpace));
    const DosBoxResult result = RunInDosBox(run);
    ASSERT_TRUE(result.Finished) << result.Problem;
    EXPECT_EQ(result.MemoryErrors, "") << "valgrind saw DOSBox use freed memory";

    EXPECT_EQ(result.ExitCode, 0);
    ExpectScriptRan(result);
    std::map<std::string, std::string> expected;
    for (const auto& [name, bytes] : Members())
        expected[name.substr(3)] = name == "m1/VARLO.EXE" ? bytes + InstallerTrailer() : bytes;
    ExpectFiles(FilesUnder(c + "/QUARN/TQ"), expected);
}

// Without the guard DOSBox aborted at 16 to 20 characters here (at 7 to 15 and 22 to 31 with
// other members); valgrind sees the freed memory written at 40 too. Over an earlier copy the
// member's program deletes, and a guard in the installer's searches alone let it write freed
// memory.
INSTANTIATE_TEST_SUITE_P(
    PathLengths, DosDirectoryCacheTest,
    ::testing::Values(CacheCase{13, false, false, false}, CacheCase{16, false, false, false},
                      CacheCase{20, false, false, false}, CacheCase{24, false, false, false},
                      CacheCase{30, false, false, false}, CacheCase{40, true, false, false},
                      CacheCase{16, true, true, true}),
    [](const ::testing::TestParamInfo<CacheCase>& tested) {
        return "Path" + std::to_string(tested.param.PathLength) + "Characters" +
               (tested.param.Valgrind ? "Valgrind" : "") +
               (tested.param.EarlierCopy ? "OverAnEarlierCopy" : "") +
               (tested.param.UnguardedStub ? "ByAnUnguardedProgram" : "");
    });

} // namespace
