// packer: builds the members of a game from its folders, cuts them into volume sets and lays the
// sets out on the media with the installer, from a game manifest or the command line.
#include "tools/packer/Distribution.h"
#include "tools/packer/FloppyImage.h"
#include "tools/packer/FolderChecks.h"
#include "tools/packer/GameTexts.h"
#include "tools/packer/Manifest.h"
#include "tools/packer/MediumReport.h"
#include "tools/packer/MemberArchive.h"
#include "tools/packer/PackRequest.h"
#include "tools/packer/RequiredSpace.h"
#include "tools/packer/SettingsWriter.h"
#include "tools/packer/StampTrailer.h"
#include "tools/packer/Text.h"
#include "tools/packer/VolumeSet.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <tuple>

namespace fs = std::filesystem;

namespace {

// A file on a CD takes whole sectors, so 2049 bytes count as 4096.
constexpr uint32_t CdSectorBytes = 2048;
constexpr uint32_t SectorBytes = 512; // the cluster of a medium given only by its size

// main sets it before the first message; Usage and Fail put it into what they print.
std::string Program = "packer"; // as it was called

// The defaults named here are set elsewhere, such as 1.44m in FloppyDisk and QUARN in SettleSets,
// so a change there needs one here too. The deflate level is the exception: it is put in from its
// constant.
void Usage(std::ostream& out) {
    out << "usage: " << Program << " [options] [MANIFEST.toml] [FOLDER...]\n       " << Program
        << " --list DIR | --check DIR\n"
           "Packs each FOLDER into one member of the set, in the order given, cuts the members\n"
           "into the volume files NAME.001, NAME.002, ... that the installer reads, and lays\n"
           "them out on the media with the installer. A member is the unpacking program with a\n"
           "ZIP archive of its folder appended; the installer runs it in the install directory.\n"
           "Names inside the folders must be DOS 8.3 names; subfolders are kept.\n"
           "\n"
           "The game manifest (a TOML file) describes the whole game: its name, directory, sets,\n"
           "program, stamp, members, texts and media; the packer then also writes the game's\n"
           "settings GAME.CFG and compiles its catalogues. Options override the manifest.\n"
           "      --manifest FILE    the game manifest (also given as a FILE ending in .toml)\n"
           "      --catalogues DIR   the catalogue sources eng.txt, ... (default: catalogue/ in\n"
           "                         the programs' folder)\n"
           "\n"
           "The volumes:\n"
           "  -n, --name NAME        base name of the volume files, a DOS name of 1 to 8\n"
           "                         characters without extension (default QUARN)\n"
           "  -s, --size SIZE        room on each disk: 360k, 720k, 1.2m, 1.44m (floppies), cd,\n"
           "                         or a number of bytes (default 1.44m; the image's format\n"
           "                         with --image; cd with --cd alone)\n"
           "  -f, --first-size SIZE  size of the first volume (default: what disk 1 has left\n"
           "                         beside the installer and its catalogues; SIZE for -o)\n"
           "  -o, --output DIR       write the bare volumes into DIR (the default, into the\n"
           "                         current folder, when no medium is named)\n"
           "      --disk-folders     with -o: volume n into DIR/disk<n>/\n"
           "      --stub FILE        the unpacking program each member starts with (default:\n"
           "                         unpacker beside the packer or in the programs' folder)\n"
           "      --level N          deflate level of the members' files, 1 (fastest) to 9\n"
           "                         (smallest); default "
        << DefaultDeflateLevel
        << "\n"
           "\n"
           "The media:\n"
           "      --floppies DIR     the floppy disks: DIR/disk1/ holds install, its catalogues\n"
           "                         INST*.DIP and NAME.001; DIR/disk<n>/ holds NAME.00<n>\n"
           "      --image FORMAT     with --floppies, also a floppy image DIR/disk<n>.img of\n"
           "                         each disk: 1.44m or 720k (also 1.2m, 360k), made with mtools\n"
           "      --one-folder DIR   the floppy edition with every volume in DIR beside install\n"
           "                         and its catalogues (the disk prompts come; a key goes on)\n"
           "      --cd DIR           the CD: cdinstall, its catalogues, the markers asked for and\n"
           "                         the set, cut for a CD; more sets may share DIR\n"
           "      --marker FILE      put a marker onto the CD: CD.txt (the sets INSTCD, INSTVGA\n"
           "                         and INSTSVGA are there), svga.txt (ask for the room of the\n"
           "                         full install) or patch.txt (a patch); may be repeated\n"
           "      --stamp TEXT       put a stamp trailer with TEXT (up to 30 bytes, padded with\n"
           "                         blanks) at the end of the installer's copy on the medium;\n"
           "                         the installer passes it on to the installed game\n"
           "      --stamp-hex HEX    the same with the 30 bytes given as 60 hexadecimal digits\n"
           "      --programs DIR     the folder of install, cdinstall and INST*.DIP (default:\n"
           "                         the package's library folder, or the build's dist folder)\n"
           "      --dos              the DOS programs instead: INSTALL.COM, CDINSTAL.COM and the\n"
           "                         stub UNPACKER.EXE from the programs' dos/ folder\n"
           "\n"
           "Reading a medium back, each alone:\n"
           "      --list DIR         list the medium in DIR (a CD, the one folder, a floppy disk,\n"
           "                         the parent of disk1/, disk2/, ... or bare volumes): the\n"
           "                         installer, settings and catalogues, each set with its\n"
           "                         volumes, each member with its files and sizes, and the room\n"
           "                         each set needs\n"
           "      --check DIR        check it without installing: the volumes' numbers and the\n"
           "                         set's header, the members across the volumes, each member's\n"
           "                         archive, CRCs and list, GAME.CFG and the catalogues; the\n"
           "                         last line says all good, or the first fault and where, and\n"
           "                         the exit status is 1 on a fault\n"
           "\n"
           "  -h, --help             show this text\n"
           "\n"
           "Without a manifest the floppy installer reads the set QUARN, and the CD installer\n"
           "QUARN or, when CD.txt lies on the CD, INSTCD, INSTVGA or INSTSVGA by the install "
           "type.\n"
           "\n"
           "Examples: "
        << Program << " game.toml\n          " << Program
        << " --floppies out/floppy --image 1.44m --cd out/cd --stamp \"Quarn 1.0\"\n"
           "            program data music\n          "
        << Program << " --check out/floppy\n";
}

// Answers false so that a caller can report and give up in one step, as in `return Fail(error)` or
// `parsed || Fail(error)`. It does not end the program: the caller must pass the failure on.
bool Fail(const std::string& message) {
    std::cerr << Program << ": " << message << "\n";
    return false;
}

// Answers 0 to go on, -1 after the help, otherwise the exit code.
int ParseArguments(int argc, char** argv, PackRequest* options) {
    // Arguments are taken from left to right, so a single-valued option given twice keeps the last
    // value. The order of the folders matters, because it becomes the order of the members. A lone
    // "-" counts as a folder or manifest, not as an option.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Moves `i` past the value, so the loop does not read it again as an argument. The value
        // is taken whatever it looks like: after --name, "-x" is a name.
        const auto value = [&](std::string* field) {
            if (i + 1 >= argc) {
                Fail(argument + " needs a value");
                return false;
            }
            *field = argv[++i];
            return true;
        };
        std::string text;
        bool ok = true;
        if (argument == "-h" || argument == "--help") {
            Usage(std::cout);
            return -1;
        }
        if (argument == "--manifest")
            ok = value(&options->Manifest);
        else if (argument == "-n" || argument == "--name")
            ok = value(&options->Name);
        else if (argument == "-s" || argument == "--size")
            ok = value(&options->Size);
        else if (argument == "-f" || argument == "--first-size")
            ok = value(&options->FirstSize);
        else if (argument == "-o" || argument == "--output")
            ok = value(&options->Output);
        else if (argument == "--stub")
            ok = value(&options->Stub);
        else if (argument == "--level") {
            ok = value(&text);
            // Exactly one digit passes, so "10" and "0" are refused. A level of 0 in the request
            // therefore means that none was given, which Settle relies on.
            if (ok && (text.size() != 1 || text[0] < '1' || text[0] > '9')) {
                Fail("--level takes a deflate level from 1 to 9, not \"" + text + "\"");
                return 2;
            }
            if (ok)
                options->Level = text[0] - '0';
        } else if (argument == "--disk-folders")
            options->DiskFolders = true;
        else if (argument == "--floppies")
            ok = value(&options->Floppies);
        else if (argument == "--image")
            ok = value(&options->Image);
        else if (argument == "--one-folder")
            ok = value(&options->OneFolder);
        else if (argument == "--cd")
            ok = value(&options->Cd);
        else if (argument == "--marker") {
            ok = value(&text);
            // Without a value an empty marker is added, but the check of `ok` below ends the run
            // before it is used.
            options->Markers.push_back(text);
        } else if (argument == "--stamp") {
            ok = value(&options->StampText);
            // Kept apart from the text, so that an empty stamp that was asked for differs from no
            // stamp.
            options->StampGiven = true;
        } else if (argument == "--stamp-hex") {
            ok = value(&options->StampHex);
            options->StampHexGiven = true;
        } else if (argument == "--programs")
            ok = value(&options->Programs);
        else if (argument == "--catalogues")
            ok = value(&options->Catalogues);
        else if (argument == "--dos")
            options->Dos = true;
        else if (argument == "--list" || argument == "--check") {
            // main takes these two when they come first, so here they stand behind another
            // argument.
            Fail(argument + " goes alone: " + Program + " " + argument + " DIR");
            return 2;
        } else if (argument.size() > 1 && argument[0] == '-') {
            Fail("unknown option " + argument + " (" + Program + " --help lists them)");
            return 2;
        } else if (options->Manifest.empty() && LooksLikeManifest(argument))
            options->Manifest = argument;
        else
            options->Folders.push_back(argument);
        if (!ok)
            return 2;
    }
    return 0;
}

// What a run of the command line asks that cannot go together.
const char* Conflict(const PackRequest& options) {
    // main calls this after the manifest has been merged in, so a conflict between an option and a
    // manifest entry is found as well as one between two options.
    if (!options.Image.empty() && options.Floppies.empty())
        return "--image makes images of the floppy disks: name their folder with --floppies";
    if (!options.Markers.empty() && options.Cd.empty())
        return "--marker puts a marker onto the CD: name its folder with --cd";
    if (options.StampGiven && options.StampHexGiven)
        return "give the stamp either as text (--stamp) or in hexadecimal (--stamp-hex)";
    if ((options.StampGiven || options.StampHexGiven) && !options.Layout())
        return "the stamp goes onto the installer's copy on a medium: name one with "
               "--floppies, --one-folder or --cd";
    return nullptr;
}

std::string PackerFolder() {
    std::error_code failure;
    // The link leads to the running program itself, however it was called, so files beside it are
    // found even when it was started through PATH. If the link cannot be read, the current folder
    // stands in.
    const fs::path self = fs::read_symlink("/proc/self/exe", failure);
    return failure ? "." : self.parent_path().string();
}

// The disk's room and its cluster: those of the preset named, else a sector.
bool ParseDiskSize(const std::string& text, uint32_t* room, uint32_t* cluster, std::string* error) {
    if (!ParseVolumeSize(text, room, error))
        return false;
    // "720k" gives clusters of 1024 bytes, "1.44m" of 512 and "cd" of 2048. A plain number of
    // bytes names no format and gets 512.
    const FloppyFormat* format = FindFloppyFormat(LowerAscii(text));
    *cluster = format != nullptr          ? format->ClusterBytes
               : LowerAscii(text) == "cd" ? CdSectorBytes
                                          : SectorBytes;
    return true;
}

// A volume set as it is packed.
struct PackedSet {
    std::string Name;
    std::vector<std::vector<std::string>> Folders; // of each member
    // The whole bytes of each member, ready to be cut. Members and Contents are filled together by
    // BuildSet and follow the order of Folders.
    std::vector<std::string> Members;
    std::vector<MemberContent> Contents;
    std::vector<std::string> FloppyVolumes; // for -o, --floppies and --one-folder
    // The same members are cut a second time for the CD, because its volumes have other sizes than
    // the floppies'.
    std::vector<std::string> CdVolumes;
};

// Everything that goes onto the media, settled before anything is written.
struct Distribution {
    PackedSet Plain;              // the floppies' set, the bare volumes' and a CD's without CD.txt
    std::vector<PackedSet> Types; // a CD's with CD.txt, from a manifest: install types 1 to 3
    MediumFile FloppyProgram;
    MediumFile CdProgram;
    std::vector<MediumFile> Catalogues;
    std::vector<MediumFile> Markers;
    // Points into the fixed table of formats; null when no images are asked for.
    const FloppyFormat* Image = nullptr;

    // A game from a manifest: its settings file and its own catalogues go onto the media.
    const GameManifest* Game = nullptr;
    // False when the plain set has only its default name. The settings then keep the set names
    // that DefaultGameSettings gave them.
    bool NameGiven = false;
    std::string CatalogueSources;
    // Made twice in a run with a manifest and a medium: first with the largest figures, to test
    // the room, then with the real ones.
    MediumFile Settings;
};

// Disk 1's files beside the first volume: install, the catalogues and the game's settings.
std::vector<MediumFile> FloppyFiles(const Distribution& d) {
    // The program must stay first, because CdFiles replaces entry 0 with the CD's program.
    std::vector<MediumFile> files = {d.FloppyProgram};
    files.insert(files.end(), d.Catalogues.begin(), d.Catalogues.end());
    if (d.Game != nullptr)
        files.push_back(d.Settings);
    return files;
}

// The CD's files beside its sets: the same with cdinstall, and the markers.
std::vector<MediumFile> CdFiles(const Distribution& d) {
    std::vector<MediumFile> files = FloppyFiles(d);
    files[0] = d.CdProgram;
    files.insert(files.end(), d.Markers.begin(), d.Markers.end());
    return files;
}

bool PlainSetUsed(const PackRequest& options, const Distribution& d) {
    // With sets for the install types the CD carries those instead, so the plain set is needed
    // only if floppies, one folder or bare volumes are written too.
    return options.BareVolumes() || options.FloppyLayout() ||
           (!options.Cd.empty() && d.Types.empty());
}

// Either the plain set alone or the type sets alone, in the order they are laid out. The pointers
// reach into `d`, so Types must not grow while they are in use.
std::vector<PackedSet*> CdSets(Distribution* d) {
    std::vector<PackedSet*> sets;
    if (d->Types.empty())
        sets.push_back(&d->Plain);
    for (PackedSet& set : d->Types)
        sets.push_back(&set);
    return sets;
}

// The sets the run packs.
std::vector<PackedSet*> UsedSets(const PackRequest& options, Distribution* d) {
    std::vector<PackedSet*> sets;
    // Unlike CdSets, this covers every medium: floppies together with a CD of type sets give the
    // plain set and all the types. Each set appears once, so it is packed once even when two media
    // share it.
    if (PlainSetUsed(options, *d))
        sets.push_back(&d->Plain);
    if (!options.Cd.empty())
        for (PackedSet& set : d->Types)
            sets.push_back(&set);
    return sets;
}

// Cuts the packed members without changing them, so PlanFloppies and PlanCd can each cut the same
// set to their own sizes. The plan needs only the members' lengths; the bytes are used when each
// volume is rendered.
bool CutSet(const PackedSet& set, VolumeSizes sizes, std::vector<std::string>* volumes) {
    std::vector<uint64_t> lengths;
    for (const std::string& member : set.Members)
        lengths.push_back(member.size());
    const SetPlan plan = PlanVolumeSet(lengths, sizes);
    if (!plan.Error.empty())
        return Fail(plan.Error);
    volumes->clear();
    for (size_t v = 0; v < plan.Volumes.size(); ++v)
        volumes->push_back(RenderVolume(plan, v, set.Members));
    return true;
}

bool FirstVolumeSize(const PackRequest& options, uint32_t room, uint32_t cluster, uint64_t taken,
                     const char* where, uint32_t* first) {
    std::string error;
    // A first size that was given is used as it is, without a look at the room that is left.
    if (!options.FirstSize.empty())
        return ParseVolumeSize(options.FirstSize, first, &error) || Fail(error);
    *first = FirstVolumeRoom(room, taken, cluster);
    if (*first < MinFirstVolumeSize) {
        // `taken` comes in whole clusters and the smallest first volume is rounded up to match.
        // With a room of 1457664, 1457152 taken and a smallest volume that rounds to 1024, 512
        // bytes are missing.
        const uint64_t missing = taken + SpaceTaken(MinFirstVolumeSize, cluster) - room;
        return Fail("the installer and its catalogues take " + Counted(taken, "byte") + " of " +
                    where + "'s " + std::to_string(room) +
                    ", leaving no room for the first volume: " + Counted(missing, "byte") +
                    " missing; choose a larger size with -s, the first volume's size with -f" +
                    (options.Dos ? std::string()
                                 : std::string(", or the smaller DOS programs with --dos")));
    }
    return true;
}

// The floppies' room and cluster.
bool FloppyDisk(const PackRequest& options, const Distribution& d, uint32_t* room,
                uint32_t* cluster) {
    // The size given comes first, then that of the image's format, then 1.44m. With --image 720k
    // and no -s, the volumes are therefore cut for a 720k disk.
    std::string sizeText = options.Size;
    if (sizeText.empty())
        sizeText = d.Image != nullptr ? d.Image->Name : "1.44m";
    std::string error;
    if (!ParseDiskSize(sizeText, room, cluster, &error))
        return Fail(error);
    // Bare volumes alone may have a CD's size, so the refusal holds only when a floppy layout is
    // written.
    if (options.FloppyLayout() && LowerAscii(sizeText) == "cd")
        return Fail("the floppies need a floppy's size, not a CD's: give -s 1.44m, 720k, ... "
                    "(--cd lays out the CD)");
    // The files end up in the image, so its clusters count even when -s names another size: -s
    // 720k with a 1.44m image counts in clusters of 512 bytes.
    if (d.Image != nullptr)
        *cluster = d.Image->ClusterBytes;
    return true;
}

// The CD's room and cluster: its own -s alone, a CD's beside the floppies.
bool CdDisk(const PackRequest& options, uint32_t* room, uint32_t* cluster) {
    *room = VolumeSizeCd;
    *cluster = CdSectorBytes;
    std::string error;
    // Stops at the first part that holds: the CD's figures set above stay unless the CD owns the
    // sizes and one was given. Only a size that cannot be read reaches Fail.
    return !options.CdOwnsSizes() || options.Size.empty() ||
           ParseDiskSize(options.Size, room, cluster, &error) || Fail(error);
}

// What the CD holds beside the set `base`: its files, and the other sets in its folder.
uint64_t CdTaken(const PackRequest& options, const Distribution& d, const std::string& base,
                 uint32_t cluster) {
    const std::vector<MediumFile> files = CdFiles(d);
    uint64_t taken = SpaceTaken(files, cluster);
    // On a first run the folder may not exist yet; then only the files about to be written count.
    std::error_code failure;
    if (fs::is_directory(options.Cd, failure))
        taken += OtherFilesTaken(options.Cd, files, base, cluster);
    return taken;
}

// The room of each medium's first volume, before anything is packed: what a disk 1 or the CD
// lacks is known from the programs, catalogues and settings alone.
bool CheckRoomBeforePacking(const PackRequest& options, Distribution* d) {
    // Compressing the folders is the long part of a run, so a medium that is too full is reported
    // before it. The first sizes worked out here are thrown away: PlanFloppies and PlanCd compute
    // them again from the final files.
    uint32_t room = 0, cluster = 0, first = 0;
    if (options.FloppyLayout() && options.FirstSize.empty() &&
        (!FloppyDisk(options, *d, &room, &cluster) ||
         !FirstVolumeSize(options, room, cluster, SpaceTaken(FloppyFiles(*d), cluster), "disk 1",
                          &first)))
        return false;
    if (options.Cd.empty() || (options.CdOwnsSizes() && !options.FirstSize.empty()))
        return true;
    // Here a first size, if one was given, belongs to the floppies. The copy drops it, so that the
    // CD's first volume is measured by the room that is left.
    PackRequest cd = options;
    cd.FirstSize.clear();
    // Only the first set can be tested now. The room for a later one depends on how large the
    // volumes before it turn out.
    return CdDisk(options, &room, &cluster) &&
           FirstVolumeSize(cd, room, cluster, CdTaken(options, *d, CdSets(d)[0]->Name, cluster),
                           "the CD", &first);
}

// Makes one cut that serves the bare volumes, the floppies and the one folder. If bare volumes are
// written beside a floppy layout, their first volume is therefore as short as that of disk 1.
bool PlanFloppies(const PackRequest& options, Distribution* d) {
    uint32_t room = 0, cluster = 0;
    if (!FloppyDisk(options, *d, &room, &cluster))
        return false;
    VolumeSizes sizes;
    sizes.Other = room;
    std::string error;
    if (options.FloppyLayout()) {
        if (!FirstVolumeSize(options, room, cluster, SpaceTaken(FloppyFiles(*d), cluster), "disk 1",
                             &sizes.First))
            return false;
    } else if (options.FirstSize.empty()) {
        // Bare volumes on their own share no disk with an installer, so the first may fill the
        // whole room.
        sizes.First = room;
    } else if (!ParseVolumeSize(options.FirstSize, &sizes.First, &error)) {
        return Fail(error);
    }
    PackedSet& set = d->Plain;
    if (!CutSet(set, sizes, &set.FloppyVolumes))
        return false;
    if (d->Image == nullptr)
        return true;
    // The sizes given with -s and -f need not fit the image, so each disk is measured in the
    // image's own clusters. A volume cut to 1457664 bytes, for example, fails against the 730112
    // of a 720k image.
    for (size_t v = 0; v < set.FloppyVolumes.size(); ++v) {
        std::vector<MediumFile> disk;
        // Only disk 1 also carries the installer, the catalogues and the settings.
        if (v == 0)
            disk = FloppyFiles(*d);
        disk.push_back(MediumFile{VolumeFileName(set.Name, v), set.FloppyVolumes[v]});
        const uint64_t taken = SpaceTaken(disk, d->Image->ClusterBytes);
        if (taken > d->Image->Room)
            return Fail("disk " + std::to_string(v + 1) + " takes " + Counted(taken, "byte") +
                        ", more than a " + d->Image->Name + " floppy holds (" +
                        std::to_string(d->Image->Room) + "): choose a smaller size with -s");
    }
    return true;
}

bool PlanCd(const PackRequest& options, Distribution* d) {
    uint32_t room = 0, cluster = 0;
    if (!CdDisk(options, &room, &cluster))
        return false;
    // If the CD does not own the sizes, -f was meant for the floppies and is dropped. If it does,
    // -f sets the first volume of every set on the CD.
    PackRequest cdOptions = options;
    if (!options.CdOwnsSizes())
        cdOptions.FirstSize.clear();
    // Later sets share the CD with those before them, so their volumes are added up in whole
    // sectors. Volumes of 1000000 and 500 bytes add 1001472 and 2048, and the next set's first
    // volume gets that much less.
    uint64_t before = 0; // the sets of this run laid out ahead of the next
    for (PackedSet* set : CdSets(d)) {
        VolumeSizes sizes;
        sizes.Other = room;
        if (!FirstVolumeSize(cdOptions, room, cluster,
                             CdTaken(options, *d, set->Name, cluster) + before, "the CD",
                             &sizes.First) ||
            !CutSet(*set, sizes, &set->CdVolumes))
            return false;
        for (const std::string& volume : set->CdVolumes)
            before += SpaceTaken(volume.size(), cluster);
    }
    return true;
}

// A folder the packer writes must not be one it packs: the next run would pack the set into
// the game. Nor may it pack a folder it writes a disk into.
bool CheckFoldersApart(const PackRequest& options, const std::vector<std::string>& inputs) {
    // Media that are not asked for leave empty names here, which FoldersOverlap skips. Bare
    // volumes without a folder go into the current one, so "." stands for it.
    std::vector<std::string> outputs = {options.Floppies, options.OneFolder, options.Cd};
    if (options.BareVolumes())
        outputs.push_back(options.Output.empty() ? "." : options.Output);
    // The floppies always go into disk<n> folders, the bare volumes only with --disk-folders.
    // Elsewhere a packed folder may be called disk1.
    std::vector<std::string> diskParents = {options.Floppies};
    if (options.DiskFolders)
        diskParents.push_back(options.Output.empty() ? "." : options.Output);
    const std::string problem = FoldersOverlap(outputs, diskParents, inputs);
    return problem.empty() || Fail(problem);
}

// The game's settings from the manifest and the sets' computed spaces; `provisional` puts the
// largest figures in, for the room a settings file can take before the members are packed.
bool SettleSettings(const PackRequest& options, Distribution* d, bool provisional,
                    GameSettings* settings, uint64_t typeSpace[InstallTypes]) {
    const GameManifest& m = *d->Game;
    // The defaults come first, so that each field the manifest or the command line leaves out
    // keeps a usable value.
    DefaultGameSettings(settings);
    // Writes the text and a closing null, one byte more than the text is long. The field must have
    // room for both, since nothing is cut here.
    const auto copy = [](char* field, const std::string& text) {
        text.copy(field, text.size());
        field[text.size()] = '\0';
    };
    if (d->NameGiven) {
        copy(settings->FloppySet, options.Name);
        copy(settings->CdSet, options.Name);
    }
    for (size_t type = 0; type < d->Types.size(); ++type)
        copy(settings->TypeSet[type], d->Types[type].Name);
    if (m.Directory)
        copy(settings->Directory, *m.Directory);
    if (m.Program)
        copy(settings->Program, *m.Program);
    if (m.CdLetter)
        copy(settings->CdLetter, *m.CdLetter);

    // The largest figure a 32-bit field holds. It also has the most digits, so a provisional text
    // is never shorter in its number than the final one.
    constexpr uint64_t Largest = 0xFFFFFFFF;
    const uint32_t cluster = m.Cluster.value_or(DefaultClusterBytes);
    const auto needs = [&](const PackedSet& set) -> uint64_t {
        return provisional || set.Contents.empty() ? Largest : RequiredSpace(set.Contents, cluster);
    };
    // 0 marks a plain set that this run does not pack, as with a CD of type sets alone.
    uint64_t plain = d->Plain.Contents.empty() && !provisional ? 0 : needs(d->Plain);
    uint64_t types[InstallTypes] = {};
    uint64_t largest = plain;
    for (size_t type = 0; type < d->Types.size(); ++type) {
        types[type] = needs(d->Types[type]);
        largest = std::max(largest, types[type]);
    }
    // With no plain set of its own, the general figure is that of the largest type: types of 3, 5
    // and 8 megabytes give 8.
    if (plain == 0)
        plain = largest;
    // This must come before the figures are narrowed to 32 bits below, or a set of 4294967296
    // bytes would be stored as 0. The provisional figure equals the limit and passes.
    for (PackedSet* set : UsedSets(options, d)) {
        const uint64_t space = needs(*set);
        if (space > Largest)
            return Fail("the set " + set->Name + " needs " + Counted(space, "byte") +
                        " on the destination, more than the installer's figures reach (" +
                        std::to_string(Largest) + ")");
    }
    // A figure from the manifest goes before the computed one, also in the provisional round.
    const auto figure = [&](SpaceRow row, uint64_t computed) {
        return m.Space[row] ? *m.Space[row] : static_cast<uint32_t>(computed);
    };
    settings->Space = figure(SpaceNoMarker, plain);
    settings->SvgaSpace = figure(SpaceSvga, plain);
    for (int type = 0; type < InstallTypes; ++type) {
        // The rows of the three types must follow each other in SpaceRow, since the type is added
        // to the first. Without type sets each type gets the plain set's figure.
        settings->TypeSpace[type] = figure(static_cast<SpaceRow>(SpaceType1 + type),
                                           d->Types.empty() ? plain : types[type]);
        // The catalogues take their sizes from here, so the installer's texts and its settings
        // show the same figures.
        typeSpace[type] = settings->TypeSpace[type];
    }
    settings->PatchSpace = figure(SpacePatch, largest);
    return true;
}

// The game's settings file and catalogues, with the figures as they stand.
bool SettleGameFiles(const PackRequest& options, Distribution* d, bool provisional) {
    // Settle calls this twice. The provisional round gives the room check its files and brings
    // faults in the texts to light before the packing. The final round replaces both the settings
    // and the catalogues, because the sizes stand in each.
    GameSettings settings;
    GameTexts texts;
    if (!SettleSettings(options, d, provisional, &settings, texts.TypeSpace))
        return false;
    d->Settings = MediumFile{GAME_SETTINGS_FILE_NAME, WriteGameSettings(settings), false};
    const GameManifest& m = *d->Game;
    // Without a name in the manifest, the texts keep the shipped one that GameTexts starts with.
    if (m.Name) {
        texts.Name = *m.Name;
        texts.NamePlace = m.NamePlace;
    }
    if (m.Program)
        texts.Program = *m.Program;
    texts.Texts = m.Texts;
    std::vector<std::string> errors;
    if (!CompileGameCatalogues(d->CatalogueSources, texts, &d->Catalogues, &errors)) {
        for (const std::string& error : errors)
            Fail(error);
        return false;
    }
    // Only the final round prints, so the provisional figures never show.
    if (!provisional) {
        std::cout << "settings " << GAME_SETTINGS_FILE_NAME << ": set " << settings.FloppySet
                  << ", directory " << settings.Directory << ", program " << settings.Program
                  << ", " << settings.Space << " bytes needed";
        if (!d->Types.empty())
            std::cout << " (install types: " << settings.TypeSpace[0] << ", "
                      << settings.TypeSpace[1] << ", " << settings.TypeSpace[2] << ")";
        std::cout << "\n";
    }
    return true;
}

bool BuildSet(const std::string& stub, int level, PackedSet* set) {
    set->Members.clear();
    set->Contents.clear();
    // Members are numbered from 1 in the order of the folders, and the number goes into the member
    // itself through BuildMember. Changing the order of the folders thus changes the members.
    for (size_t m = 0; m < set->Folders.size(); ++m) {
        std::string member, error;
        FolderSummary summary;
        const unsigned number = static_cast<unsigned>(m + 1);
        if (!BuildMember(stub, set->Folders[m], number, level, &member, &summary, &error))
            return Fail(error);
        std::string folders;
        for (const std::string& folder : set->Folders[m])
            folders += (folders.empty() ? "" : " + ") + folder;
        std::cout << set->Name << " member " << number << " (" << VerificationListName(number)
                  << "): " << folders << ", " << Counted(summary.Files, "file") << ", "
                  << Counted(summary.Directories, "folder") << ", "
                  << Counted(summary.Bytes, "byte") << "; member " << Counted(member.size(), "byte")
                  << "\n";
        // The size must be read before the next line moves the member away. The list of entries
        // can be moved here because the counts printed above are no longer needed.
        set->Contents.push_back(MemberContent{member.size(), std::move(summary.Entries)});
        set->Members.push_back(std::move(member));
    }
    return true;
}

// The members of each set, from the command line's folders or the manifest's.
bool SettleSets(const PackRequest& options, const GameManifest* m, Distribution* d) {
    d->Plain.Name = options.Name.empty() ? "QUARN" : options.Name;
    d->NameGiven = !options.Name.empty();
    // Each folder of the command line makes a member of its own, while a member of the manifest
    // may join several. Folders on the command line replace the manifest's plain members but not
    // its type sets.
    for (const std::string& folder : options.Folders)
        d->Plain.Folders.push_back({folder});
    if (m != nullptr && options.Folders.empty())
        for (const ManifestMember& member : m->Members)
            d->Plain.Folders.push_back(member.Folders);
    if (m != nullptr)
        for (const ManifestSet& type : m->TypeSets) {
            PackedSet set;
            set.Name = type.Name;
            for (const ManifestMember& member : type.Members)
                set.Folders.push_back(member.Folders);
            d->Types.push_back(std::move(set));
        }
    // An empty plain set is no fault when the run writes only a CD with type sets.
    if (d->Plain.Folders.empty() && PlainSetUsed(options, *d))
        return Fail(m == nullptr ? "no folders given: name one folder for each member (" + Program +
                                       " --help)"
                                 : Describe(ManifestPlace{m->File}) +
                                       "no members: give the game's folders as [[member]] "
                                       "folder = \"...\", or on the command line");
    // The extension belongs to the volume's number, as in QUARN.001, so the name itself may hold
    // no dot.
    if (!IsDosName(d->Plain.Name) || d->Plain.Name.find('.') != std::string::npos)
        return Fail("\"" + d->Plain.Name +
                    "\" is not a base name for volume files: a DOS name of 1 to 8 characters "
                    "without extension");
    // All the folders that will be read are gathered first, because each has to be compared with
    // every output folder.
    std::vector<std::string> inputs;
    for (PackedSet* set : UsedSets(options, d))
        for (const std::vector<std::string>& folders : set->Folders)
            for (const std::string& folder : folders) {
                std::error_code failure;
                if (!fs::is_directory(folder, failure))
                    return Fail("folder " + folder + " does not exist or is not a folder");
                inputs.push_back(folder);
            }
    if (!CheckFoldersApart(options, inputs))
        return false;
    if (m == nullptr || !m->Program)
        return true;
    // Each set must hold the program by itself, because an installation reads only one of them.
    // Within a set it may lie in any folder of any member, and upper and lower case do not matter.
    for (PackedSet* set : UsedSets(options, d)) {
        bool held = false;
        for (const std::vector<std::string>& folders : set->Folders)
            for (const std::string& folder : folders)
                held = held || FolderHolds(folder, *m->Program);
        if (!held)
            return Fail(Describe(m->ProgramPlace) + "game.program \"" + *m->Program +
                        "\", which receives the stamp, is in no member of the set " + set->Name);
    }
    return true;
}

bool SettleMarkers(const PackRequest& options, Distribution* d) {
    std::vector<std::string> names = options.Markers;
    // Sets for the install types are read only when CD.txt is on the CD, so the marker is added if
    // it was not asked for. "cd" and "cd.txt" in any case count as asked for, which avoids adding
    // it twice.
    const bool typeSets = !d->Types.empty();
    if (typeSets && std::none_of(names.begin(), names.end(), [](const std::string& name) {
            return LowerAscii(name) == "cd.txt" || LowerAscii(name) == "cd";
        }))
        names.insert(names.begin(), "CD.txt");
    for (const std::string& name : names) {
        MediumFile marker;
        // The message names a place in the manifest only when the markers in use are the
        // manifest's own, not those of the command line.
        if (!FindMarker(name, &marker))
            return Fail((d->Game != nullptr && options.Markers == d->Game->Markers
                             ? Describe(d->Game->MarkersPlace)
                             : std::string()) +
                        "\"" + name + "\" is not a marker: give CD.txt, svga.txt or patch.txt");
        // The opposite case: with a manifest, the marker without type sets would send the
        // installer to sets that are not there. Without a manifest it is allowed, since those sets
        // can be packed in runs of their own.
        if (d->Game != nullptr && marker.Name == "CD.txt" && !typeSets)
            return Fail(Describe(d->Game->MarkersPlace) +
                        "CD.txt makes the installer read a set for each install type: give "
                        "them as [cd.type1], [cd.type2] and [cd.type3]");
        d->Markers.push_back(marker);
    }
    return true;
}

// The stub named with --stub goes first, then the DOS one with --dos, then the one beside the
// packer, then the one in the programs' folder. If none is found, the path beside the packer is
// answered, so that the caller's message names a file.
std::string StubPath(const PackRequest& options, const std::string& programs) {
    if (!options.Stub.empty())
        return options.Stub;
    if (options.Dos)
        return (fs::path(programs) / "dos" / "UNPACKER.EXE").string();
    const std::string beside = (fs::path(PackerFolder()) / "unpacker").string();
    std::error_code failure;
    if (!fs::exists(beside, failure) && !programs.empty())
        return (fs::path(programs) / "unpacker").string();
    return beside;
}

// The order matters: names, folders, formats, stamp and programs are checked first, then the room,
// and only then are the members packed. The final settings follow, and the cutting comes last
// because it needs the sizes of everything else on the disk.
bool Settle(const PackRequest& options, const GameManifest* manifest, Distribution* d) {
    d->Game = manifest;
    if (!SettleSets(options, manifest, d))
        return false;
    if (!options.Image.empty()) {
        d->Image = FindFloppyFormat(LowerAscii(options.Image));
        if (d->Image == nullptr)
            return Fail((manifest != nullptr && manifest->Image == options.Image
                             ? Describe(manifest->ImagePlace)
                             : std::string()) +
                        "\"" + options.Image +
                        "\" is not a floppy image's format: give 1.44m, 720k, 1.2m or 360k");
        // mtools are looked for only when images are asked for, so other runs do without them.
        const std::string missing = MtoolsMissing();
        if (!missing.empty())
            return Fail("the images need mtools: " + missing);
    }
    InstallerSource source;
    source.Dos = options.Dos;
    // With a manifest the catalogues are compiled from their sources, so the ready-made ones are
    // not asked for.
    source.Catalogues = manifest == nullptr;
    std::string error;
    if (options.StampGiven && !StampBlockFromText(options.StampText, &source.StampBlock, &error))
        return Fail((manifest != nullptr && manifest->Stamp == options.StampText
                         ? Describe(manifest->StampPlace)
                         : std::string()) +
                    error);
    if (options.StampHexGiven && !StampBlockFromHex(options.StampHex, &source.StampBlock, &error))
        return Fail(error);
    // Bare volumes need no installer, so the programs' folder may be missing for them. With --dos
    // it is needed even then, because the stub comes from its dos/ folder.
    if (options.Layout() || options.Dos) {
        source.Folder =
            options.Programs.empty() ? FindProgramsFolder(PackerFolder()) : options.Programs;
        if (source.Folder.empty())
            return Fail("cannot find the installer programs beside the packer: name their "
                        "folder with --programs");
    }
    std::vector<MediumFile> files;
    for (const auto& [wanted, edition, program] :
         {std::tuple{options.FloppyLayout(), Edition::Floppy, &d->FloppyProgram},
          std::tuple{!options.Cd.empty(), Edition::Cd, &d->CdProgram}}) {
        if (!wanted)
            continue;
        if (!LoadInstallerFiles(source, edition, &files, &error))
            return Fail(error);
        *program = files[0];
        // The program comes first in the list and the rest are catalogues. Both editions share one
        // list of catalogues: when both are loaded, the CD's replaces that of the floppies.
        d->Catalogues.assign(files.begin() + 1, files.end());
    }
    // The markers take room on the CD, so they must be known before the room is checked.
    if (!options.Cd.empty() && !SettleMarkers(options, d))
        return false;
    if (manifest != nullptr && options.Layout()) {
        d->CatalogueSources = options.Catalogues.empty()
                                  ? (fs::path(source.Folder) / "catalogue").string()
                                  : options.Catalogues;
        if (!SettleGameFiles(options, d, true))
            return false;
    } else if (manifest == nullptr && d->NameGiven) {
        const std::string name = LowerAscii(d->Plain.Name);
        // Only a note, since the volumes are still sound for an installer that is told their name
        // by other means.
        if (name != "quarn" && name != "instcd" && name != "instvga" && name != "instsvga")
            std::cerr << Program << ": note: without a manifest the installer reads the set "
                      << "QUARN (INSTCD, INSTVGA, INSTSVGA with CD.txt), not " << d->Plain.Name
                      << "; pack from a manifest to name the game's set\n";
    }
    if (!CheckRoomBeforePacking(options, d))
        return false;

    const std::string stubPath = StubPath(options, source.Folder);
    std::string stub;
    // An empty stub counts as unreadable: each member starts with it and could not run without it.
    if (!ReadWholeFile(stubPath, &stub) || stub.empty())
        return Fail("cannot read the unpacking program " + stubPath + " (give it with --stub)");
    const int level = options.Level != 0 ? options.Level : DefaultDeflateLevel;
    for (PackedSet* set : UsedSets(options, d))
        if (!BuildSet(stub, level, set))
            return false;
    // Must come after the packing, which gives the real sizes, and before the cutting, which
    // measures the settings and catalogues as part of disk 1 and the CD.
    if (manifest != nullptr && options.Layout() && !SettleGameFiles(options, d, false))
        return false;
    if ((options.BareVolumes() || options.FloppyLayout()) && !PlanFloppies(options, d))
        return false;
    return options.Cd.empty() || PlanCd(options, d);
}

std::string Listed(const std::vector<MediumFile>& files) {
    std::string names;
    for (const MediumFile& file : files)
        names += (names.empty() ? "" : ", ") + file.Name;
    return names;
}

// Writes `count` volumes from index `first` on. The index starts at 0 and the file names at 001,
// so index 0 of QUARN is QUARN.001. The range must lie within `volumes`.
bool WriteVolumes(const std::string& folder, const std::string& base,
                  const std::vector<std::string>& volumes, size_t first, size_t count) {
    std::vector<MediumFile> files;
    for (size_t v = first; v < first + count; ++v)
        files.push_back(MediumFile{VolumeFileName(base, v), volumes[v]});
    std::string error;
    if (!WriteMediumFiles(folder, files, &error))
        return Fail(error);
    for (size_t v = first; v < first + count; ++v)
        std::cout << "volume " << (fs::path(folder) / files[v - first].Name).string() << ": "
                  << volumes[v].size() << " bytes\n";
    return true;
}

// A disk's volume label: the set's name and the disk's number, in the 11 characters a label has.
std::string DiskLabel(const std::string& base, size_t disk) {
    const std::string number = std::to_string(disk);
    std::string label = base + " " + number;
    // QUARN and 2 give "QUARN 2", and INSTSVGA and 12 just fit as "INSTSVGA 12". With disk 123 the
    // blank is dropped, giving "INSTSVGA123". A name that is still too long loses its end, never
    // the number.
    if (label.size() > 11)
        label = base.substr(0, 11 - number.size()) + number;
    for (char& c : label)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return label;
}

// Each disk's folder is written first and its image is then made from the files in it, so the two
// hold the same. Disks that are no longer needed are removed only after all the new ones are
// complete.
bool WriteFloppies(const PackRequest& options, const Distribution& d) {
    const PackedSet& set = d.Plain;
    const std::vector<std::string>& volumes = set.FloppyVolumes;
    const std::vector<MediumFile> installer = FloppyFiles(d);
    std::string error;
    for (size_t v = 0; v < volumes.size(); ++v) {
        const fs::path disk = fs::path(options.Floppies) / ("disk" + std::to_string(v + 1));
        if (v == 0) {
            if (!WriteMediumFiles(disk.string(), installer, &error))
                return Fail(error);
            std::cout << "disk 1 (" << disk.string() << "): " << Listed(installer) << "\n";
        }
        if (!WriteVolumes(disk.string(), set.Name, volumes, v, 1))
            return false;
        const fs::path image = disk.string() + ".img";
        std::error_code failure;
        if (d.Image == nullptr) {
            // An image of an earlier run would no longer match its disk.
            if (fs::remove(image, failure))
                std::cout << "removed " << image.string() << "\n";
            continue;
        }
        std::vector<std::string> files;
        if (v == 0)
            for (const MediumFile& file : installer)
                files.push_back((disk / file.Name).string());
        // The volume goes last, after the installer's files on disk 1, and is the only file on the
        // other disks.
        files.push_back((disk / VolumeFileName(set.Name, v)).string());
        if (!WriteFloppyImage(image.string(), *d.Image, DiskLabel(set.Name, v + 1), files, &error))
            return Fail(error);
        std::cout << "image " << image.string() << ": " << d.Image->Name << " floppy\n";
    }
    // The disks of an earlier, longer set.
    for (size_t n = volumes.size() + 1;; ++n) {
        const fs::path disk = fs::path(options.Floppies) / ("disk" + std::to_string(n));
        const fs::path image = disk.string() + ".img";
        std::error_code failure;
        const bool diskThere = fs::is_directory(disk, failure);
        const bool imageThere = fs::exists(image, failure);
        if (!diskThere && !imageThere)
            return true;
        if (diskThere) {
            // Only this set's volume is taken out, and the folder goes only if that leaves it
            // empty, so other files put there are kept. Disk n holds the volume with index n - 1.
            fs::remove(disk / VolumeFileName(set.Name, n - 1), failure);
            if (fs::is_empty(disk, failure))
                fs::remove(disk, failure);
        }
        fs::remove(image, failure);
        std::cout << "removed disk " << n << " of an earlier set\n";
    }
}

bool WriteFolder(const std::string& folder, const std::vector<MediumFile>& files,
                 const std::string& base, const std::vector<std::string>& volumes,
                 const char* what) {
    std::string error;
    // An empty list means that the installer's files are already in the folder, as for the second
    // set on a CD.
    if (!files.empty()) {
        if (!WriteMediumFiles(folder, files, &error))
            return Fail(error);
        std::cout << what << " (" << folder << "): " << Listed(files) << "\n";
    }
    if (!WriteVolumes(folder, base, volumes, 0, volumes.size()))
        return false;
    // A shorter set would otherwise leave higher-numbered volumes of the same name behind. They
    // are removed only after the new volumes are written.
    for (const std::string& name : RemoveLaterVolumes(folder, base, volumes.size()))
        std::cout << "removed " << (fs::path(folder) / name).string() << " of an earlier set\n";
    return true;
}

// Adds up the bytes of the volume files themselves, not the clusters they take on a disk.
void Summarise(const std::string& name, const std::vector<std::string>& volumes, size_t members,
               const char* what) {
    uint64_t total = 0;
    for (const std::string& volume : volumes)
        total += volume.size();
    std::cout << name << what << ": " << Counted(members, "member") << ", "
              << Counted(volumes.size(), "volume") << ", " << total << " bytes\n";
}

// Writing starts only after Settle has planned every medium. A failure while writing stops the run
// and leaves the media already written as they are.
bool Pack(const PackRequest& options, const GameManifest* manifest) {
    Distribution d;
    if (!Settle(options, manifest, &d))
        return false;
    const PackedSet& plain = d.Plain;
    // The bare volumes go out one at a time, because with --disk-folders each has a folder of its
    // own.
    if (options.BareVolumes()) {
        const std::string output = options.Output.empty() ? "." : options.Output;
        for (size_t v = 0; v < plain.FloppyVolumes.size(); ++v) {
            fs::path folder = output;
            if (options.DiskFolders)
                folder /= "disk" + std::to_string(v + 1);
            if (!WriteVolumes(folder.string(), plain.Name, plain.FloppyVolumes, v, 1))
                return false;
        }
    }
    if (!options.Floppies.empty() && !WriteFloppies(options, d))
        return false;
    if (!options.OneFolder.empty() && !WriteFolder(options.OneFolder, FloppyFiles(d), plain.Name,
                                                   plain.FloppyVolumes, "one folder"))
        return false;
    std::vector<MediumFile> cdFiles = CdFiles(d);
    for (PackedSet* set : options.Cd.empty() ? std::vector<PackedSet*>() : CdSets(&d)) {
        if (!WriteFolder(options.Cd, cdFiles, set->Name, set->CdVolumes, "cd"))
            return false;
        // The program, settings, catalogues and markers are shared by all the sets on the CD, so
        // they go out with the first set only.
        cdFiles.clear();
    }
    // The one set was then cut twice under the same name, and the additions tell the two lines
    // apart. Type sets have lines of their own and need none.
    const bool both = !plain.FloppyVolumes.empty() && !options.Cd.empty() && d.Types.empty();
    if (!plain.FloppyVolumes.empty())
        Summarise(plain.Name, plain.FloppyVolumes, plain.Members.size(), both ? " (floppies)" : "");
    if (!options.Cd.empty())
        for (PackedSet* set : CdSets(&d))
            Summarise(set->Name, set->CdVolumes, set->Members.size(), both ? " (cd)" : "");
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 0 && argv[0] != nullptr)
        Program = fs::path(argv[0]).filename().string();
    // Reading a medium back goes with nothing else.
    if (argc > 1 && (std::string(argv[1]) == "--list" || std::string(argv[1]) == "--check")) {
        const bool list = std::string(argv[1]) == "--list";
        // Exactly one folder must follow, so a further option is refused, not passed over.
        if (argc != 3) {
            Fail(std::string(argv[1]) + " takes one folder: " + Program + " " + argv[1] + " DIR");
            return 2;
        }
        return list ? ListMedium(argv[2], std::cout) : CheckMedium(argv[2], std::cout);
    }
    PackRequest options;
    const int parsed = ParseArguments(argc, argv, &options);
    if (parsed != 0)
        return parsed < 0 ? 0 : parsed;
    // Must outlive Pack, which keeps a pointer to it and prints places in it with its messages.
    GameManifest manifest;
    if (!options.Manifest.empty()) {
        std::vector<std::string> errors;
        if (!ReadManifest(options.Manifest, &manifest, &errors)) {
            for (const std::string& error : errors)
                Fail(error);
            return 1;
        }
        // The merge comes before the check for conflicts, so that the check sees the request as it
        // will be carried out.
        TakeFromManifest(manifest, &options);
    }
    if (const char* conflict = Conflict(options)) {
        Fail(conflict);
        return 2;
    }
    // The null pointer tells the later steps that there is no manifest: they then use the
    // ready-made catalogues and write no settings file. Wrong usage ends with 2, a failed run with
    // 1.
    return Pack(options, options.Manifest.empty() ? nullptr : &manifest) ? 0 : 1;
}
