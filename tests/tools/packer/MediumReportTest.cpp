// packer --check on a small game laid out on floppies: whole, it passes; with one thing broken
// it names the fault and where it lies, in its last line, and exits 1.
#include "base/GameSettings.h"
#include "tests/tools/ToolTest.h"
#include "tools/mkcatalogue/CatalogueSource.h"
#include "tools/packer/MemberWriter.h"
#include "tools/packer/SetReader.h"
#include "tools/packer/VolumeSet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace {

// The folder and output values double as placeholders that Pack finds by their text and replaces,
// so each must keep its spelling and its quotes. The raw string leaves both backslashes of the
// directory in place, and TOML reads them as one.
const std::string Manifest = R"([game]
name = "Starfall"
directory = "STARFALL\\GAME"
set = "STAR"
program = "STARFALL.EXE"

[[member]]
folder = "program"
[[member]]
folder = "data"

[media]
floppies = "out/floppy"
stub = "stub"
programs = "programs"
)";

// Trailing newlines are skipped first, so "a\nb\n" gives end 2, start 1 and the one character "b".
// With no newline before the last line, start is npos and the unsigned subtraction wraps to end +
// 1, which is the line's full length.
std::string LastLine(const std::string& output) {
    const size_t end = output.find_last_not_of('\n');
    if (end == std::string::npos)
        return "";
    const size_t start = output.rfind('\n', end);
    return output.substr(start == std::string::npos ? 0 : start + 1, end - start);
}

class MediumCheck : public ::testing::Test {
  public:
    void SetUp() override {
        // A Linux program's first bytes, as the host installer runs its members.
        WriteHostFile(At("stub"), std::string("\x7F"
                                              "ELF",
                                              4) +
                                      std::string(3000, 's'));
        // An installer that knows the settings file's signature line, as today's do.
        WriteHostFile(At("programs/install"), std::string("\x7F"
                                                          "ELF",
                                                          4) +
                                                  std::string(1500, 'i') + GAME_SETTINGS_SIGNATURE);
        WriteHostFile(At("programs/INSTENG.DIP"), "compiled");
        WriteHostFile(At("programs/catalogue/eng.txt"),
                      ReadHostFile(TEST_DIST_DIR "/catalogue/eng.txt"));
        Game("game", 1);
        ASSERT_EQ(Pack("game", "out"), 0);
    }

    // The two noise files take seed and seed + 1. A second game made with seed 7 therefore uses 7
    // and 8 where the first used 1 and 2, while its file names and sizes stay the same.
    void Game(const std::string& folder, uint32_t seed) {
        WriteHostFile(At(folder + "/program/STARFALL.EXE"), Noise(9000, seed));
        WriteHostFile(At(folder + "/data/LEVEL.MAP"), Noise(30000, seed + 1));
        WriteHostFile(At(folder + "/data/MAPS/README.TXT"), "maps\r\n");
    }

    // The game of `folder` onto floppies of 12,000 bytes under `out`.
    int Pack(const std::string& folder, const std::string& out) {
        std::string manifest = Manifest;
        // The quotes belong to the search: they pass over the key program and the value
        // "programs", so the first match is the member's folder. The counts 9 and 6 include both
        // quotes.
        manifest.replace(manifest.find("\"program\""), 9, "\"" + folder + "/program\"");
        manifest.replace(manifest.find("\"data\""), 6, "\"" + folder + "/data\"");
        // Only the three characters of "out" are exchanged, so "more" gives "more/floppy" and a
        // second medium can stand beside the first.
        manifest.replace(manifest.find("out/floppy"), 3, out);
        WriteHostFile(At(folder + ".toml"), manifest);
        const ToolRun run =
            RunTool({PACKER_PATH, folder + ".toml", "-s", "12000", "-f", "12000"}, Work.Path);
        // The expectation prints what the packer said, and the returned code lets the caller stop
        // with its own ASSERT.
        EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
        return run.ExitCode;
    }

    ToolRun Check(const std::string& folder = "out/floppy") {
        return RunTool({PACKER_PATH, "--check", At(folder)}, Work.Path);
    }

    // The index counts from 0 and the disk folders from 1: index 0 lies in disk1, index 1 in
    // disk2.
    std::string Volume(size_t v) const {
        return At("out/floppy/disk" + std::to_string(v + 1) + "/" + VolumeFileName("STAR", v));
    }
    // Counting ends at the first gap. Once a volume in the middle is removed, the result is the
    // number before it, so take the count before doing such damage.
    size_t Volumes() const {
        size_t count = 0;
        while (HostFileExists(Volume(count)))
            ++count;
        return count;
    }
    // The file keeps its length, so nothing else in the volume moves. A failed ASSERT leaves only
    // this function; a caller that must stop as well has to ask HasFatalFailure.
    void ChangeByte(const std::string& path, uint64_t offset, char to) {
        std::string bytes = ReadHostFile(path);
        ASSERT_LT(offset, bytes.size());
        bytes[offset] = to;
        WriteHostFile(path, bytes);
    }
    std::string At(const std::string& name) const { return Work.Path + "/" + name; }
    TempFolder Work;
};

TEST_F(MediumCheck, PassesTheMediumAsPacked) {
    ASSERT_GE(Volumes(), 4u) << "the members span volumes";
    const ToolRun run = Check();
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_EQ(LastLine(run.Output), "all good: " + At("out/floppy") + ": 1 set, " +
                                        std::to_string(Volumes()) +
                                        " volumes, 2 members, 1 catalogue, GAME.CFG");
}

// Where a byte of LEVEL.MAP's deflated data lies: in member 2, past its entry's local header.
void FindLevelData(const std::vector<std::string>& volumes, size_t* volume, uint64_t* offset) {
    // Each call of ReadNextMember goes on from where the last one stopped, so after two calls the
    // member variable holds the second member.
    SetReader reader = ReaderOver(volumes);
    SetMember member;
    std::string fault;
    for (int m = 0; m < 2; ++m)
        ASSERT_EQ(ReadNextMember(&reader, &member, &fault), ReadResult::Member) << fault;
    // The search for the name starts at the first local header signature, which skips the
    // unpacking program in front of the archive. If no signature is found, the search for the name
    // starts at npos and fails too, so the one ASSERT covers both.
    const size_t entry = member.Data.find("PK\x03\x04", 0);
    const size_t name = member.Data.find("LEVEL.MAP", entry);
    ASSERT_NE(name, std::string::npos);
    uint64_t at = name + 9 + 10000; // well inside its 30,000 bytes
    // The offset shrinks by the size of every piece passed until it falls inside one. With pieces
    // of 5,000 and 12,000 bytes, byte 6,000 lies 1,000 bytes into the second, and that piece's own
    // offset in its volume is added.
    for (const MemberPiece& piece : member.Pieces) {
        if (at < piece.Size) {
            *volume = piece.Volume;
            *offset = piece.Offset + at;
            return;
        }
        at -= piece.Size;
    }
    FAIL() << "LEVEL.MAP's data lies past the member";
}

// One way to spoil a packed medium, together with the fragments the check must then say. Name also
// becomes part of the test's name, so it may hold only letters, digits and underscores.
struct Damage {
    const char* Name;
    // It takes the base fixture, which is already defined here, and works on the medium SetUp has
    // packed by then.
    std::function<void(MediumCheck&)> Do;
    std::vector<std::string> Said; // in the last line, with the place
};

// GoogleTest finds this overload by the argument's type; without it a failing case would be shown
// as the raw bytes of the struct.
void PrintTo(const Damage& d, std::ostream* out) {
    *out << d.Name;
}

class MediumFault : public MediumCheck, public ::testing::WithParamInterface<Damage> {};

const std::vector<Damage>& Damages() {
    static const std::vector<Damage> damages = {
        {"ByteOfAFile",
         [](MediumCheck& c) {
             std::vector<std::string> volumes;
             for (size_t v = 0; v < c.Volumes(); ++v)
                 volumes.push_back(ReadHostFile(c.Volume(v)));
             size_t volume = 0;
             uint64_t offset = 0;
             FindLevelData(volumes, &volume, &offset);
             c.ChangeByte(c.Volume(volume), offset, static_cast<char>(volumes[volume][offset] ^ 1));
         },
         {"member 2", "LEVEL.MAP", "CRC"}},
        {"HeaderVolumeCount",
         [](MediumCheck& c) { c.ChangeByte(c.Volume(0), 4, 9); },
         {"disk1/STAR.001 offset 1", "counts 9 volumes"}},
        {"HeaderMemberCount",
         [](MediumCheck& c) { c.ChangeByte(c.Volume(0), 5, 3); },
         {"after 2 members", "disk1/STAR.001 offset 1", "and 3 members"}},
        {"VolumeNumber",
         [](MediumCheck& c) { c.ChangeByte(c.Volume(1), 0, 3); },
         {"disk2/STAR.002 offset 0", "number byte is 3, not 2"}},
        {"MissingVolume",
         [](MediumCheck& c) { fs::remove(c.Volume(2)); },
         {"disk3/STAR.003 is missing", "goes on past the end of disk2/STAR.002"}},
        {"VolumeOfAnotherSet",
         [](MediumCheck& c) {
             c.Game("other", 7);
             ASSERT_EQ(c.Pack("other", "more"), 0);
             fs::copy_file(c.At("more/floppy/disk2/STAR.002"), c.Volume(1),
                           fs::copy_options::overwrite_existing);
         },
         {"member 1", "disk2/STAR.002", "another set"}},
        {"TruncatedLastVolume",
         [](MediumCheck& c) {
             const std::string last = c.Volume(c.Volumes() - 1);
             fs::resize_file(last, fs::file_size(last) - 100);
         },
         {"volumes the header at disk1/STAR.001 offset 1 counts", "member 2",
          "100 bytes still to come"}},
        {"EntryOutsideTheDirectory",
         [](MediumCheck& c) {
             // The name stands in the entry's local header and in the central directory.
             int replaced = 0;
             for (size_t v = 0; v < c.Volumes(); ++v) {
                 std::string bytes = ReadHostFile(c.Volume(v));
                 for (size_t at; (at = bytes.find("MAPS/README.TXT")) != std::string::npos;
                      ++replaced)
                     bytes.replace(at, 4, "../S");
                 WriteHostFile(c.Volume(v), bytes);
             }
             ASSERT_EQ(replaced, 2);
         },
         {"member 2", "../S/README.TXT", "would land outside the directory"}},
        {"DamagedSettings",
         [](MediumCheck& c) {
             const std::string path = c.At("out/floppy/disk1/GAME.CFG");
             std::string text = ReadHostFile(path);
             text.replace(text.find("SPACE="), 6, "SPACE=x");
             WriteHostFile(path, text);
         },
         {"disk1/GAME.CFG line 10", "the installer refuses to start"}},
        {"SpaceTheInstallerNeverFinds",
         [](MediumCheck& c) {
             const std::string path = c.At("out/floppy/disk1/GAME.CFG");
             std::string text = ReadHostFile(path);
             const size_t at = text.find("\nSPACE=") + 7;
             text.replace(at, text.find('\r', at) - at, "2147450881");
             WriteHostFile(path, text);
         },
         {"disk1/GAME.CFG: the set STAR", "needs 2147450881 bytes (SPACE of GAME.CFG)",
          "reports at most 2147450880 bytes"}},
        // As the packer refuses a manifest's: the installed game would never get its stamp.
        {"ProgramInNoMember",
         [](MediumCheck& c) {
             const std::string path = c.At("out/floppy/disk1/GAME.CFG");
             std::string text = ReadHostFile(path);
             text.replace(text.find("PROGRAM=STARFALL.EXE"), 20, "PROGRAM=STARFALX.EXE");
             WriteHostFile(path, text);
         },
         {"disk1/GAME.CFG names the program STARFALX.EXE", "no member of STAR"}},
        {"MembersForAnotherSystem",
         [](MediumCheck& c) {
             fs::rename(c.At("out/floppy/disk1/install"), c.At("out/floppy/disk1/INSTALL.COM"));
         },
         {"member 1 at disk1/STAR.001 offset 11", "a Linux program",
          "disk1/INSTALL.COM, runs DOS programs"}},
        {"CatalogueWithoutAMessage",
         [](MediumCheck& c) {
             const std::string path = c.At("out/floppy/disk1/INSTENG.DIP");
             c.ChangeByte(path, 2 * 52, '\xFF');
             c.ChangeByte(path, 2 * 52 + 1, '\xFF');
         },
         {"disk1/INSTENG.DIP offset 104", "message 52 (MessageInsertDisk)", "no text"}},
        // A catalogue another tool made, with a welcome line that would overwrite the box's
        // left frame.
        {"CatalogueTextWiderThanItsBox",
         [](MediumCheck& c) {
             std::string source = ReadHostFile(TEST_DIST_DIR "/catalogue/eng.txt");
             const size_t line = source.find("\n44 ") + 1;
             source.replace(line, source.find('\n', line) - line, "44 " + std::string(73, 'w'));
             const CatalogueBuild build = CompileCatalogue(source, "eng.txt", RoomsIgnored);
             ASSERT_TRUE(build.Errors.empty());
             WriteHostFile(c.At("out/floppy/disk1/INSTENG.DIP"),
                           std::string(build.File.begin(), build.File.end()));
         },
         {"disk1/INSTENG.DIP offset", "message 44 (MessageWelcomeWhat) has 73 characters",
          "which has room for 72"}},
    };
    return damages;
}

TEST_P(MediumFault, IsNamedWithItsPlace) {
    const Damage& damage = GetParam();
    damage.Do(*this);
    // An ASSERT that fails inside the lambda returns from the lambda alone. Without this test the
    // check would run on a medium that was not damaged as planned.
    if (HasFatalFailure())
        return;
    const ToolRun run = Check();
    EXPECT_EQ(run.ExitCode, 1) << run.Output;
    const std::string last = LastLine(run.Output);
    // Only the first fault is spelled out in the last line, so each damage has to bring its own
    // fault out first, even where it causes others later on.
    EXPECT_NE(last.find(" in " + At("out/floppy") + "; the first: "), std::string::npos)
        << run.Output;
    for (const std::string& said : damage.Said)
        EXPECT_NE(last.find(said), std::string::npos) << "\"" << said << "\" in\n" << run.Output;
}

INSTANTIATE_TEST_SUITE_P(Damages, MediumFault, ::testing::ValuesIn(Damages()),
                         [](const ::testing::TestParamInfo<Damage>& d) { return d.param.Name; });

// The members as the packed volumes hold them, for finding where a byte of one lies.
std::vector<SetMember> MembersOf(const MediumCheck& c) {
    std::vector<std::string> volumes;
    for (size_t v = 0; v < c.Volumes(); ++v)
        volumes.push_back(ReadHostFile(c.Volume(v)));
    SetReader reader = ReaderOver(volumes);
    // The reader hands out members in the order of the set, so index 0 is member 1 and index 1 is
    // member 2.
    std::vector<SetMember> members(2);
    std::string fault;
    // EXPECT is used because an ASSERT returns without a value and so cannot stand in a function
    // that returns one.
    for (SetMember& member : members)
        EXPECT_EQ(ReadNextMember(&reader, &member, &fault), ReadResult::Member) << fault;
    return members;
}

// Where byte `at` of a member lies: the index of its volume and the offset there.
void Locate(const SetMember& member, uint64_t at, size_t* volume, uint64_t* offset) {
    // The same walk over the pieces as in FindLevelData, for any byte of a member. The results go
    // out through pointers because FAIL needs a function that returns void.
    for (const MemberPiece& piece : member.Pieces) {
        if (at < piece.Size) {
            *volume = piece.Volume;
            *offset = piece.Offset + at;
            return;
        }
        at -= piece.Size;
    }
    FAIL() << "byte " << at << " lies past the member";
}

// Writes a place the way the check's messages do: volume index 1 and offset 37 become
// "disk2/STAR.002 offset 37". The zeros set beforehand keep the values defined if Locate fails and
// returns early.
std::string PlaceIn(const SetMember& member, uint64_t at) {
    size_t volume = 0;
    uint64_t offset = 0;
    Locate(member, at, &volume, &offset);
    return "disk" + std::to_string(volume + 1) + "/" + VolumeFileName("STAR", volume) + " offset " +
           std::to_string(offset);
}

// A fault of one entry is named where the entry's local header stands, which the unpacking
// programs' reader finds through the central directory.
TEST_F(MediumCheck, NamesAnEntryWhereItsLocalHeaderStands) {
    // The place is worked out on the undamaged set. It still holds afterwards because the
    // replacement name is as long as the old one.
    const SetMember member = MembersOf(*this)[1];
    const size_t name = member.Data.find("MAPS/README.TXT");
    ASSERT_NE(name, std::string::npos);
    // Without this the unsigned subtraction below could wrap to a huge offset.
    ASSERT_GE(name, 30u);
    // The fixed part of a ZIP local header is 30 bytes long and the name follows it directly. The
    // first match is the local header's copy, since the central directory comes after the entries.
    const std::string place = PlaceIn(member, name - 30); // the header's 30 bytes before it
    for (size_t v = 0; v < Volumes(); ++v) {
        std::string bytes = ReadHostFile(Volume(v));
        for (size_t at; (at = bytes.find("MAPS/README.TXT")) != std::string::npos;)
            bytes.replace(at, 4, "../S");
        WriteHostFile(Volume(v), bytes);
    }
    const ToolRun run = Check();
    EXPECT_EQ(run.ExitCode, 1) << run.Output;
    EXPECT_NE(LastLine(run.Output).find("../S/README.TXT (its entry at " + place + ")"),
              std::string::npos)
        << place << " in\n"
        << run.Output;
}

// The checksum block covers the unpacking program a member starts with, which no CRC of the
// archive does: a byte changed there is a fault, named where it lies, found against the
// program of another member that was packed with the same one.
TEST_F(MediumCheck, NamesTheByteOfADamagedUnpackingProgram) {
    for (const uint64_t at : {uint64_t{0}, uint64_t{100}}) {
        SCOPED_TRACE(at);
        const SetMember member = MembersOf(*this)[0];
        const std::string place = PlaceIn(member, at); // the program's 3,004 bytes
        size_t volume = 0;
        uint64_t offset = 0;
        Locate(member, at, &volume, &offset);
        const std::string before = ReadHostFile(Volume(volume));
        ChangeByte(Volume(volume), offset, static_cast<char>(before[offset] ^ 0x20));
        const ToolRun run = Check();
        WriteHostFile(Volume(volume), before);
        EXPECT_EQ(run.ExitCode, 1) << run.Output;
        EXPECT_NE(LastLine(run.Output).find("member 1"), std::string::npos) << run.Output;
        EXPECT_NE(run.Output.find("fault: member 1 (at disk1/STAR.001 offset 11 to "),
                  std::string::npos)
            << run.Output;
        EXPECT_NE(run.Output.find("the checksum of its unpacking program, which the installer "
                                  "runs, does not match: its byte at " +
                                  place + " differs from the program it was packed with"),
                  std::string::npos)
            << run.Output;
    }
}

// The archive's headers that no CRC of a file covers and that libzip does not hold against
// each other either: the permission bits of a file in the central directory.
TEST_F(MediumCheck, NamesADamagedHeaderOfTheArchive) {
    const SetMember member = MembersOf(*this)[1];
    const size_t header = member.Data.find("PK\x01\x02");
    ASSERT_NE(header, std::string::npos);
    size_t volume = 0;
    uint64_t offset = 0;
    Locate(member, header + 40, &volume, &offset); // the low byte of the Unix mode
    ChangeByte(Volume(volume), offset, static_cast<char>(member.Data[header + 40] ^ 2));
    const ToolRun run = Check();
    EXPECT_EQ(run.ExitCode, 1) << run.Output;
    EXPECT_NE(LastLine(run.Output).find("member 2"), std::string::npos) << run.Output;
    EXPECT_NE(LastLine(run.Output)
                  .find("the checksum of its archive's central directory does "
                        "not match"),
              std::string::npos)
        << run.Output;
}

// Another program's GAME.CFG beside the installer is not read: the check says so, and what the
// installer then looks for instead.
TEST_F(MediumCheck, SaysThatAnotherProgramsSettingsFileIsNotRead) {
    WriteHostFile(At("out/floppy/disk1/GAME.CFG"), "[Game]\r\nSound=on\r\n");
    const ToolRun run = Check();
    EXPECT_EQ(run.ExitCode, 1) << run.Output;
    EXPECT_NE(run.Output.find("note: disk1/GAME.CFG is not the installer's: the file does not "
                              "begin with the line " GAME_SETTINGS_SIGNATURE "1"),
              std::string::npos)
        << run.Output;
    EXPECT_NE(run.Output.find("settings: disk1/GAME.CFG is another program's, the installer's "
                              "own: set Quarn"),
              std::string::npos)
        << run.Output;
    EXPECT_NE(LastLine(run.Output).find("disk1/Quarn.001 is missing"), std::string::npos)
        << run.Output;
}

// The installer of an earlier packer reads GAME.CFG without its signature line, as that packer
// wrote it: such a medium is checked as that installer reads it.
TEST_F(MediumCheck, ReadsSettingsWithoutTheSignatureAsAnEarlierInstallerDoes) {
    WriteHostFile(At("out/floppy/disk1/install"), std::string("\x7F"
                                                              "ELF",
                                                              4) +
                                                      std::string(1500, 'o'));
    std::string settings = ReadHostFile(At("out/floppy/disk1/GAME.CFG"));
    settings.erase(0, settings.find('\n') + 1);
    WriteHostFile(At("out/floppy/disk1/GAME.CFG"), settings);
    ToolRun run = Check();
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_NE(run.Output.find("note: disk1/install is of an earlier packer"), std::string::npos)
        << run.Output;
    EXPECT_NE(run.Output.find("settings disk1/GAME.CFG: set STAR"), std::string::npos)
        << run.Output;
    settings.replace(settings.find("SPACE="), 6, "SPACE=x");
    WriteHostFile(At("out/floppy/disk1/GAME.CFG"), settings);
    run = Check();
    EXPECT_NE(LastLine(run.Output).find("disk1/GAME.CFG line 9"), std::string::npos)
        << "the line as that installer counts it:\n"
        << run.Output;
}

// The installer reads a set whose header is not the packer's as it stands, so the check asks
// nothing of its counts.
TEST_F(MediumCheck, AsksNoCountsOfAHeaderOfAnotherForm) {
    std::string first = ReadHostFile(Volume(0));
    // Bytes 1 to 6 are replaced and byte 0, the volume number, is kept, so the volume still counts
    // as the first. The next line puts 99 where the packer's header has its volume count: a check
    // that trusted it would report volumes that do not exist.
    first.replace(1, 6, "OTHER!");
    first[4] = 99;
    WriteHostFile(Volume(0), first);
    const ToolRun run = Check();
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_NE(run.Output.find("note: disk1/STAR.001 offset 1: the header is not the packer's"),
              std::string::npos)
        << run.Output;
}

// A volume beyond the end of the set is never read; it is said, and it is no fault.
TEST_F(MediumCheck, NotesAVolumeAfterTheEnd) {
    // The count is taken before the extra file is written, as Volumes would include it afterwards.
    const size_t volumes = Volumes();
    const std::string extra =
        At("out/floppy/disk" + std::to_string(volumes + 1) + "/" + VolumeFileName("STAR", volumes));
    // The extra volume starts with the number that fits its place, 5 after four volumes, so a
    // wrong number cannot be what the check remarks on.
    WriteHostFile(extra, std::string(1, static_cast<char>(volumes + 1)) + "old");
    const ToolRun run = Check();
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_NE(run.Output.find("follows the end of the set"), std::string::npos) << run.Output;
}

// One disk of several is not the set: the check says what is missing and how to read the disks.
TEST_F(MediumCheck, ReadsTheDisksTogetherFromTheirParent) {
    // The folder holds STAR.002 alone, so the set has no start and the check must fail.
    const ToolRun run = Check("out/floppy/disk2");
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.Output.find("STAR.001 is missing"), std::string::npos) << run.Output;
    EXPECT_NE(run.Output.find("give their parent folder"), std::string::npos) << run.Output;
}

// Three command lines that are wrong in themselves: no folder, two folders, and a packing option
// beside the check. They exit with 2 and explain themselves on the error stream, whereas a folder
// that was examined and found wanting exits with 1 and reports on standard output.
TEST(PackerInspection, TakesOneFolderAndNothingElse) {
    TempFolder work;
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--check"}, {"--list", "a", "b"}, {"-o", "x", "--check", "a"}}) {
        std::vector<std::string> command = {PACKER_PATH};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const ToolRun run = RunTool(command, work.Path);
        EXPECT_EQ(run.ExitCode, 2) << arguments.back();
        EXPECT_NE(run.Errors.find(" DIR"), std::string::npos) << run.Errors;
    }
    const ToolRun empty = RunTool({PACKER_PATH, "--check", work.Path}, work.Path);
    EXPECT_EQ(empty.ExitCode, 1);
    EXPECT_NE(LastLine(empty.Output).find("holds no installer and no volume files"),
              std::string::npos)
        << empty.Output;
}

// A set whose second member puts a folder where the first put a file installs on no system: the
// check says so, though each archive is sound.
TEST(PackerInspection, NamesAMemberThatPutsAFolderWhereAnEarlierOnePutAFile) {
    TempFolder work;
    const std::string stub = std::string("\x7F"
                                         "ELF") +
                             std::string(500, 's');
    std::vector<std::string> members(2);
    std::string error;
    ASSERT_TRUE(WriteMemberArchive(stub, {{"README.TXT", "r"}, {"maps", "a file"}}, "ZIP1.VER",
                                   &members[0], &error));
    ASSERT_TRUE(
        WriteMemberArchive(stub, {{"MAPS/A.MAP", "in a folder"}}, "ZIP2.VER", &members[1], &error));
    const std::vector<std::string> volumes = CutVolumeSet(members, VolumeSizes{}, &error);
    ASSERT_EQ(volumes.size(), 1u) << error;
    WriteHostFile(work.Path + "/QUARN.001", volumes[0]);
    const ToolRun run = RunTool({PACKER_PATH, "--check", work.Path}, work.Path);
    EXPECT_EQ(run.ExitCode, 1) << run.Output;
    EXPECT_NE(LastLine(run.Output).find("member 2 (at QUARN.001 offset "), std::string::npos)
        << run.Output;
    EXPECT_NE(LastLine(run.Output)
                  .find("its folder \"MAPS/\" stands where member 1 put the file "
                        "\"maps\""),
              std::string::npos)
        << run.Output;
}

// Names and comments come from the medium: written raw, an entry named ESC ] 0;PWN BEL would
// retitle the terminal and a comment ESC [2J clear it. Every control character, C1 too, leaves
// as \xNN, wherever --list or --check names it.
TEST(PackerInspection, ShowsControlCharactersOfTheMediumAsEscapes) {
    TempFolder work;
    // libzip stores no such names, so the archive gets them in place of names as long.
    const std::vector<std::pair<std::string, std::string>> hostile = {
        {"TITLE123", "\x1B]0;PWN\x07"},
        {"CSIAB1M.TXT", "CSI\xC2\x9B"
                        "1m.TXT"},
        {"CSIA2J.TXT", "CSI\x9B"
                       "2J.TXT"},
        {"LINE_all_good:_fake", "LINE\nall good: fake"},
        {"ZIP1", "\x1B[2J"}};
    std::vector<ArchiveEntry> entries;
    for (size_t e = 0; e + 1 < hostile.size(); ++e) {
        entries.push_back({hostile[e].first, "data"});
        entries.back().ModifiedTime = 1000000000;
    }
    std::string member, error;
    ASSERT_TRUE(WriteMemberArchive(std::string("\x7F"
                                               "ELF") +
                                       std::string(500, 's'),
                                   entries, hostile.back().first, &member, &error))
        << error;
    for (const auto& [placeholder, name] : hostile) {
        ASSERT_EQ(placeholder.size(), name.size());
        for (size_t at; (at = member.find(placeholder)) != std::string::npos;)
            member.replace(at, name.size(), name);
    }
    const std::vector<std::string> volumes = CutVolumeSet({member}, VolumeSizes{}, &error);
    ASSERT_EQ(volumes.size(), 1u) << error;
    WriteHostFile(work.Path + "/QUARN.001", volumes[0]);
    WriteHostFile(work.Path + "/install", "\x7F"
                                          "ELF");
    WriteHostFile(work.Path + "/INST\x1B[J.DIP", "compiled");
    for (const char* option : {"--list", "--check"}) {
        const ToolRun run = RunTool({PACKER_PATH, option, work.Path}, work.Path);
        EXPECT_EQ(run.ExitCode, 1) << option << "\n" << run.Output;
        for (size_t at = 0; at < run.Output.size(); ++at) {
            const unsigned char c = static_cast<unsigned char>(run.Output[at]);
            const bool c1 = c >= 0x80 && c <= 0x9F;
            ASSERT_TRUE((c >= 0x20 && c != 0x7F && !c1) || c == '\n')
                << option << ": byte " << int{c} << " at " << at << " of\n"
                << run.Output;
        }
        for (const char* shown : {"\\x1B]0;PWN\\x07", "\\x1B[2J", "CSI\\xC2\\x9B1m.TXT",
                                  "CSI\\x9B2J.TXT", "INST\\x1B[J.DIP", "LINE\\x0Aall good"})
            EXPECT_NE(run.Output.find(shown), std::string::npos)
                << option << ": " << shown << " in\n"
                << run.Output;
    }
}

} // namespace
