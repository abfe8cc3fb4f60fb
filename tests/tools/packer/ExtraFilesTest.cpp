// The publisher's extra files beside the installer: where they land (disk 1 and its image, the
// one folder, the CD and its image), the room they take from disk 1's first volume, the names
// refused, and --list and --check of a medium that holds them.
#include "tests/tools/packer/LaidOutGame.h"
#include "tools/packer/CdImage.h"
#include "tools/packer/FloppyImage.h"
#include "tools/packer/VolumeSet.h"

#include <filesystem>
#include <tuple>

namespace fs = std::filesystem;

namespace {

// The CR and LF count, so this is 14 characters plus 2, the 16 bytes that the --list check
// expects. Changing the text means changing that number too.
const std::string Readme = "Read me first.\r\n";
const std::string OrderForm = std::string(3000, 'o');

// The base lays out the game folders, and this adds two files in docs/ for a test to name as
// extras. Tests pass paths relative to the work folder to the tool and go through At() for their
// own file access.
class ExtraFiles : public LaidOutGame {
  protected:
    void SetUp() override {
        LaidOutGame::SetUp();
        WriteHostFile(At("docs/README.TXT"), Readme);
        WriteHostFile(At("docs/ORDER.FRM"), OrderForm);
    }
    // A manifest of the game with `media` as its [media] table, and a disk of the room the
    // build's installer needs unless `sized` is false.
    std::string Manifest(const std::string& media, bool sized = true) {
        WriteHostFile(At("game.toml"),
                      "[game]\nset = \"QUARN\"\n[[member]]\nfolder = \"game/program\"\n[[member]]\n"
                      "folder = \"game/data\"\n[media]\n" +
                          (sized ? "size = " + std::to_string(FloppyRoom()) + "\n"
                                 : std::string("size = \"1.44m\"\n")) +
                          media);
        return "game.toml";
    }
    // Does for a command line what Manifest's `size` key does for a manifest: the option and its
    // value go in front of the caller's arguments.
    static std::vector<std::string> Sized(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"-s", std::to_string(FloppyRoom())});
        return arguments;
    }
    // What an image holds under the name DOS reads.
    std::vector<std::string> ImageNames(const std::string& image) {
        std::string label, error;
        std::vector<CdImageEntry> entries;
        // EXPECT rather than ASSERT, since gtest's ASSERT returns without a value and cannot stand
        // in a function that returns one. After a failed read the names gathered so far are still
        // returned, and the caller's own check then runs on them.
        EXPECT_TRUE(ReadCdImageEntries(At(image), &label, &entries, &error)) << error;
        std::vector<std::string> names;
        for (const CdImageEntry& entry : entries)
            names.push_back(entry.DosName);
        return names;
    }
    // The comparison is exact, case included, so callers must give the name in the capitals the
    // image holds.
    static bool Holds(const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    }
};

TEST_F(ExtraFiles, LandBesideTheInstallerOnEveryMediumAndItsImage) {
    // Floppy images where mtools is there and the build's installer fits a floppy.
    const bool images = MtoolsMissing().empty() && InstallerFitsAFloppy();
    // The `image` key and the 1.44m size go together. Without mtools, or with an installer too
    // large for a floppy, the manifest has neither: the size then comes from FloppyRoom() and the
    // folders are still tested.
    const ToolRun run =
        Pack({Manifest("floppies = \"floppy\"\none-folder = \"all\"\ncd = \"cd\"\n"
                       "iso = \"cd.iso\"\nextra = [\"docs/README.TXT\", \"docs/ORDER.FRM\"]\n" +
                           std::string(images ? "image = \"1.44m\"\n" : ""),
                       !images)});
    ASSERT_EQ(run.ExitCode, 0) << run.Errors;
    // Each medium, the folder its installer lies in, and how --list names the files there.
    for (const auto& [medium, folder, shown] :
         {std::tuple{"floppy", "floppy/disk1", "disk1/"}, std::tuple{"all", "all", ""},
          std::tuple{"cd", "cd", ""}}) {
        // Names the medium in a failure message, as the same checks run for three of them.
        SCOPED_TRACE(medium);
        EXPECT_EQ(ReadHostFile(At(std::string(folder) + "/README.TXT")), Readme);
        EXPECT_EQ(ReadHostFile(At(std::string(folder) + "/ORDER.FRM")), OrderForm);
        const ToolRun list = Packer({"--list", medium});
        EXPECT_EQ(list.ExitCode, 0) << list.Output;
        // One search covers both lines, so it also fixes their order: ORDER.FRM comes before
        // README.TXT although the manifest names them the other way round. For the floppies the
        // first line reads "file disk1/ORDER.FRM: 3000 bytes".
        EXPECT_NE(list.Output.find("file " + std::string(shown) + "ORDER.FRM: 3000 bytes\nfile " +
                                   shown + "README.TXT: 16 bytes"),
                  std::string::npos)
            << list.Output;
        const ToolRun check = Packer({"--check", medium});
        EXPECT_EQ(check.ExitCode, 0) << check.Output;
    }
    EXPECT_FALSE(HostFileExists(At("floppy/disk2/README.TXT"))) << "disk 1 only";
    const std::vector<std::string> image = ImageNames("cd.iso");
    EXPECT_TRUE(Holds(image, "README.TXT") && Holds(image, "ORDER.FRM"));
    if (images) {
        // mdir reads the image file itself, with `::` standing for its root, so this proves the
        // files are inside the image and not merely in the disk1 folder beside it.
        const ToolRun listing =
            RunTool({"/bin/sh", "-c", "mdir -b -i floppy/disk1.img ::"}, Work.Path);
        EXPECT_NE(listing.Output.find("README.TXT"), std::string::npos) << listing.Output;
        EXPECT_NE(listing.Output.find("ORDER.FRM"), std::string::npos) << listing.Output;
    }
}

TEST_F(ExtraFiles, EachMediumMayHaveItsOwn) {
    // Here `extra` is a table keyed by medium instead of a list for them all. The two files are
    // given crosswise, so a file that strays to the other medium is caught by one of the
    // EXPECT_FALSE lines.
    ASSERT_EQ(Pack({Manifest("floppies = \"floppy\"\ncd = \"cd\"\nextra = { floppies = "
                             "[\"docs/ORDER.FRM\"], cd = [\"docs/README.TXT\"] }\n")})
                  .ExitCode,
              0);
    EXPECT_TRUE(HostFileExists(At("floppy/disk1/ORDER.FRM")));
    EXPECT_FALSE(HostFileExists(At("floppy/disk1/README.TXT")));
    EXPECT_TRUE(HostFileExists(At("cd/README.TXT")));
    EXPECT_FALSE(HostFileExists(At("cd/ORDER.FRM")));
    // The command line's replace the manifest's, on every medium.
    fs::remove_all(At("floppy"));
    // A README.TXT left in cd/ by the first run would satisfy the last check below even if the
    // second run wrote nothing there.
    fs::remove_all(At("cd"));
    // game.toml is still the one written above, with its own `extra` table, so the option has
    // something to replace.
    ASSERT_EQ(Pack({"game.toml", "--extra", "docs/README.TXT"}).ExitCode, 0);
    EXPECT_TRUE(HostFileExists(At("floppy/disk1/README.TXT")));
    EXPECT_FALSE(HostFileExists(At("floppy/disk1/ORDER.FRM")));
    EXPECT_TRUE(HostFileExists(At("cd/README.TXT")));
}

// Disk 1's first volume gets what is left beside the installer, its catalogues and the extras,
// in whole clusters; extras that leave no room are refused before anything is packed.
TEST_F(ExtraFiles, TakeTheirRoomFromDiskOne) {
    // A member larger than the disk makes the set run on past disk 1. QUARN.001 then fills the
    // room it is given, and its size measures that room.
    WriteHostFile(At("game/big/NOISE.BIN"), Noise(FloppyRoom(), 4)); // more than disk 1 holds
    ASSERT_EQ(Pack(Sized({"--floppies", "bare", "game/program", "game/big"})).ExitCode, 0);
    WriteHostFile(At("docs/MANUAL.TXT"), std::string(20000, 'm'));
    ASSERT_EQ(Pack(Sized({"--floppies", "with", "--extra", "docs/MANUAL.TXT", "game/program",
                          "game/big"}))
                  .ExitCode,
              0);
    // The two runs differ in the manual alone, so the loss in the first volume is the manual's
    // share of the disk. In whole clusters of 512 bytes, 20000 bytes take 40 of them, or 20480.
    // The sizes are unsigned: were the volume to grow, the difference would wrap to a huge number
    // and fail as well.
    EXPECT_EQ(fs::file_size(At("bare/disk1/QUARN.001")) - fs::file_size(At("with/disk1/QUARN.001")),
              SpaceTaken(20000, 512));

    WriteHostFile(At("docs/VIDEO.DAT"), std::string(FloppyRoom(), 'v')); // more than the disk
    const ToolRun full = Pack(
        Sized({"--floppies", "full", "--extra", "docs/VIDEO.DAT", "game/program", "game/data"}));
    EXPECT_EQ(full.ExitCode, 1);
    EXPECT_NE(full.Errors.find("the installer, its catalogues and the extra files take"),
              std::string::npos)
        << full.Errors;
    EXPECT_NE(full.Errors.find("put fewer extra files on it"), std::string::npos) << full.Errors;
    // A refusal must come before the output folder is made, so that a failed run leaves nothing
    // that looks like a medium.
    EXPECT_FALSE(HostFileExists(At("full")));
}

struct RefusedName {
    const char* Name; // the extra file's name
    // A piece of the expected message, searched for anywhere in the error output. It tells apart
    // the reasons for a refusal, which share one exit code.
    const char* Says;
};

// gtest finds this through the type's namespace and prints the file name for a failed case instead
// of the struct's raw bytes.
void PrintTo(const RefusedName& refused, std::ostream* out) {
    *out << refused.Name;
}

// WithParamInterface adds the parameter without a second gtest Test base, which the fixture
// already brings along.
class ExtraFileRefused : public ExtraFiles, public ::testing::WithParamInterface<RefusedName> {};

TEST_P(ExtraFileRefused, BeforeAnythingIsWritten) {
    const RefusedName& refused = GetParam();
    // The file has to exist, or the run could be refused for a missing file and the name would go
    // untested.
    WriteHostFile(At(std::string("docs/") + refused.Name), "a publisher's file\r\n");
    const ToolRun run = Pack({"--floppies", "floppy", "--cd", "cd", "--iso", "cd.iso", "--extra",
                              std::string("docs/") + refused.Name, "game/program"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.Errors.find(refused.Says), std::string::npos) << run.Errors;
    EXPECT_FALSE(HostFileExists(At("floppy")));
    EXPECT_FALSE(HostFileExists(At("cd")));
}

// Lower-case entries such as "install" and "temp.bat" show that case does not save a reserved
// name. QUARN.002 clashes with the set being packed, while MUSIC.017 would be taken for a volume
// of some other set, and each has its own message. READ-ME.TXT fits 8.3 but is refused for its
// hyphen.
INSTANTIATE_TEST_SUITE_P(
    Names, ExtraFileRefused,
    ::testing::Values(RefusedName{"install", "the installer's own name"},
                      RefusedName{"INSTALL.EXE", "the installer's own name"},
                      RefusedName{"cdinstal.com", "the installer's own name"},
                      RefusedName{"INSTGER.DIP", "a catalogue's name"},
                      RefusedName{"GAME.CFG", "the game's settings file"},
                      RefusedName{"svga.txt", "is a marker"},
                      RefusedName{"QUARN.002", "a volume's name"},
                      RefusedName{"MUSIC.017", "read as one of the set MUSIC"},
                      RefusedName{"TEMP.EXE", "the installer's working files"},
                      RefusedName{"temp.bat", "the installer's working files"},
                      RefusedName{"ZIP12.VER", "the installer's working files"},
                      RefusedName{"CON", "is not a DOS 8.3 name"},
                      RefusedName{"README.TEXT", "is not a DOS 8.3 name"},
                      RefusedName{"READ-ME.TXT", "DOS reads only names of letters, digits and _"}),
    [](const auto& p) {
        // gtest takes only letters, digits and underscores in a case's name, and the names must
        // differ. INSTALL.EXE becomes INSTALL_EXE, which stays apart from "install". A new entry
        // must not turn into a name already there.
        std::string name = p.param.Name;
        for (char& c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST_F(ExtraFiles, RefusedWhenMissingTwiceNamedOrWithoutAMedium) {
    WriteHostFile(At("more/README.TXT"), "another\r\n");
    // The files lie in different folders and their names differ in case, yet they would be one
    // file on the CD. The message gives the second name as it was typed.
    const ToolRun twice = Pack(
        {"--cd", "cd", "--extra", "docs/README.TXT", "--extra", "more/readme.txt", "game/program"});
    EXPECT_EQ(twice.ExitCode, 1);
    EXPECT_NE(twice.Errors.find("two extra files are named readme.txt on the CD"),
              std::string::npos)
        << twice.Errors;
    const ToolRun missing = Pack({Manifest("cd = \"cd\"\nextra = [\"docs/GONE.TXT\"]\n")});
    EXPECT_EQ(missing.ExitCode, 1);
    EXPECT_NE(missing.Errors.find("game.toml:10:9: the extra file"), std::string::npos)
        << missing.Errors;
    EXPECT_NE(missing.Errors.find("GONE.TXT does not exist"), std::string::npos) << missing.Errors;
    const ToolRun unknown =
        Pack({Manifest("cd = \"cd\"\nextra = { disks = [\"docs/README.TXT\"] }\n")});
    EXPECT_EQ(unknown.ExitCode, 1);
    EXPECT_NE(unknown.Errors.find("unknown key \"disks\" in media.extra"), std::string::npos)
        << unknown.Errors;
    const ToolRun bare = Pack({"-o", "out", "--extra", "docs/README.TXT", "game/program"});
    // A wrong use of the options ends with 2, unlike the refusals above, which end with 1.
    EXPECT_EQ(bare.ExitCode, 2);
    EXPECT_NE(bare.Errors.find("--extra puts a file beside the installer"), std::string::npos)
        << bare.Errors;
    // One check at the end serves the three runs above that name this folder: had any of them
    // written it, it would still be there.
    EXPECT_FALSE(HostFileExists(At("cd")));
}

// A file put beside the installer by hand is held to the same rules by --check.
TEST_F(ExtraFiles, CheckFindsAFileTheInstallerWouldTakeForItsOwn) {
    ASSERT_EQ(Pack(Sized({"--one-folder", "all", "game/program"})).ExitCode, 0);
    // Added after packing, as the packer itself would refuse the name. Only --check can meet such
    // a file.
    WriteHostFile(At("all/TEMP.LOG"), "left by hand\r\n");
    const ToolRun check = Packer({"--check", "all"});
    EXPECT_EQ(check.ExitCode, 1) << check.Output;
    EXPECT_NE(check.Output.find("fault: TEMP.LOG beside the installer: TEMP.LOG is one of the "
                                "installer's working files"),
              std::string::npos)
        << check.Output;
}

} // namespace
