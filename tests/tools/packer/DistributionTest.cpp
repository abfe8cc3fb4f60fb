// The packer's media: what lies on each floppy disk, in the one folder and on the CD, the stamp
// on the installer's copy, the floppy images, and the requests it refuses before writing.
#include "tests/tools/ToolTest.h"
#include "tools/packer/CdImage.h"
#include "tools/packer/FloppyImage.h"
#include "tools/packer/SetReader.h"
#include "tools/packer/StampTrailer.h"
#include "tools/packer/StrippedCopy.h"
#include "tools/packer/VolumeSet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Runs the packer on small made-up programs and game folders and compares the files it leaves, its
// messages and its exit code with what is expected. The fixture writes the input into a temporary
// folder, the tests run the packer from there, and its volumes are read back by name and, in some
// tests, unpacked as a set. Several tests pack more than once into the same output folder, so the
// order of their runs matters: the later run must replace or remove what the earlier one left. The
// tests of stripping and of stamps call the packer's functions directly, without that folder.
const std::string Signature("\x76\x98\x34\x12", 4);
const std::string OldBlock = "an old block the copy replaces";
// The old block is 30 bytes, the length of a stamp block, so with the four signature bytes it
// makes a whole trailer of 34. A block of another length would not be found at the end of the
// program, and the stamp would be added after it instead of replacing it. The installer is 1,534
// bytes in all.
const std::string FloppyInstaller = std::string(1500, 'i') + Signature + OldBlock;

// The shared input: a programs folder handed to the packer with --programs, and two game folders,
// program and data, that become one member each. The installer for floppies ends in an old stamp
// trailer and the one for the CD has none, so both replacing and appending are covered. README
// lies among the programs to show that only the installer and its .DIP catalogues are carried
// over.
class Media : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteHostFile(At("programs/install"), FloppyInstaller);
        WriteHostFile(At("programs/cdinstall"), std::string(2500, 'c'));
        WriteHostFile(At("programs/INSTENG.DIP"), std::string(700, 'e'));
        WriteHostFile(At("programs/INSTFRE.DIP"), std::string(600, 'f'));
        WriteHostFile(At("programs/README"), "not a catalogue");
        WriteHostFile(At("programs/dos/INSTALL.COM"), "MZ floppy for DOS");
        WriteHostFile(At("programs/dos/CDINSTAL.COM"), "MZ cd for DOS");
        WriteHostFile(At("programs/dos/UNPACKER.EXE"), ReadHostFile(UNPACKER_PATH));
        WriteHostFile(At("program/VARLO.EXE"), std::string(9000, 'v'));
        WriteHostFile(At("program/README.TXT"), "Welcome.\r\n");
        // Letters that hardly compress make the set long enough to need several small volumes; a
        // run of one character, as in VARLO.EXE, would shrink to almost nothing.
        WriteHostFile(At("data/LEVELS/LEVEL1.MAP"), RandomText(40000));
        // A stub of its own, so that the number of volumes does not hang on how the unpacker
        // was built.
        WriteHostFile(At("stub"), std::string(2000, 's'));
    }
    // A linear congruential generator with a fixed seed gives the same text on each run, its
    // unsigned arithmetic wrapping at 32 bits. The letter comes from the bits above the lowest 16,
    // as the low bits of such a generator repeat after short periods. With 26 letters a character
    // carries about 4.7 bits, so 40,000 of them do not deflate much below 23,500 bytes.
    static std::string RandomText(size_t size) {
        std::string text;
        uint32_t state = 12345;
        while (text.size() < size) {
            state = state * 1103515245u + 12345u;
            text += static_cast<char>('A' + (state >> 16) % 26);
        }
        return text;
    }
    // Puts the packer and the fixture's programs folder before the arguments and runs it in the
    // temporary folder, so relative names such as "out" or "program" are found there. A test that
    // needs other programs passes --programs again, and relies on the later one counting.
    ToolRun Pack(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {PACKER_PATH, "--programs", At("programs")});
        return RunTool(arguments, Work.Path);
    }
    std::string At(const std::string& name) const { return Work.Path + "/" + name; }
    // Reads volumes from index 0, whose file is QUARN.001 (in disk1 with diskFolders), until one
    // is missing. A gap therefore ends the list: with QUARN.001 and QUARN.003 present, only one
    // volume is returned. No volume at all gives an empty list.
    std::vector<std::string> Volumes(const std::string& folder, bool diskFolders,
                                     const std::string& base = "QUARN") const {
        std::vector<std::string> volumes;
        for (size_t v = 0;; ++v) {
            const std::string path = At(folder) +
                                     (diskFolders ? "/disk" + std::to_string(v + 1) : "") + "/" +
                                     VolumeFileName(base, v);
            if (!HostFileExists(path))
                return volumes;
            volumes.push_back(ReadHostFile(path));
        }
    }
    // True only if owner, group and others may all run the file. When stat fails, the && stops
    // before the unfilled mode would be read.
    static bool Runnable(const std::string& path) {
        struct stat info {};
        return stat(path.c_str(), &info) == 0 && (info.st_mode & 0111) == 0111;
    }
    TempFolder Work;
};

// One run writes the floppies and the one folder, so the two can be compared volume by volume. The
// stamped installer and two catalogues share disk 1 with the first volume; the later disks hold a
// volume and nothing else.
TEST_F(Media, FloppiesCarryTheInstallerOnDiskOneAndAVolumeOnEachDisk) {
    const ToolRun run = Pack({"--stub", At("stub"), "-s", "12000", "--floppies", "out",
                              "--one-folder", "all", "--stamp", "Quarn 1.0", "program", "data"});
    ASSERT_EQ(run.ExitCode, 0) << run.Errors;
    const std::vector<std::string> volumes = Volumes("out", true);
    ASSERT_GE(volumes.size(), 3u);
    EXPECT_EQ(ListTree(At("out/disk1")),
              (std::vector<std::string>{"INSTENG.DIP", "INSTFRE.DIP", "QUARN.001", "install"}));
    for (size_t v = 1; v < volumes.size(); ++v)
        EXPECT_EQ(ListTree(At("out/disk" + std::to_string(v + 1))),
                  std::vector<std::string>{VolumeFileName("QUARN", v)});
    // The first volume takes what disk 1 has left in whole sectors, and no more.
    uint64_t disk1 = 0;
    for (const std::string& name : ListTree(At("out/disk1")))
        disk1 += SpaceTaken(ReadHostFile(At("out/disk1/" + name)).size(), 512);
    // The copy of install takes 1,536 bytes and the catalogues 1,024 each, 3,584 together. That
    // leaves 8,416 of 12,000, or 16 whole sectors of 8,192 bytes: 11,776 in use, and one more
    // sector would pass the limit.
    EXPECT_LE(disk1, 12000u);
    EXPECT_GT(disk1 + 512, 12000u);
    // A disk with no other file gives its volume the whole of -s, even though 12,000 is not a
    // multiple of 512.
    EXPECT_EQ(volumes[1].size(), 12000u);

    std::vector<std::string> members;
    std::string fault;
    ASSERT_TRUE(ReadWholeSet(volumes, &members, &fault)) << fault;
    EXPECT_EQ(members.size(), 2u);
    EXPECT_TRUE(Volumes("all", false) == volumes) << "the one folder holds the same volumes";
    EXPECT_EQ(ListTree(At("all")).size(), 3u + volumes.size());
    for (const char* copy : {"out/disk1/install", "all/install"}) {
        EXPECT_TRUE(Runnable(At(copy))) << copy;
        // "Quarn 1.0" has 9 characters, so 21 blanks fill the block to 30. The whole file is
        // compared, which also shows that the old block is gone and not followed by a second
        // trailer.
        EXPECT_EQ(ReadHostFile(At(copy)),
                  std::string(1500, 'i') + Signature + "Quarn 1.0" + std::string(21, ' '))
            << "the stamp replaces the trailer the program had";
    }
    EXPECT_EQ(ReadHostFile(At("all/INSTENG.DIP")), std::string(700, 'e'));
}

// The two sets differ in their -n name, so the second run must leave INSTCD.001 alone while it
// replaces the shared cdinstall with a stamped one. The marker is given once as CD.txt and once as
// cd, and both mean the one file CD.txt.
TEST_F(Media, TheCdCarriesItsMarkersAndSharesItsFolderWithOtherSets) {
    ASSERT_EQ(Pack({"-n", "INSTCD", "--cd", "cd", "--marker", "CD.txt", "program"}).ExitCode, 0);
    const ToolRun vga = Pack({"-n", "INSTVGA", "--cd", "cd", "--marker", "cd", "--stamp-hex",
                              std::string(58, '0') + "Ff", "program", "data"});
    ASSERT_EQ(vga.ExitCode, 0) << vga.Errors;
    EXPECT_EQ(ListTree(At("cd")),
              (std::vector<std::string>{"CD.txt", "INSTCD.001", "INSTENG.DIP", "INSTFRE.DIP",
                                        "INSTVGA.001", "cdinstall"}));
    EXPECT_TRUE(Runnable(At("cd/cdinstall")));
    // The 58 zeros and "Ff" are 60 hex digits, or 30 bytes: 29 of zero and one of 0xFF. This
    // program had no trailer, so the signature and the block are appended to its 2,500 bytes.
    EXPECT_EQ(ReadHostFile(At("cd/cdinstall")),
              std::string(2500, 'c') + Signature + std::string(29, '\0') + "\xFF");
    EXPECT_EQ(Volumes("cd", false, "INSTVGA").size(), 1u) << "a set goes onto a CD whole";

    ASSERT_EQ(
        Pack({"--cd", "patch", "--marker", "svga.txt", "--marker", "PATCH", "program"}).ExitCode,
        0);
    // PATCH becomes patch.txt: the marker's own spelling is written, not the one on the command
    // line.
    EXPECT_EQ(ListTree(At("patch")),
              (std::vector<std::string>{"INSTENG.DIP", "INSTFRE.DIP", "QUARN.001", "cdinstall",
                                        "patch.txt", "svga.txt"}));
    EXPECT_EQ(ReadHostFile(At("patch/cdinstall")), std::string(2500, 'c'))
        << "without a stamp the copy is the program as it is";
}

// Three runs write into the same folders. The first two leave at least four floppies and four CD
// volumes; the third packs less with a larger -s, and anything still there from before would be
// taken for part of the new set.
TEST_F(Media, ALaterShorterSetLeavesNoVolumeOrDiskOfTheEarlierOne) {
    ASSERT_EQ(Pack({"--stub", At("stub"), "-s", "6000", "--floppies", "out", "--cd", "cd",
                    "program", "data"})
                  .ExitCode,
              0);
    const size_t many = Volumes("out", true).size();
    ASSERT_GE(many, 4u);
    // Alone, the CD's volumes take -s too.
    ASSERT_EQ(Pack({"--stub", At("stub"), "-s", "6000", "--cd", "cd", "program", "data"}).ExitCode,
              0);
    ASSERT_GE(Volumes("cd", false).size(), 4u);

    ASSERT_EQ(
        Pack({"--stub", At("stub"), "-s", "1.44m", "--floppies", "out", "--cd", "cd", "program"})
            .ExitCode,
        0);
    EXPECT_EQ(Volumes("out", true).size(), 1u);
    // Starts at 2, since disk 1 is written again by the last run and must remain. The count was
    // taken from the first run, before its folders could disappear.
    for (size_t n = 2; n <= many; ++n)
        EXPECT_FALSE(HostFileExists(At("out/disk" + std::to_string(n)))) << n;
    EXPECT_EQ(ListTree(At("cd")).size(), 4u) << "one volume beside cdinstall and the catalogues";
}

// The packer is given no --stub here, so --dos itself must choose programs/dos/UNPACKER.EXE. The
// check that the member begins with that file's bytes also rules out a stub for another system.
TEST_F(Media, TheDosProgramsGoOntoTheMediaWithTheDosStub) {
    ASSERT_EQ(Pack({"--dos", "--floppies", "out", "--cd", "cd", "program"}).ExitCode, 0);
    EXPECT_EQ(ReadHostFile(At("out/disk1/INSTALL.COM")), "MZ floppy for DOS");
    EXPECT_EQ(ReadHostFile(At("cd/CDINSTAL.COM")), "MZ cd for DOS");
    std::vector<std::string> members;
    std::string fault;
    ASSERT_TRUE(ReadWholeSet(Volumes("cd", false), &members, &fault)) << fault;
    ASSERT_EQ(members.size(), 1u);
    const std::string stub = ReadHostFile(At("programs/dos/UNPACKER.EXE"));
    EXPECT_EQ(members[0].compare(0, stub.size(), stub), 0) << "the member starts with the stub";
}

// UNPACKER.EXE keeps a member's file names in 65,535 bytes and refuses a member of more on
// every machine: 5,042 names of 12 characters, each with its end, are 65,546 bytes.
TEST_F(Media, AMemberWhoseNamesTheDosUnpackingProgramCannotHoldIsRefusedAndNamed) {
    // The usage line after the padding is what makes the packer treat this small file as its own
    // DOS unpacking program: the same bytes with "usagE" are packed below without a refusal.
    const std::string own = "MZ" + std::string(500, 'u') + "usage: temp [-d] [-o]\n";
    WriteHostFile(At("programs/dos/UNPACKER.EXE"), own);
    // The number is filled with zeros to seven digits, so 42 gives F0000042.TXT. A fixed length of
    // 12 characters, 13 with the end, lets the total be known exactly: 5,042 times 13 is 65,546.
    for (int i = 0; i < 5042; ++i)
        WriteHostFile(At("many/F" + std::string(7 - std::to_string(i).size(), '0') +
                         std::to_string(i) + ".TXT"),
                      "x");
    const std::string said = "has 5042 files whose names take 65546 bytes in the DOS unpacking "
                             "program, which holds 65535: give them to more members";
    const ToolRun refused = Pack({"--dos", "--cd", "cd", "many"});
    EXPECT_EQ(refused.ExitCode, 1);
    EXPECT_NE(refused.Errors.find("QUARN member 1 (many) " + said), std::string::npos)
        << refused.Errors;
    EXPECT_FALSE(HostFileExists(At("cd/QUARN.001")));

    // Packed with a program of the publisher's, which the packer does not hold to it, then
    // given UNPACKER.EXE's first line: --check names it too.
    WriteHostFile(At("other.exe"), "MZ" + std::string(500, 'u') + "usagE: temp [-d] [-o]\n");
    ASSERT_EQ(Pack({"--dos", "--stub", At("other.exe"), "--cd", "cd", "many"}).ExitCode, 0);
    std::string volume = ReadHostFile(At("cd/QUARN.001"));
    // The new text is as long as the old, so nothing after it in the volume moves and the rest of
    // the set still reads as before.
    volume.replace(volume.find("usagE"), 5, "usage");
    WriteHostFile(At("cd/QUARN.001"), volume);
    const ToolRun check = RunTool({PACKER_PATH, "--check", At("cd")}, Work.Path);
    EXPECT_EQ(check.ExitCode, 1);
    EXPECT_NE(check.Output.find(") " + said), std::string::npos) << check.Output;

    // The last file made is number 5,041. Without it 5,041 names of 13 bytes take 65,533, two
    // below the limit, so one name more or less decides between refusal and success.
    fs::remove(At("many/F0005041.TXT"));
    EXPECT_EQ(Pack({"--dos", "--cd", "cd", "many"}).ExitCode, 0) << "65,533 bytes are held";
}

// The build's installer, which carries its symbols, goes onto the disk without them, and runs:
// a disk 1 of room for the stripped copy and the catalogues takes it, though not the program as
// it was built.
TEST_F(Media, WithoutProgramsFolderThePackerTakesTheBuildsProgramsStripped) {
    const std::string built = ReadHostFile(TEST_DIST_DIR "/install");
    ASSERT_TRUE(HasSymbols(built)) << "a build without symbols shows nothing here";
    std::string stripped, error;
    ASSERT_TRUE(StrippedProgram(built, &stripped, &error)) << error;
    // The 100,000 bytes are for the catalogues, the first volume and rounding to sectors. The next
    // assertion keeps the test meaningful: if the unstripped program fitted too, a packer that did
    // not strip would also succeed.
    const size_t room = stripped.size() + 100000;
    ASSERT_LT(room, built.size());
    // RunTool is called directly because the fixture's Pack would name its own programs folder,
    // and the packer must fall back on those of the build.
    const ToolRun run = RunTool(
        {PACKER_PATH, "-s", std::to_string(room), "--floppies", "out", "program"}, Work.Path);
    ASSERT_EQ(run.ExitCode, 0) << run.Errors;
    const std::string copy = ReadHostFile(At("out/disk1/install"));
    EXPECT_TRUE(copy == stripped);
    EXPECT_FALSE(HasSymbols(copy));
    EXPECT_TRUE(HostFileExists(At("out/disk1/INSTENG.DIP")));
    // Equal bytes only show that the packer used the stripping function; running the copy shows
    // that the result is still a program that starts.
    const ToolRun help = RunTool({At("out/disk1/install"), "--help"}, Work.Path);
    EXPECT_EQ(help.ExitCode, 0) << help.Errors;
    EXPECT_NE(help.Output.find("usage"), std::string::npos) << help.Output;
}

// A trailer lies after the end of the program proper, where stripping could easily drop it, so the
// result must be the stripped program with the same 34 bytes behind it. Input without symbols, or
// that is no ELF file at all, succeeds and comes back unchanged; callers need not tell the kinds
// apart first.
TEST(StrippedCopies, KeepTheStampTrailerAndLeaveOtherProgramsAsTheyAre) {
    const std::string built = ReadHostFile(TEST_DIST_DIR "/install");
    std::string bare, stamped, error;
    ASSERT_TRUE(StrippedProgram(built, &bare, &error)) << error;
    const std::string trailer = Signature + OldBlock;
    ASSERT_TRUE(StrippedProgram(built + trailer, &stamped, &error)) << error;
    EXPECT_TRUE(stamped == bare + trailer);
    std::string again;
    ASSERT_TRUE(StrippedProgram(bare, &again, &error));
    EXPECT_TRUE(again == bare) << "a stripped program comes back as it is";
    ASSERT_TRUE(StrippedProgram("MZ a DOS program", &again, &error));
    EXPECT_EQ(again, "MZ a DOS program");
}

// Disk 1's room is known from the installer and its catalogues: a disk too small for them is
// refused with what it lacks before a member is packed.
TEST_F(Media, TheRoomOfDiskOneIsCheckedBeforeTheMembersArePacked) {
    // A 1.44 MB floppy has 2,880 sectors, of which 33 hold the boot sector, the FATs and the root
    // directory. The other 2,847, at 512 bytes, make 1,457,664: this installer fills the data area
    // to the last byte.
    WriteHostFile(At("big/install"), std::string(1457664, 'b'));
    WriteHostFile(At("big/INSTENG.DIP"), "e");
    const ToolRun run = Pack({"--programs", At("big"), "--floppies", "out", "program"});
    EXPECT_EQ(run.ExitCode, 1);
    // 1,457,664 and 512 bytes taken, 512 for the first volume: 1,024 more than the disk holds.
    EXPECT_NE(run.Errors.find("leaving no room for the first volume: 1024 bytes missing"),
              std::string::npos)
        << run.Errors;
    // The silence about members is the proof of order: the refusal came before any packing was
    // reported.
    EXPECT_EQ(run.Output.find("member"), std::string::npos) << run.Output;
}

// The tests that look into floppy images with mtools. The base SetUp must run first to write the
// input; a skip in SetUp keeps gtest from running the test's body where mtools is not installed.
class FloppyImages : public Media {
  protected:
    void SetUp() override {
        Media::SetUp();
        if (!MtoolsMissing().empty())
            GTEST_SKIP() << MtoolsMissing();
    }
    // The image's root as mtools lists it.
    std::vector<std::string> ImageFiles(const std::string& image) {
        const ToolRun run =
            RunTool({"/usr/bin/env", "mdir", "-b", "-i", At(image), "::/"}, Work.Path);
        std::vector<std::string> names;
        for (size_t start = 0; start < run.Output.size();) {
            const size_t end = run.Output.find('\n', start);
            std::string line = run.Output.substr(start, end - start);
            if (line.rfind("::/", 0) == 0)
                names.push_back(line.substr(3));
            // A last line without a line break has end at npos. Adding 1 to that would wrap to 0
            // and start the loop again from the beginning, so this case goes straight to the end
            // of the output.
            start = end == std::string::npos ? run.Output.size() : end + 1;
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Both formats are written into the same folder, so the second round also shows that smaller
// images replace larger ones. An image has the full size of its format, 1,474,560 or 737,280
// bytes, however small -s makes the volumes.
TEST_F(FloppyImages, HoldEachDisksFilesAsTheyAre) {
    for (const char* format : {"1.44m", "720k"}) {
        const ToolRun run =
            Pack({"-s", "20000", "--floppies", "out", "--image", format, "program", "data"});
        ASSERT_EQ(run.ExitCode, 0) << run.Errors;
        const std::vector<std::string> volumes = Volumes("out", true);
        ASSERT_GE(volumes.size(), 2u);
        for (size_t v = 0; v < volumes.size(); ++v) {
            const std::string disk = "out/disk" + std::to_string(v + 1);
            const std::string image = disk + ".img";
            EXPECT_EQ(fs::file_size(At(image)), std::string(format) == "720k" ? 737280u : 1474560u);
            std::vector<std::string> expected;
            for (const std::string& name : ListTree(At(disk))) {
                std::string upper = name;
                for (char& c : upper)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                // install is expected in lower case, as mtools lists it; the other names are
                // expected in capitals.
                expected.push_back(name == "install" ? "install" : upper);
            }
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(ImageFiles(image), expected) << image;
            const std::string out = At("copied");
            // mcopy asks before it overwrites a file on the host, and a copy left from the round
            // before could also hide one that failed.
            fs::remove(out);
            ASSERT_EQ(RunTool({"/usr/bin/env", "mcopy", "-i", At(image),
                               "::/" + VolumeFileName("QUARN", v), out},
                              Work.Path)
                          .ExitCode,
                      0);
            EXPECT_TRUE(ReadHostFile(out) == volumes[v]) << image;
        }
    }
}

// The players get the images: --check reads each through its FAT and holds it to its disk
// folder, so a byte changed on an image, a file gone from it or one added is a fault there.
TEST_F(FloppyImages, AreHeldToTheirDisksByTheCheck) {
    ASSERT_EQ(
        Pack({"-s", "20000", "--floppies", "out", "--image", "1.44m", "program", "data"}).ExitCode,
        0);
    // (The fixture's catalogues are no catalogues; only the images count here.)
    const ToolRun whole = RunTool({PACKER_PATH, "--check", At("out")}, Work.Path);
    EXPECT_EQ(whole.Output.find(".img: its"), std::string::npos) << whole.Output;
    EXPECT_NE(whole.Output.find("image disk2.img: a 1.44m floppy, the 1 file of disk2/: good"),
              std::string::npos)
        << whole.Output;
    const std::string image = At("out/disk2.img");
    const std::string before = ReadHostFile(image);
    const std::string volume = Volumes("out", true)[1];
    // One way to damage disk 2's image. Damage changes the file on the disk, and Said is the text
    // the check must print directly after "fault: ".
    struct Case {
        const char* Name;
        std::function<void()> Damage;
        const char* Said;
    };
    for (const Case& c :
         {Case{"a byte of its volume",
               [&] {
                   std::string bytes = before;
                   // The volume's first 64 bytes show where it starts on the image, and 100 bytes
                   // on is the offset the message names. Flipping one bit is certain to change the
                   // byte, whatever its value.
                   bytes[bytes.find(volume.substr(0, 64)) + 100] ^= 1;
                   WriteHostFile(image, bytes);
               },
               "disk2.img: its QUARN.002 differs from disk2/QUARN.002 at offset 100"},
          Case{"its volume gone",
               [&] {
                   RunTool({"/usr/bin/env", "mdel", "-i", image, "::/QUARN.002"}, Work.Path);
               },
               "disk2.img lacks disk2/QUARN.002, which its disk folder holds"},
          Case{"a file of its own",
               [&] {
                   WriteHostFile(At("extra.txt"), "x");
                   RunTool({"/usr/bin/env", "mcopy", "-i", image, At("extra.txt"), "::/EXTRA.TXT"},
                           Work.Path);
               },
               "disk2.img holds EXTRA.TXT, which disk2/ does not"},
          // Two that mtools reads past where DOS (and DOSBox) do not: a root directory of
          // 225 entries, which DOS rounds up to one more sector before the data, and a blank
          // inside the volume's 8.3 name, which mtools cuts the name at.
          Case{"a root directory one entry longer",
               [&] {
                   std::string bytes = before;
                   // Bytes 17 and 18 of a FAT boot sector hold the number of root directory
                   // entries, low byte first. 224 is 0xE0, so 0xE1 makes it 225. At 32 bytes an
                   // entry, 224 fill exactly 14 sectors, and one more needs a fifteenth.
                   bytes[17] = '\xE1';
                   WriteHostFile(image, bytes);
               },
               "disk2.img: its boot sector gives 225 entries of the root directory where a 1.44m "
               "floppy has 224"},
          Case{"a blank inside its volume's name",
               [&] {
                   std::string bytes = before;
                   // A directory entry stores a name as 8 and 3 characters filled with blanks and
                   // without the dot, so QUARN.002 is "QUARN   002". The new name has the same 11
                   // bytes, and the rest of the entry stays in its place.
                   bytes.replace(bytes.find("QUARN   002"), 11, "QUARN ! 002");
                   WriteHostFile(image, bytes);
               },
               "disk2.img: its directory names no file QUARN.002 as DOS reads names"},
          Case{"no FAT", [&] { WriteHostFile(image, std::string(before.size(), '\0')); },
               "disk2.img: its boot sector gives 0 bytes a sector where a 1.44m floppy has 512"}}) {
        SCOPED_TRACE(c.Name);
        // Each case starts from the undamaged image, so a fault can only come from its own change
        // and not from the one before.
        WriteHostFile(image, before);
        c.Damage();
        const ToolRun run = RunTool({PACKER_PATH, "--check", At("out")}, Work.Path);
        // Only the message is compared. The exit code would say nothing, as the fixture's
        // catalogues are faults in themselves.
        EXPECT_NE(run.Output.find("fault: " + std::string(c.Said)), std::string::npos)
            << run.Output;
    }
}

// The lines of `output` that begin with `start`.
std::vector<std::string> LinesFrom(const std::string& output, const std::string& start) {
    // Cuts the output at line breaks, which are not part of the lines returned. A last line
    // without one ends at the output's size, through std::min, and is included; with no match the
    // list is empty.
    std::vector<std::string> lines;
    for (size_t at = 0; at < output.size();) {
        const size_t end = std::min(output.find('\n', at), output.size());
        if (output.compare(at, start.size(), start) == 0)
            lines.push_back(output.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The floppies kept in a CD image, a publisher's archive of the disks: each floppy image is read
// by mtools where it lies in the CD image, and held to its disk folder there as in the folder.
// What mtools copies out of a floppy image goes to $TMPDIR: where no folder can be made there,
// the check says so.
TEST_F(FloppyImages, AreReadWhereTheyLieInACdImageAndCopiedOutUnderTmpdir) {
    // The folder's own check serves as the expected answer for the CD image. Requiring at least
    // two lines from it keeps the comparison from passing on two empty lists.
    ASSERT_EQ(
        Pack({"-s", "20000", "--floppies", "out", "--image", "1.44m", "program", "data"}).ExitCode,
        0);
    uint64_t bytes = 0;
    std::string error;
    ASSERT_TRUE(WriteCdImage(At("out"), At("floppies.iso"), "FLOPPIES", true, &bytes, &error))
        << error;
    const ToolRun folder = RunTool({PACKER_PATH, "--check", At("out")}, Work.Path);
    const ToolRun image = RunTool({PACKER_PATH, "--check", At("floppies.iso")}, Work.Path);
    const std::vector<std::string> good = LinesFrom(folder.Output, "image disk");
    EXPECT_GE(good.size(), 2u) << folder.Output;
    EXPECT_EQ(LinesFrom(image.Output, "image disk"), good) << image.Output;

    // The folder "gone" is not created, and env sets TMPDIR for this one run only. The fault must
    // name both the image that could not be read and the folder that was missing.
    const ToolRun scratchless = RunTool(
        {"/usr/bin/env", "TMPDIR=" + At("gone"), PACKER_PATH, "--check", At("out")}, Work.Path);
    EXPECT_NE(scratchless.Output.find("fault: disk1.img does not read as a floppy image (mtools: "
                                      "no scratch folder in " +
                                      At("gone")),
              std::string::npos)
        << scratchless.Output;
}

// An image left from the first run would hold that run's set, while disk1 beside it holds the new
// one.
TEST_F(FloppyImages, ARunWithoutImagesRemovesTheImagesOfAnEarlierOne) {
    ASSERT_EQ(Pack({"--floppies", "out", "--image", "720k", "program"}).ExitCode, 0);
    ASSERT_TRUE(HostFileExists(At("out/disk1.img")));
    ASSERT_EQ(Pack({"--floppies", "out", "program", "data"}).ExitCode, 0);
    EXPECT_FALSE(HostFileExists(At("out/disk1.img")));
}

// A disk folder that is a link into a packed folder would put the installer and the set into the
// game's own folder, and the next run would pack them into member 1.
TEST_F(Media, ADiskFolderThatLeadsIntoAPackedFolderIsRefused) {
    fs::create_directories(At("flp"));
    // A relative link is resolved from the folder it lies in, so from flp this leads to the
    // fixture's program folder. The second link sits at disk2 and leads to a folder below a packed
    // one: looking at disk 1 only, or at the packed folders' own paths only, would miss it.
    fs::create_directory_symlink("../program", At("flp/disk1"));
    fs::create_directories(At("bare"));
    fs::create_directory_symlink("../data/LEVELS", At("bare/disk2"));
    for (const std::vector<std::string>& media :
         {std::vector<std::string>{"--floppies", "flp"},
          std::vector<std::string>{"-o", "bare", "--disk-folders"}}) {
        std::vector<std::string> arguments = media;
        arguments.insert(arguments.end(), {"--stub", "stub", "program", "data"});
        const ToolRun run = Pack(arguments);
        EXPECT_EQ(run.ExitCode, 1) << media[1];
        EXPECT_NE(run.Errors.find("leads into the folder"), std::string::npos) << run.Errors;
        EXPECT_EQ(ListTree(At("program")), (std::vector<std::string>{"README.TXT", "VARLO.EXE"}));
        EXPECT_EQ(ListTree(At("data")), (std::vector<std::string>{"LEVELS/", "LEVELS/LEVEL1.MAP"}));
    }
}

// A request the packer must refuse. ExitCode is 2 where options do not go together and 1 where a
// value or an input is at fault; Says is a part of the message on the error stream. Name also
// becomes part of the test's name, so it must be unique and without blanks or punctuation.
struct MediaRefusal {
    const char* Name;
    std::vector<std::string> Arguments;
    int ExitCode;
    const char* Says;
};

// gtest finds this by the type's namespace and shows the case's name in a failure instead of the
// raw bytes of the struct.
void PrintTo(const MediaRefusal& c, std::ostream* out) {
    *out << c.Name;
}

class MediaRefusals : public Media, public ::testing::WithParamInterface<MediaRefusal> {};

// Writes the input for all cases, though a case uses at most one of these folders, then adds
// "program" as the last argument so that there is something to pack. QUARN.001 is looked for in
// the working folder itself because some cases name no medium.
TEST_P(MediaRefusals, SayWhyAndWriteNothing) {
    WriteHostFile(At("big/install"), std::string(1457664, 'b'));
    WriteHostFile(At("big/INSTENG.DIP"), "e");
    WriteHostFile(At("nocatalogue/install"), "i");
    WriteHostFile(At("huge/NOISE.DAT"), Noise(800000, 7));
    std::vector<std::string> arguments = GetParam().Arguments;
    arguments.push_back("program");
    const ToolRun run = Pack(arguments);
    EXPECT_EQ(run.ExitCode, GetParam().ExitCode);
    EXPECT_NE(run.Errors.find(GetParam().Says), std::string::npos) << run.Errors;
    for (const char* folder : {"out", "cd", "QUARN.001"})
        EXPECT_FALSE(HostFileExists(At(folder))) << folder;
}

// Each case should fail for one reason only. StampHexNotHex has the right 60 characters, so only
// its "g" is wrong, while StampHexShort has good digits but 3 bytes in place of 30.
// DiskLargerThanItsImage allows volumes of 1.44 MB with 800,000 bytes to pack, and a 720k image
// has 737,280 bytes in all.
INSTANTIATE_TEST_SUITE_P(
    Cases, MediaRefusals,
    ::testing::Values(
        MediaRefusal{"ImageWithoutFloppies", {"--image", "1.44m"}, 2, "--floppies"},
        MediaRefusal{"MarkerWithoutCd", {"--marker", "CD.txt"}, 2, "--cd"},
        MediaRefusal{"StampWithoutMedium", {"--stamp", "x"}, 2, "--floppies, --one-folder or --cd"},
        MediaRefusal{"TwoStamps",
                     {"--floppies", "out", "--stamp", "x", "--stamp-hex", "00"},
                     2,
                     "either as text"},
        MediaRefusal{"StampTextTooLong",
                     {"--floppies", "out", "--stamp", std::string(31, 's')},
                     1,
                     "has 31 bytes"},
        MediaRefusal{"StampHexShort", {"--cd", "cd", "--stamp-hex", "00 11 22"}, 1, "has 3 bytes"},
        MediaRefusal{"StampHexNotHex",
                     {"--cd", "cd", "--stamp-hex", std::string(59, '0') + "g"},
                     1,
                     "not a stamp block"},
        MediaRefusal{"UnknownMarker", {"--cd", "cd", "--marker", "dvd.txt"}, 1, "not a marker"},
        MediaRefusal{"UnknownImage",
                     {"--floppies", "out", "--image", "2.88m"},
                     1,
                     "not a floppy image's format"},
        MediaRefusal{"CdSizedFloppies", {"-s", "cd", "--floppies", "out"}, 1, "a floppy's size"},
        MediaRefusal{"NoInstaller",
                     {"--programs", "/nonexistent", "--cd", "cd"},
                     1,
                     "cannot read the installer"},
        MediaRefusal{"NoEnglishCatalogue",
                     {"--programs", "nocatalogue", "--floppies", "out"},
                     1,
                     "no INSTENG.DIP"},
        MediaRefusal{"InstallerFillsDiskOne",
                     {"--programs", "big", "--floppies", "out"},
                     1,
                     "leaving no room for the first volume"},
        MediaRefusal{"DiskLargerThanItsImage",
                     {"-s", "1.44m", "--floppies", "out", "--image", "720k", "huge"},
                     1,
                     "more than a 720k floppy holds"}),
    [](const ::testing::TestParamInfo<MediaRefusal>& c) { return c.param.Name; });

// A stamp block is 30 bytes: shorter text is filled up and text of exactly 30 gets no blank. The
// hex is built as "0f:aB:0f" and so on, which covers separators and both cases of digits; 59
// digits leave the last byte without its second half.
TEST(StampBlocks, TextIsPaddedWithBlanksAndHexAllowsSeparators) {
    std::string block, error;
    ASSERT_TRUE(StampBlockFromText("", &block, &error));
    EXPECT_EQ(block, std::string(30, ' '));
    ASSERT_TRUE(StampBlockFromText(std::string(30, 'x'), &block, &error));
    EXPECT_EQ(block, std::string(30, 'x'));
    std::string hex;
    for (int i = 0; i < 30; ++i)
        hex += (i ? ":" : "") + std::string(i % 2 ? "aB" : "0f");
    ASSERT_TRUE(StampBlockFromHex(hex, &block, &error)) << error;
    EXPECT_EQ(block[0], '\x0F');
    EXPECT_EQ(block[1], '\xAB');
    EXPECT_FALSE(StampBlockFromHex(std::string(59, 'a'), &block, &error)) << "half a byte";
}

// A DOS game shows its stamp in code page 437, as the installer shows its texts: the UTF-8 text
// is converted, its 30 bytes counted there, and a character without a place refused ("(c)" as
// the copyright sign would be two bytes a DOS game shows as two other characters).
TEST(StampBlocks, TextGoesIntoTheBlockInCodePage437) {
    std::string block, error;
    ASSERT_TRUE(StampBlockFromText("M\xC3\xBCller 1.0", &block, &error)) << error;
    EXPECT_EQ(block, "M\x81ller 1.0" + std::string(20, ' '));
    std::string thirty;
    for (int i = 0; i < 30; ++i)
        thirty += "\xC3\xA9"; // é: two bytes of UTF-8, one of code page 437
    // The text is 60 bytes in UTF-8 and would be refused if the length were checked before the
    // conversion. One more such letter makes 31 after it, and the message gives that number, not
    // 62.
    ASSERT_TRUE(StampBlockFromText(thirty, &block, &error)) << error;
    EXPECT_EQ(block, std::string(30, '\x82'));
    EXPECT_FALSE(StampBlockFromText("Quarn \xC2\xA9 1995", &block, &error));
    EXPECT_NE(error.find("character U+00A9 has no place in code page 437"), std::string::npos)
        << error;
    EXPECT_FALSE(StampBlockFromText("\x1B[2J", &block, &error)) << "a control character";
    EXPECT_FALSE(StampBlockFromText(thirty + "\xC3\xA9", &block, &error));
    EXPECT_NE(error.find("has 31 bytes in code page 437"), std::string::npos) << error;
}

// Called on plain strings, so the result can be compared whole. The trailer is the last 34 bytes,
// signature and block; only that part is exchanged, and "prog" in front of it must come through as
// it was.
TEST(StampTrailers, ReplaceOneThatIsThereAndNeverTakeAShortFileForOne) {
    const std::string block(30, 'n');
    EXPECT_EQ(WithStampTrailer("prog", block), "prog" + Signature + block);
    const std::string stamped = "prog" + Signature + std::string(30, 'o');
    EXPECT_EQ(WithStampTrailer(stamped, block), "prog" + Signature + block);
    // A program of exactly a trailer's size has none: the new one goes after it.
    const std::string bare = Signature + std::string(30, 'o');
    EXPECT_EQ(WithStampTrailer(bare, block), bare + Signature + block);
}

} // namespace
