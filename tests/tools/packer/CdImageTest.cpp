// The CD as an ISO 9660 image: the names DOS reads and those a Linux mount shows, the bytes of
// every file, the label, the room the image takes on the CD, --list and --check of an image,
// and what the packer refuses to put on one.
#include "tools/packer/CdImage.h"
#include "base/GameSettings.h"
#include "tests/tools/packer/LaidOutGame.h"
#include "tools/packer/Text.h"
#include "tools/packer/VolumeSet.h"

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <map>
#include <regex>

namespace fs = std::filesystem;

namespace {

const std::regex LevelOneName("[A-Z0-9_]{1,8}(\\.[A-Z0-9_]{1,3})?");

class CdImage : public LaidOutGame {
  protected:
    std::vector<CdImageEntry> Entries(const std::string& image, std::string* label) {
        std::vector<CdImageEntry> entries;
        std::string error;
        EXPECT_TRUE(ReadCdImageEntries(At(image), label, &entries, &error)) << error;
        return entries;
    }
    // The Rock Ridge mode of the image's file `name`, or 0.
    int ModeOnImage(const std::string& image, const std::string& name) {
        archive* reader = archive_read_new();
        archive_read_support_format_iso9660(reader);
        int mode = 0;
        archive_entry* entry = nullptr;
        if (archive_read_open_filename(reader, At(image).c_str(), 65536) == ARCHIVE_OK)
            while (archive_read_next_header(reader, &entry) == ARCHIVE_OK)
                if (archive_entry_pathname(entry) == name)
                    mode = static_cast<int>(archive_entry_perm(entry));
        archive_read_free(reader);
        return mode;
    }
    // The image read under one kind of its names holds the CD folder, file for file, each where
    // the reading says it lies.
    void ExpectImageHoldsFolder(const std::string& image, const std::string& folder, bool dos) {
        std::vector<CdImageFile> files;
        std::string error;
        ASSERT_TRUE(ReadCdImageFiles(At(image), dos, &files, &error)) << error;
        std::map<std::string, std::string> expected; // by the name the image gives, the folder's
        for (const std::string& name : ListTree(At(folder)))
            expected[dos ? UpperAscii(name) : name] = name;
        std::map<std::string, std::string> found;
        for (const CdImageFile& file : files)
            found[file.Path + (file.Folder ? "/" : "")] = file.Path;
        ASSERT_EQ(found.size(), expected.size());
        const std::string bytes = ReadHostFile(At(image));
        for (const CdImageFile& file : files) {
            const auto original = expected.find(file.Path + (file.Folder ? "/" : ""));
            ASSERT_NE(original, expected.end()) << file.Path;
            if (file.Folder)
                continue;
            EXPECT_TRUE(file.InPlace) << file.Path;
            EXPECT_TRUE(bytes.substr(file.Offset, file.Size) ==
                        ReadHostFile(At(folder) + "/" + original->second))
                << file.Path;
        }
    }
};

// The CD folder as an image another tool might write, with libarchive's `options`.
void WriteOwnImage(const std::string& folder, const std::string& image,
                   const std::string& options) {
    archive* writer = archive_write_new();
    ASSERT_EQ(archive_write_set_format_iso9660(writer), ARCHIVE_OK);
    ASSERT_EQ(archive_write_set_options(writer, options.c_str()), ARCHIVE_OK)
        << archive_error_string(writer);
    ASSERT_EQ(archive_write_open_filename(writer, image.c_str()), ARCHIVE_OK);
    for (const std::string& name : ListTree(folder)) {
        const std::string content = ReadHostFile(folder + "/" + name);
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0755);
        archive_entry_set_size(entry, static_cast<la_int64_t>(content.size()));
        ASSERT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << archive_error_string(writer);
        archive_entry_free(entry);
        ASSERT_EQ(archive_write_data(writer, content.data(), content.size()),
                  static_cast<la_ssize_t>(content.size()));
    }
    ASSERT_EQ(archive_write_close(writer), ARCHIVE_OK) << archive_error_string(writer);
    archive_write_free(writer);
}

// What --list or --check says of `image`, past its own first line, as what it says of `folder`,
// each name of the folder (a line's start, "in cd;") that of the image.
void ExpectReadAsItsFolder(const ToolRun& image, const ToolRun& folder, const std::string& name,
                           const std::string& imageName) {
    EXPECT_EQ(image.ExitCode, folder.ExitCode) << image.Output;
    std::string expected = folder.Output;
    for (size_t at = expected.find(name); at != std::string::npos; at = expected.find(name, at)) {
        const size_t end = at + name.size();
        const bool named = (at == 0 || expected[at - 1] == '\n' || expected[at - 1] == ' ') &&
                           end < expected.size() && (expected[end] == ':' || expected[end] == ';');
        if (!named) {
            at = end;
            continue;
        }
        expected.replace(at, name.size(), imageName);
        at += imageName.size();
    }
    EXPECT_EQ(image.Output.substr(image.Output.find('\n') + 1), expected);
}

TEST_F(CdImage, TheHostCdCarriesLevelOneNamesForDosAndItsOwnNamesForLinux) {
    const ToolRun run = Pack({"--cd", "cd", "--iso", "out/game.iso", "--label", "quarn_cd",
                              "--marker", "svga.txt", "game/program", "game/data"});
    ASSERT_EQ(run.ExitCode, 0) << run.Errors;
    EXPECT_NE(run.Output.find("image out/game.iso: ISO 9660 CD, label QUARN_CD"), std::string::npos)
        << run.Output;
    std::string label;
    const std::vector<CdImageEntry> entries = Entries("out/game.iso", &label);
    EXPECT_EQ(label, "QUARN_CD");
    std::vector<std::string> names;
    for (const CdImageEntry& entry : entries) {
        EXPECT_TRUE(std::regex_match(entry.DosName, LevelOneName)) << entry.DosName;
        EXPECT_EQ(entry.DosName, entry.Name == "cdinstall" ? "CDINSTAL" : UpperAscii(entry.Name));
        names.push_back(entry.Name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, ListTree(At("cd")));
    ExpectImageHoldsFolder("out/game.iso", "cd", false);
    EXPECT_EQ(ModeOnImage("out/game.iso", "cdinstall") & 0111, 0111)
        << "a Linux mount runs cdinstall from the image";
}

TEST_F(CdImage, TheDosCdCarriesOnlyTheNamesDosReads) {
    if (!DosProgramsBuilt())
        GTEST_SKIP() << "the DOS programs are not built";
    const ToolRun run = Pack({"--cd", "cd", "--iso", "game.iso", "game/program"}, true);
    ASSERT_EQ(run.ExitCode, 0) << run.Errors;
    std::string label;
    for (const CdImageEntry& entry : Entries("game.iso", &label)) {
        EXPECT_EQ(entry.Name, entry.DosName) << "no Rock Ridge names";
        EXPECT_TRUE(std::regex_match(entry.DosName, LevelOneName)) << entry.DosName;
    }
    EXPECT_EQ(label, "QUARN") << "the set's name";
    ExpectImageHoldsFolder("game.iso", "cd", true);
}

// The image's own sectors come out of the CD's room before the set is cut: a first volume that
// fills a CD leaves them.
TEST_F(CdImage, TheImageTakesItsRoomOfTheCd) {
    const uint64_t Room = FloppyRoom(); // some room beside the installer
    WriteHostFile(At("big/NOISE.BIN"), Noise(Room, 3));
    for (const char* cd : {"plain", "imaged"}) {
        std::vector<std::string> arguments = {"--cd", cd, "-s", std::to_string(Room), "big"};
        if (std::string(cd) == "imaged")
            arguments.insert(arguments.end() - 1, {"--iso", "imaged.iso"});
        ASSERT_EQ(Pack(arguments).ExitCode, 0) << cd;
        ASSERT_TRUE(HostFileExists(At(std::string(cd) + "/QUARN.002"))) << "the set fills the CD";
    }
    EXPECT_EQ(fs::file_size(At("plain/QUARN.001")) - fs::file_size(At("imaged/QUARN.001")),
              CdImageReserveBytes);
}

TEST_F(CdImage, ListAndCheckReadAnImageAsTheyReadItsFolder) {
    ASSERT_EQ(Pack({"--cd", "cd", "--iso", "game.iso", "game/program", "game/data"}).ExitCode, 0);
    const ToolRun folder = Packer({"--list", "cd"});
    const ToolRun image = Packer({"--list", "game.iso"});
    ASSERT_EQ(image.ExitCode, 0) << image.Output;
    EXPECT_EQ(image.Output.rfind("image game.iso: ISO 9660, label QUARN, ", 0), 0u) << image.Output;
    // Past the image's own line, the same listing under the image's name.
    ExpectReadAsItsFolder(image, folder, "cd", "game.iso");

    const ToolRun check = Packer({"--check", "game.iso"});
    EXPECT_EQ(check.ExitCode, 0) << check.Output;
    EXPECT_NE(check.Output.find("all good: game.iso: 1 set"), std::string::npos) << check.Output;
}

TEST_F(CdImage, CheckFindsADamagedImage) {
    ASSERT_EQ(Pack({"--cd", "cd", "--iso", "game.iso", "game/program", "game/data"}).ExitCode, 0);
    std::string bytes = ReadHostFile(At("game.iso"));
    // A byte of the volume's member data, which the image holds as it stands.
    const std::string volume = ReadHostFile(At("cd/QUARN.001"));
    const size_t at = bytes.find(volume.substr(0, 4096));
    ASSERT_NE(at, std::string::npos);
    bytes[at + volume.size() - 100] ^= 0x55;
    WriteHostFile(At("damaged.iso"), bytes);
    const ToolRun damaged = Packer({"--check", "damaged.iso"});
    EXPECT_EQ(damaged.ExitCode, 1) << damaged.Output;
    EXPECT_NE(damaged.Output.find("fault: member 2"), std::string::npos) << damaged.Output;

    WriteHostFile(At("cut.iso"), bytes.substr(0, bytes.size() / 2));
    const ToolRun cut = Packer({"--check", "cut.iso"});
    EXPECT_EQ(cut.ExitCode, 1) << cut.Output;
    EXPECT_NE(cut.Output.find("fault: "), std::string::npos) << cut.Output;
}

// An image whose files are stored compressed (zisofs), which a Linux mount shows unpacked: a file
// that does not lie in the image as it is read is copied out to be read, and reads as the folder's.
// (libarchive's zisofs does not read back a file of more than some 300 KB, nor the members'
// deflated data, so the CD goes without its set here, and with an installer of 100 KB of text.)
TEST_F(CdImage, ListAndCheckReadACompressedFileAsTheFolderHoldsIt) {
    ASSERT_EQ(Pack({"--cd", "cd", "game/program"}).ExitCode, 0);
    fs::remove(At("cd/QUARN.001"));
    std::string program = std::string("\x7F"
                                      "ELF",
                                      4) +
                          GAME_SETTINGS_SIGNATURE;
    while (program.size() < 100000)
        program += "The tide comes in at " + std::to_string(program.size() % 97) + ".\n";
    WriteHostFile(At("cd/cdinstall"), program);
    WriteOwnImage(At("cd"), At("own.iso"),
                  "iso-level=1,!joliet,!pad,rockridge,zisofs,volume-id=QUARN");
    std::vector<CdImageFile> files;
    std::string error;
    ASSERT_TRUE(ReadCdImageFiles(At("own.iso"), false, &files, &error)) << error;
    const auto installer = std::find_if(files.begin(), files.end(),
                                        [](const CdImageFile& f) { return f.Path == "cdinstall"; });
    ASSERT_NE(installer, files.end());
    EXPECT_FALSE(installer->InPlace) << "the installer is stored compressed";
    EXPECT_EQ(installer->Size, fs::file_size(At("cd/cdinstall")));
    for (const char* command : {"--list", "--check"}) {
        SCOPED_TRACE(command);
        ExpectReadAsItsFolder(Packer({command, "own.iso"}), Packer({command, "cd"}), "cd",
                              "own.iso");
    }
}

// Two names of one file's data on an image, as a tool that keeps hard links writes them: DOS
// reads the same bytes under both, and so does --check.
TEST_F(CdImage, CheckReadsTwoNamesOfOneFilesDataAlike) {
    if (!DosProgramsBuilt())
        GTEST_SKIP() << "the DOS programs are not built";
    ASSERT_EQ(Pack({"--cd", "cd", "--iso", "game.iso", "game/program"}, true).ExitCode, 0);
    std::string bytes = ReadHostFile(At("game.iso"));
    // A directory record's name lies 33 bytes into it, its extent and length at 2 to 17.
    const auto record = [&bytes](const std::string& name) {
        const size_t at = bytes.find(name + ";1");
        EXPECT_NE(at, std::string::npos) << name;
        return at - 33;
    };
    const size_t english = record("INSTENG.DIP"), french = record("INSTFRE.DIP");
    bytes.replace(french + 2, 16, bytes.substr(english + 2, 16));
    WriteHostFile(At("shared.iso"), bytes);
    const ToolRun run = Packer({"--check", "shared.iso"});
    EXPECT_NE(run.Output.find("catalogue INSTFRE.DIP: good: "), std::string::npos) << run.Output;
    EXPECT_NE(run.Output.find("all good: shared.iso"), std::string::npos) << run.Output;
}

// A hand-made image may hold anything in its label and names: --list and --check show a control
// character (C0, DEL, C1) as \xNN, never as itself, which a terminal would take as a command.
TEST_F(CdImage, ListAndCheckShowNoControlCharacterOfAnImage) {
    ASSERT_EQ(Pack({"--cd", "cd", "--iso", "game.iso", "game/program", "game/data"}).ExitCode, 0);
    std::string bytes = ReadHostFile(At("game.iso"));
    // The label of the primary volume descriptor: a title for the terminal, then a C1 CSI.
    const std::string label = "\x1b]0;PWN\x07\xc2\x9b"
                              "2J";
    bytes.replace(32768 + 40, label.size(), label);
    // cdinstall's Rock Ridge name, as long: a name that leads outside, with a screen clear.
    const std::string name("NM\x0e\x01\x00"
                           "cdinstall",
                           14);
    const size_t at = bytes.find(name);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at + 5, 9, "../\x1b[2Jxy");
    WriteHostFile(At("hostile.iso"), bytes);
    for (const char* command : {"--list", "--check"}) {
        const ToolRun run = Packer({command, "hostile.iso"});
        EXPECT_EQ(run.ExitCode, 1) << run.Output;
        EXPECT_NE(run.Output.find("label \\x1B]0;PWN\\x07\\xC2\\x9B2J,"), std::string::npos)
            << run.Output;
        EXPECT_NE(run.Output.find("\"../\\x1B[2Jxy\", a name that leads outside"),
                  std::string::npos)
            << run.Output;
        for (const char c : run.Output)
            EXPECT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F))
                << command << " writes the byte "
                << static_cast<int>(static_cast<unsigned char>(c));
        EXPECT_EQ(run.Output.find("\xc2\x9b"), std::string::npos) << command << " writes a C1 CSI";
    }
}

struct Refusal {
    const char* Name;
    std::vector<std::string> Arguments;
    const char* Placed; // a file put into the CD folder before the run, or ""
    int ExitCode;
    const char* Says;
};

void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.Name;
}

class CdImageRefusal : public CdImage, public ::testing::WithParamInterface<Refusal> {};

TEST_P(CdImageRefusal, IsNamedAndWritesNoImage) {
    const Refusal& refusal = GetParam();
    if (*refusal.Placed != '\0')
        WriteHostFile(At(std::string("cd/") + refusal.Placed), "put there by hand\r\n");
    std::vector<std::string> arguments = refusal.Arguments;
    arguments.push_back("game/program");
    const ToolRun run = Pack(arguments);
    EXPECT_EQ(run.ExitCode, refusal.ExitCode) << run.Output << run.Errors;
    EXPECT_NE(run.Errors.find(refusal.Says), std::string::npos) << run.Errors;
    for (const char* image : {"game.iso", "game.iso.tmp", "cd/game.iso", "cd/game.iso.tmp"})
        EXPECT_FALSE(HostFileExists(At(image))) << image;
}

INSTANTIATE_TEST_SUITE_P(
    Requests, CdImageRefusal,
    ::testing::Values(
        Refusal{"WithoutTheCd", {"--floppies", "f", "--iso", "game.iso"}, "", 2, "name its folder"},
        Refusal{"ALabelTooLong",
                {"--cd", "cd", "--iso", "game.iso", "--label", "QUARN_THE_GAME"},
                "",
                1,
                "is not a volume label"},
        Refusal{"ALabelOfDashes",
                {"--cd", "cd", "--iso", "game.iso", "--label", "QUARN-1"},
                "",
                1,
                "is not a volume label"},
        Refusal{"InTheCdFolder",
                {"--cd", "cd", "--iso", "cd/game.iso"},
                "",
                1,
                "lies in the CD folder"},
        Refusal{"ANameWithoutALevelOneName",
                {"--cd", "cd", "--iso", "game.iso"},
                "READ-ME.TXT",
                1,
                "READ-ME.TXT, which has no name on an ISO 9660 image that DOS reads"},
        Refusal{"TwoNamesDosReadsAlike",
                {"--cd", "cd", "--iso", "game.iso"},
                "CDINSTAL",
                1,
                "which DOS would both read as CDINSTAL"}),
    [](const auto& p) { return std::string(p.param.Name); });

} // namespace
