// packer: builds the members of a game from its folders, cuts them into a volume set and lays the
// set out on the media with the installer.
#include "tools/packer/Distribution.h"
#include "tools/packer/FloppyImage.h"
#include "tools/packer/MemberArchive.h"
#include "tools/packer/StampTrailer.h"
#include "tools/packer/VolumeSet.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t CdSectorBytes = 2048;
constexpr uint32_t DefaultClusterBytes = 512; // a sector, for a medium given only by its size

std::string Program = "packer"; // as it was called

struct Options {
    std::string Name = "QUARN";
    std::string Size;
    std::string FirstSize;
    std::string Output;
    std::string Stub;
    bool DiskFolders = false;
    std::string Floppies;
    std::string OneFolder;
    std::string Cd;
    std::string Image;
    std::vector<std::string> Markers;
    std::string StampText;
    std::string StampHex;
    bool StampGiven = false;
    bool StampHexGiven = false;
    std::string Programs;
    bool Dos = false;
    std::vector<std::string> Folders;

    bool FloppyLayout() const { return !Floppies.empty() || !OneFolder.empty(); }
    bool Layout() const { return FloppyLayout() || !Cd.empty(); }
    // The bare volumes: asked for, or what the packer makes when no medium is named.
    bool BareVolumes() const { return !Output.empty() || DiskFolders || !Layout(); }
};

void Usage(std::ostream& out) {
    out << "usage: " << Program
        << " [options] FOLDER...\n"
           "Packs each FOLDER into one member of the set, in the order given, cuts the members\n"
           "into the volume files NAME.001, NAME.002, ... that the installer reads, and lays\n"
           "them out on the media with the installer. A member is the unpacking program with a\n"
           "ZIP archive of its folder appended; the installer runs it in the install directory.\n"
           "Names inside the folders must be DOS 8.3 names; subfolders are kept.\n"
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
           "  -h, --help             show this text\n"
           "\n"
           "The floppy installer reads the set QUARN. The CD installer reads QUARN, or, when\n"
           "CD.txt lies on the CD, INSTCD, INSTVGA or INSTSVGA by the install type chosen.\n"
           "\n"
           "Example: "
        << Program
        << " --floppies out/floppy --image 1.44m --cd out/cd --stamp \"Quarn 1.0\"\n"
           "         program data music\n";
}

std::string Counted(uint64_t count, const char* thing) {
    return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

bool Fail(const std::string& message) {
    std::cerr << Program << ": " << message << "\n";
    return false;
}

// Answers 0 to go on, -1 after the help, otherwise the exit code.
int ParseArguments(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto value = [&](std::string* field) {
            if (i + 1 >= argc) {
                Fail(argument + " needs a value");
                return false;
            }
            *field = argv[++i];
            return true;
        };
        std::string marker;
        bool ok = true;
        if (argument == "-h" || argument == "--help") {
            Usage(std::cout);
            return -1;
        }
        if (argument == "-n" || argument == "--name")
            ok = value(&options->Name);
        else if (argument == "-s" || argument == "--size")
            ok = value(&options->Size);
        else if (argument == "-f" || argument == "--first-size")
            ok = value(&options->FirstSize);
        else if (argument == "-o" || argument == "--output")
            ok = value(&options->Output);
        else if (argument == "--stub")
            ok = value(&options->Stub);
        else if (argument == "--disk-folders")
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
            ok = value(&marker);
            options->Markers.push_back(marker);
        } else if (argument == "--stamp") {
            ok = value(&options->StampText);
            options->StampGiven = true;
        } else if (argument == "--stamp-hex") {
            ok = value(&options->StampHex);
            options->StampHexGiven = true;
        } else if (argument == "--programs")
            ok = value(&options->Programs);
        else if (argument == "--dos")
            options->Dos = true;
        else if (argument.size() > 1 && argument[0] == '-') {
            Fail("unknown option " + argument + " (" + Program + " --help lists them)");
            return 2;
        } else
            options->Folders.push_back(argument);
        if (!ok)
            return 2;
    }
    const char* conflict = nullptr;
    if (!options->Image.empty() && options->Floppies.empty())
        conflict = "--image makes images of the floppy disks: name their folder with --floppies";
    else if (!options->Markers.empty() && options->Cd.empty())
        conflict = "--marker puts a marker onto the CD: name its folder with --cd";
    else if (options->StampGiven && options->StampHexGiven)
        conflict = "give the stamp either as text (--stamp) or in hexadecimal (--stamp-hex)";
    else if ((options->StampGiven || options->StampHexGiven) && !options->Layout())
        conflict = "the stamp goes onto the installer's copy on a medium: name one with "
                   "--floppies, --one-folder or --cd";
    if (conflict != nullptr) {
        Fail(conflict);
        return 2;
    }
    return 0;
}

std::string PackerFolder() {
    std::error_code failure;
    const fs::path self = fs::read_symlink("/proc/self/exe", failure);
    return failure ? "." : self.parent_path().string();
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The disk's room and its cluster: those of the preset named, else a sector.
bool ParseDiskSize(const std::string& text, uint32_t* room, uint32_t* cluster, std::string* error) {
    if (!ParseVolumeSize(text, room, error))
        return false;
    const FloppyFormat* format = FindFloppyFormat(Lower(text));
    *cluster = format != nullptr     ? format->ClusterBytes
               : Lower(text) == "cd" ? CdSectorBytes
                                     : DefaultClusterBytes;
    return true;
}

// Everything that goes onto the media, settled before anything is written.
struct Distribution {
    std::vector<std::string> Members;
    std::vector<std::string> FloppyVolumes; // for -o, --floppies and --one-folder
    std::vector<std::string> CdVolumes;
    std::vector<MediumFile> FloppyInstaller; // install and the catalogues
    std::vector<MediumFile> CdFiles;         // cdinstall, the catalogues and the markers
    const FloppyFormat* Image = nullptr;
};

bool CutSet(const Distribution& d, VolumeSizes sizes, std::vector<std::string>* volumes) {
    std::vector<uint64_t> lengths;
    for (const std::string& member : d.Members)
        lengths.push_back(member.size());
    const SetPlan plan = PlanVolumeSet(lengths, sizes);
    if (!plan.Error.empty())
        return Fail(plan.Error);
    volumes->clear();
    for (size_t v = 0; v < plan.Volumes.size(); ++v)
        volumes->push_back(RenderVolume(plan, v, d.Members));
    return true;
}

bool FirstVolumeSize(const Options& options, uint32_t room, uint32_t cluster, uint64_t taken,
                     const char* where, uint32_t* first) {
    std::string error;
    if (!options.FirstSize.empty())
        return ParseVolumeSize(options.FirstSize, first, &error) || Fail(error);
    *first = FirstVolumeRoom(room, taken, cluster);
    if (*first < MinFirstVolumeSize)
        return Fail("the installer and its catalogues take " + Counted(taken, "byte") + " of " +
                    where + "'s " + std::to_string(room) +
                    ", leaving no room for the first volume: choose a larger size with -s, "
                    "the first volume's size with -f" +
                    (options.Dos ? std::string()
                                 : std::string(", or the smaller DOS programs with --dos")));
    return true;
}

bool PlanFloppies(const Options& options, Distribution* d) {
    std::string sizeText = options.Size;
    if (sizeText.empty())
        sizeText = d->Image != nullptr ? d->Image->Name : "1.44m";
    uint32_t room = 0, cluster = 0;
    std::string error;
    if (!ParseDiskSize(sizeText, &room, &cluster, &error))
        return Fail(error);
    if (options.FloppyLayout() && Lower(sizeText) == "cd")
        return Fail("the floppies need a floppy's size, not a CD's: give -s 1.44m, 720k, ... "
                    "(--cd lays out the CD)");
    if (d->Image != nullptr)
        cluster = d->Image->ClusterBytes;
    VolumeSizes sizes;
    sizes.Other = room;
    if (options.FloppyLayout()) {
        if (!FirstVolumeSize(options, room, cluster, SpaceTaken(d->FloppyInstaller, cluster),
                             "disk 1", &sizes.First))
            return false;
    } else if (options.FirstSize.empty()) {
        sizes.First = room;
    } else if (!ParseVolumeSize(options.FirstSize, &sizes.First, &error)) {
        return Fail(error);
    }
    if (!CutSet(*d, sizes, &d->FloppyVolumes))
        return false;
    if (d->Image == nullptr)
        return true;
    for (size_t v = 0; v < d->FloppyVolumes.size(); ++v) {
        std::vector<MediumFile> disk;
        if (v == 0)
            disk = d->FloppyInstaller;
        disk.push_back(MediumFile{VolumeFileName(options.Name, v), d->FloppyVolumes[v]});
        const uint64_t taken = SpaceTaken(disk, d->Image->ClusterBytes);
        if (taken > d->Image->Room)
            return Fail("disk " + std::to_string(v + 1) + " takes " + Counted(taken, "byte") +
                        ", more than a " + d->Image->Name + " floppy holds (" +
                        std::to_string(d->Image->Room) + "): choose a smaller size with -s");
    }
    return true;
}

bool PlanCd(const Options& options, Distribution* d) {
    // Alone, the CD's set takes -s and -f; beside the floppies those are theirs.
    const bool ownSizes = !options.FloppyLayout() && !options.BareVolumes();
    uint32_t room = VolumeSizeCd, cluster = CdSectorBytes;
    std::string error;
    if (ownSizes && !options.Size.empty() && !ParseDiskSize(options.Size, &room, &cluster, &error))
        return Fail(error);
    // Other sets on the same CD take their room too.
    uint64_t taken = SpaceTaken(d->CdFiles, cluster);
    std::error_code failure;
    if (fs::is_directory(options.Cd, failure))
        taken += OtherFilesTaken(options.Cd, d->CdFiles, options.Name, cluster);
    VolumeSizes sizes;
    sizes.Other = room;
    Options cdOptions = options;
    if (!ownSizes)
        cdOptions.FirstSize.clear();
    if (!FirstVolumeSize(cdOptions, room, cluster, taken, "the CD", &sizes.First))
        return false;
    return CutSet(*d, sizes, &d->CdVolumes);
}

bool Settle(const Options& options, Distribution* d) {
    if (options.Folders.empty())
        return Fail("no folders given: name one folder for each member (" + Program + " --help)");
    if (!IsDosName(options.Name) || options.Name.find('.') != std::string::npos)
        return Fail("\"" + options.Name +
                    "\" is not a base name for volume files: a DOS name of 1 to 8 characters "
                    "without extension");
    if (!options.Image.empty()) {
        d->Image = FindFloppyFormat(Lower(options.Image));
        if (d->Image == nullptr)
            return Fail("\"" + options.Image +
                        "\" is not a floppy image's format: give 1.44m, 720k, 1.2m or 360k");
        const std::string missing = MtoolsMissing();
        if (!missing.empty())
            return Fail("the images need mtools: " + missing);
    }
    InstallerSource source;
    source.Dos = options.Dos;
    std::string error;
    if (options.StampGiven && !StampBlockFromText(options.StampText, &source.StampBlock, &error))
        return Fail(error);
    if (options.StampHexGiven && !StampBlockFromHex(options.StampHex, &source.StampBlock, &error))
        return Fail(error);
    for (const std::string& folder : options.Folders) {
        std::error_code failure;
        if (!fs::is_directory(folder, failure))
            return Fail("folder " + folder + " does not exist or is not a folder");
    }
    if (options.Layout() || options.Dos) {
        source.Folder =
            options.Programs.empty() ? FindProgramsFolder(PackerFolder()) : options.Programs;
        if (source.Folder.empty())
            return Fail("cannot find the installer programs beside the packer: name their "
                        "folder with --programs");
    }
    if (options.FloppyLayout() &&
        !LoadInstallerFiles(source, Edition::Floppy, &d->FloppyInstaller, &error))
        return Fail(error);
    if (!options.Cd.empty()) {
        if (!LoadInstallerFiles(source, Edition::Cd, &d->CdFiles, &error))
            return Fail(error);
        for (const std::string& name : options.Markers) {
            MediumFile marker;
            if (!FindMarker(name, &marker))
                return Fail("\"" + name + "\" is not a marker: give CD.txt, svga.txt or patch.txt");
            d->CdFiles.push_back(marker);
        }
    }

    std::string stubPath = options.Stub;
    if (stubPath.empty() && options.Dos)
        stubPath = (fs::path(source.Folder) / "dos" / "UNPACKER.EXE").string();
    if (stubPath.empty()) {
        stubPath = (fs::path(PackerFolder()) / "unpacker").string();
        std::error_code failure;
        if (!fs::exists(stubPath, failure) && !source.Folder.empty())
            stubPath = (fs::path(source.Folder) / "unpacker").string();
    }
    std::string stub;
    if (!ReadWholeFile(stubPath, &stub) || stub.empty())
        return Fail("cannot read the unpacking program " + stubPath + " (give it with --stub)");

    for (size_t m = 0; m < options.Folders.size(); ++m) {
        std::string member;
        FolderSummary summary;
        const unsigned number = static_cast<unsigned>(m + 1);
        if (!BuildMember(stub, options.Folders[m], number, &member, &summary, &error))
            return Fail(error);
        std::cout << "member " << number << " (" << VerificationListName(number)
                  << "): " << options.Folders[m] << ", " << Counted(summary.Files, "file") << ", "
                  << Counted(summary.Directories, "folder") << ", "
                  << Counted(summary.Bytes, "byte") << "; member " << Counted(member.size(), "byte")
                  << "\n";
        d->Members.push_back(std::move(member));
    }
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
    if (label.size() > 11)
        label = base.substr(0, 11 - number.size()) + number;
    for (char& c : label)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return label;
}

bool WriteFloppies(const Options& options, const Distribution& d) {
    const std::vector<std::string>& volumes = d.FloppyVolumes;
    std::string error;
    for (size_t v = 0; v < volumes.size(); ++v) {
        const fs::path disk = fs::path(options.Floppies) / ("disk" + std::to_string(v + 1));
        if (v == 0) {
            if (!WriteMediumFiles(disk.string(), d.FloppyInstaller, &error))
                return Fail(error);
            std::cout << "disk 1 (" << disk.string() << "): " << Listed(d.FloppyInstaller) << "\n";
        }
        if (!WriteVolumes(disk.string(), options.Name, volumes, v, 1))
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
            for (const MediumFile& file : d.FloppyInstaller)
                files.push_back((disk / file.Name).string());
        files.push_back((disk / VolumeFileName(options.Name, v)).string());
        if (!WriteFloppyImage(image.string(), *d.Image, DiskLabel(options.Name, v + 1), files,
                              &error))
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
            fs::remove(disk / VolumeFileName(options.Name, n - 1), failure);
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
    if (!WriteMediumFiles(folder, files, &error))
        return Fail(error);
    std::cout << what << " (" << folder << "): " << Listed(files) << "\n";
    if (!WriteVolumes(folder, base, volumes, 0, volumes.size()))
        return false;
    for (const std::string& name : RemoveLaterVolumes(folder, base, volumes.size()))
        std::cout << "removed " << (fs::path(folder) / name).string() << " of an earlier set\n";
    return true;
}

bool Pack(const Options& options) {
    Distribution d;
    if (!Settle(options, &d))
        return false;
    if (options.BareVolumes()) {
        const std::string output = options.Output.empty() ? "." : options.Output;
        for (size_t v = 0; v < d.FloppyVolumes.size(); ++v) {
            fs::path folder = output;
            if (options.DiskFolders)
                folder /= "disk" + std::to_string(v + 1);
            if (!WriteVolumes(folder.string(), options.Name, d.FloppyVolumes, v, 1))
                return false;
        }
    }
    if (!options.Floppies.empty() && !WriteFloppies(options, d))
        return false;
    if (!options.OneFolder.empty() && !WriteFolder(options.OneFolder, d.FloppyInstaller,
                                                   options.Name, d.FloppyVolumes, "one folder"))
        return false;
    if (!options.Cd.empty() && !WriteFolder(options.Cd, d.CdFiles, options.Name, d.CdVolumes, "cd"))
        return false;
    const bool both = !d.FloppyVolumes.empty() && !d.CdVolumes.empty();
    for (const auto& [volumes, what] :
         {std::pair{&d.FloppyVolumes, " (floppies)"}, std::pair{&d.CdVolumes, " (cd)"}}) {
        if (volumes->empty())
            continue;
        uint64_t total = 0;
        for (const std::string& volume : *volumes)
            total += volume.size();
        std::cout << options.Name << (both ? what : "") << ": "
                  << Counted(d.Members.size(), "member") << ", "
                  << Counted(volumes->size(), "volume") << ", " << total << " bytes\n";
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 0 && argv[0] != nullptr)
        Program = fs::path(argv[0]).filename().string();
    Options options;
    const int parsed = ParseArguments(argc, argv, &options);
    if (parsed != 0)
        return parsed < 0 ? 0 : parsed;
    return Pack(options) ? 0 : 1;
}
