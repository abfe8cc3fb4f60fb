// The DOS unpacking program under DOSBox: members made here (the program with a ZIP archive
// appended, offsets counted from the start of the file, the list's name as the comment) are
// unpacked as the installer runs them, "temp -d -o > temp.log" in the install directory.
#include "tests/dos/DosBox.h"
#include "tests/support/InstallerTest.h"

#include <zlib.h>

#include <filesystem>
#include <random>

namespace {

struct ZipItem {
    std::string Name;
    std::string Data;
    bool Deflate = true;
    uint32_t UnixMode = 0100644;
};

void Put16(std::string& out, uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

std::string RawDeflate(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

constexpr uint16_t EntryTime = 0x6000; // 12:00:00
constexpr uint16_t EntryDate = 0x5A21; // 2025-01-01

// The member; `dataAt` receives where each entry's data starts in it.
std::string MakeMember(const std::string& stub, const std::vector<ZipItem>& items,
                       const std::string& comment, std::vector<size_t>* dataAt = nullptr) {
    std::string out = stub, central;
    for (const ZipItem& item : items) {
        const bool folder = item.Name.back() == '/';
        const bool deflate = item.Deflate && !folder;
        const std::string packed = deflate ? RawDeflate(item.Data) : item.Data;
        const uint32_t crc =
            static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(item.Data.data()),
                                        static_cast<uInt>(item.Data.size())));
        const size_t offset = out.size();
        std::string common;
        Put16(common, 0); // flags
        Put16(common, deflate ? 8 : 0);
        Put16(common, EntryTime);
        Put16(common, EntryDate);
        Put32(common, crc);
        Put32(common, static_cast<uint32_t>(packed.size()));
        Put32(common, static_cast<uint32_t>(item.Data.size()));
        Put16(common, static_cast<uint32_t>(item.Name.size()));
        Put16(common, 0); // extra
        Put32(out, 0x04034B50);
        Put16(out, 20);
        out += common + item.Name;
        if (dataAt != nullptr)
            dataAt->push_back(out.size());
        out += packed;
        Put32(central, 0x02014B50);
        Put16(central, 0x0314); // made on Unix
        Put16(central, 20);
        central += common;
        Put16(central, 0); // comment
        Put16(central, 0); // disk
        Put16(central, 0); // internal attributes
        Put32(central, (folder ? 0040755u : item.UnixMode) << 16);
        Put32(central, static_cast<uint32_t>(offset));
        central += item.Name;
    }
    const size_t centralAt = out.size();
    out += central;
    Put32(out, 0x06054B50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<uint32_t>(items.size()));
    Put16(out, static_cast<uint32_t>(items.size()));
    Put32(out, static_cast<uint32_t>(central.size()));
    Put32(out, static_cast<uint32_t>(centralAt));
    Put16(out, static_cast<uint32_t>(comment.size()));
    return out + comment;
}

// Text with long repeats (back references across the window's halves) and a random block
// that zlib can only store.
std::vector<ZipItem> SampleItems() {
    std::mt19937 random(6);
    std::string text, noise;
    for (int line = 0; line < 3000; ++line)
        text += "line " + std::to_string(line % 97) + " of the quarn sample, level " +
                std::to_string(random() % 5) + "\r\n";
    for (int i = 0; i < 40000; ++i)
        noise += static_cast<char>(random() & 0xFF);
    return {{"DATA/", ""},
            {"DATA/LEVEL1.DAT", noise},
            {"README.TXT", "Quarn sample game\r\n", false},
            {"BIG.TXT", text},
            {"EMPTY.DAT", ""}};
}

// Equal bytes, or where they first differ (the files are too big to print).
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected)
        return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                         << " were expected, differing from offset " << at;
}

struct UnpackRun {
    int ExitCode = -1;
    std::string Log;
    std::string Folder; // the install directory on the host
};

class DosUnpackerTest : public InstallerTest {
  protected:
    void SetUp() override {
        InstallerTest::SetUp();
        const std::string missing = DosBoxUnavailable();
        if (!missing.empty())
            GTEST_SKIP() << missing;
        if (DosProgramPath("UNPACKER.EXE").empty())
            GTEST_SKIP() << "UNPACKER.EXE was not built";
        Stub = ReadHostFile(DosProgramPath("UNPACKER.EXE"));
    }

    UnpackRun Run(const std::string& member, const std::string& arguments = "-d -o",
                  const std::vector<std::pair<std::string, std::string>>& present = {}) {
        UnpackRun run;
        const std::string c = MakeDrive('C');
        run.Folder = c + "/GAME";
        std::filesystem::create_directories(run.Folder);
        WriteHostFile(run.Folder + "/TEMP.EXE", member);
        for (const auto& [name, bytes] : present)
            WriteHostFile(run.Folder + "/" + name, bytes);
        DosBoxRun box;
        box.Drives = {{'C', c, "", ""}};
        box.Commands = {"c:", "cd \\game", "temp " + arguments + " > temp.log"};
        const DosBoxResult result = RunInDosBox(box);
        EXPECT_TRUE(result.Finished) << result.Problem;
        run.ExitCode = result.ExitCode;
        run.Log = ReadHostFile(run.Folder + "/TEMP.LOG");
        return run;
    }

    std::vector<std::string> FilesIn(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            names.push_back(std::filesystem::relative(entry.path(), folder).string() +
                            (entry.is_directory() ? "/" : ""));
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string Stub;
};

TEST_F(DosUnpackerTest, UnpacksStoredAndDeflatedFilesAndWritesTheList) {
    const std::vector<ZipItem> items = SampleItems();
    const UnpackRun run = Run(MakeMember(Stub, items, "ZIP3.VER"));
    EXPECT_EQ(run.ExitCode, 0) << run.Log;
    for (const ZipItem& item : items) {
        if (item.Name.back() == '/')
            continue;
        EXPECT_TRUE(SameBytes(ReadHostFile(run.Folder + "/" + item.Name), item.Data)) << item.Name;
    }
    EXPECT_EQ(ReadHostFile(run.Folder + "/ZIP3.VER"),
              "DATA/\r\nDATA/LEVEL1.DAT\r\nREADME.TXT\r\nBIG.TXT\r\nEMPTY.DAT\r\n");
    EXPECT_EQ(run.Log, "creating DATA/\r\n"
                       "unpacking DATA/LEVEL1.DAT (40000 bytes)\r\n"
                       "unpacking README.TXT (19 bytes)\r\n"
                       "unpacking BIG.TXT (" +
                           std::to_string(items[3].Data.size()) +
                           " bytes)\r\n"
                           "unpacking EMPTY.DAT (0 bytes)\r\n"
                           "ZIP3.VER: 4 files, 1 folder\r\n");
    // Nothing else is left: no temporary file, the program and its log aside.
    EXPECT_EQ(FilesIn(run.Folder),
              (std::vector<std::string>{"BIG.TXT", "DATA/", "DATA/LEVEL1.DAT", "EMPTY.DAT",
                                        "README.TXT", "TEMP.EXE", "TEMP.LOG", "ZIP3.VER"}));
}

TEST_F(DosUnpackerTest, WithoutDirectoriesEveryFileLandsFlat) {
    const UnpackRun run = Run(MakeMember(Stub, SampleItems(), "ZIP1.VER"), "-o");
    EXPECT_EQ(run.ExitCode, 0) << run.Log;
    EXPECT_EQ(ReadHostFile(run.Folder + "/ZIP1.VER"),
              "LEVEL1.DAT\r\nREADME.TXT\r\nBIG.TXT\r\nEMPTY.DAT\r\n");
    EXPECT_FALSE(std::filesystem::exists(run.Folder + "/DATA"));
}

TEST_F(DosUnpackerTest, ADamagedEntryLeavesNoFileUnderItsNameAndNoList) {
    std::vector<size_t> dataAt;
    std::string member = MakeMember(Stub, SampleItems(), "ZIP1.VER", &dataAt);
    member[dataAt[3] + 200] = static_cast<char>(member[dataAt[3] + 200] ^ 0x55); // BIG.TXT
    const UnpackRun run = Run(member);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.Log.find("temp: \"BIG.TXT\" is damaged"), std::string::npos) << run.Log;
    EXPECT_FALSE(std::filesystem::exists(run.Folder + "/BIG.TXT"));
    EXPECT_FALSE(std::filesystem::exists(run.Folder + "/ZIP1.VER"));
    EXPECT_EQ(FilesIn(run.Folder),
              (std::vector<std::string>{"DATA/", "DATA/LEVEL1.DAT", "README.TXT", "TEMP.EXE",
                                        "TEMP.LOG"}));
}

struct Refusal {
    const char* Case;
    std::vector<ZipItem> Items;
    std::string Comment;
    std::vector<std::pair<std::string, std::string>> Present;
    std::string Arguments;
    int ExitCode;
    const char* Message;
};

TEST_F(DosUnpackerTest, RefusesHostileOrUnusableArchivesBeforeWritingAnything) {
    const std::vector<Refusal> refusals = {
        {"parent",
         {{"OK.TXT", "x"}, {"../EVIL.TXT", "x"}},
         "ZIP1.VER",
         {},
         "-d -o",
         3,
         "temp: refused entry \"../EVIL.TXT\": it would land outside the directory"},
        {"drive",
         {{"OK.TXT", "x"}, {"C:EVIL.TXT", "x"}},
         "ZIP1.VER",
         {},
         "-d -o",
         3,
         "temp: refused entry \"C:EVIL.TXT\": it names a drive or a device"},
        {"absolute",
         {{"OK.TXT", "x"}, {"\\EVIL.TXT", "x"}},
         "ZIP1.VER",
         {},
         "-d -o",
         3,
         "temp: refused entry \"\\EVIL.TXT\": it has an absolute path"},
        {"control character",
         {{"OK.TXT", "x"}, {"BAD\x01.TXT", "x"}},
         "ZIP1.VER",
         {},
         "-d -o",
         3,
         "temp: refused entry \"BAD\x01.TXT\": it has a control character in its name"},
        {"link",
         {{"OK.TXT", "x"}, {"LINK.TXT", "OK.TXT", false, 0120777}},
         "ZIP1.VER",
         {},
         "-d -o",
         3,
         "temp: refused entry \"LINK.TXT\": it is a symbolic link"},
        {"own name",
         {{"OK.TXT", "x"}, {"TEMP.EXE", "x"}},
         "ZIP1.VER",
         {},
         "-d -o",
         3,
         "temp: refused entry \"TEMP.EXE\": it would replace this program"},
        {"list name",
         {{"OK.TXT", "x"}, {"ZIP1.VER", "x"}},
         "ZIP1.VER",
         {},
         "-d -o",
         3,
         "temp: refused entry \"ZIP1.VER\": it would replace ZIP1.VER"},
        {"no list",
         {{"OK.TXT", "x"}},
         "NOTES",
         {},
         "-d -o",
         1,
         "temp: the archive does not name its verification list"},
        {"existing",
         {{"OK.TXT", "x"}, {"OLD.TXT", "new"}},
         "ZIP1.VER",
         {{"OLD.TXT", "old"}},
         "-d",
         3,
         "temp: OLD.TXT exists already; -o replaces existing files"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.Case);
        TearDown();
        SetUp();
        const UnpackRun run = Run(MakeMember(Stub, refusal.Items, refusal.Comment),
                                  refusal.Arguments, refusal.Present);
        EXPECT_EQ(run.ExitCode, refusal.ExitCode);
        EXPECT_EQ(run.Log.rfind(refusal.Message, 0), 0u) << run.Log;
        EXPECT_FALSE(std::filesystem::exists(run.Folder + "/OK.TXT"));
        EXPECT_FALSE(std::filesystem::exists(run.Folder + "/ZIP1.VER"));
        for (const auto& [name, bytes] : refusal.Present)
            EXPECT_EQ(ReadHostFile(run.Folder + "/" + name), bytes);
    }
}

TEST_F(DosUnpackerTest, AProgramWithoutAnArchiveSaysSo) {
    const UnpackRun run = Run(Stub);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Log.rfind("temp: no archive found at the end of C:\\GAME\\TEMP.EXE", 0), 0u)
        << run.Log;
}

} // namespace
