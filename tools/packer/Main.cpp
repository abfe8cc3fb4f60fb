// packer: builds the members of a game from its folders and cuts them into a volume set.
#include "tools/packer/MemberArchive.h"
#include "tools/packer/VolumeSet.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Options {
    std::string Name = "QUARN";
    std::string Size = "1.44m";
    std::string FirstSize;
    std::string Output = ".";
    std::string Stub;
    bool DiskFolders = false;
    std::vector<std::string> Folders;
};

void Usage(std::ostream& out) {
    out << "usage: packer [options] FOLDER...\n"
           "Packs each FOLDER into one member of the set, in the order given, and cuts the\n"
           "members into the volume files NAME.001, NAME.002, ... that the installer reads.\n"
           "A member is the unpacking program with a ZIP archive of its folder appended; the\n"
           "installer runs it in the install directory. Names inside the folders must be DOS\n"
           "8.3 names; subfolders are kept.\n"
           "\n"
           "  -n, --name NAME        base name of the volume files, a DOS name of 1 to 8\n"
           "                         characters without extension (default QUARN)\n"
           "  -s, --size SIZE        volume size: 360k, 720k, 1.2m, 1.44m (floppies), cd,\n"
           "                         or a number of bytes (default 1.44m)\n"
           "  -f, --first-size SIZE  size of the first volume, which shares its disk with the\n"
           "                         installer and its catalogues (default: SIZE)\n"
           "  -o, --output DIR       folder for the volume files (default: the current one)\n"
           "      --disk-folders     put volume n into DIR/disk<n>/, one folder per disk\n"
           "      --stub FILE        the unpacking program each member starts with\n"
           "                         (default: unpacker beside packer)\n"
           "  -h, --help             show this text\n"
           "\n"
           "The floppy installer reads the set QUARN. The CD installer reads QUARN, or, when\n"
           "CD.txt lies on the CD, INSTCD, INSTVGA or INSTSVGA by the install type chosen.\n"
           "\n"
           "Example: packer -n QUARN -s 1.44m -f 1200000 -o out --disk-folders program data\n";
}

std::string Counted(uint64_t count, const char* thing) {
    return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

bool Fail(const std::string& message) {
    std::cerr << "packer: " << message << "\n";
    return false;
}

// Answers 0 to go on, otherwise the exit code.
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
        if (argument == "-h" || argument == "--help") {
            Usage(std::cout);
            return -1;
        }
        if (argument == "-n" || argument == "--name") {
            if (!value(&options->Name))
                return 2;
        } else if (argument == "-s" || argument == "--size") {
            if (!value(&options->Size))
                return 2;
        } else if (argument == "-f" || argument == "--first-size") {
            if (!value(&options->FirstSize))
                return 2;
        } else if (argument == "-o" || argument == "--output") {
            if (!value(&options->Output))
                return 2;
        } else if (argument == "--stub") {
            if (!value(&options->Stub))
                return 2;
        } else if (argument == "--disk-folders") {
            options->DiskFolders = true;
        } else if (argument.size() > 1 && argument[0] == '-') {
            Fail("unknown option " + argument + " (packer --help lists them)");
            return 2;
        } else {
            options->Folders.push_back(argument);
        }
    }
    return 0;
}

std::string DefaultStub() {
    std::error_code failure;
    const fs::path self = fs::read_symlink("/proc/self/exe", failure);
    return failure ? "unpacker" : (self.parent_path() / "unpacker").string();
}

bool WriteFileAtomically(const fs::path& path, const std::string& bytes) {
    const fs::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code failure;
    fs::rename(temporary, path, failure);
    if (failure) {
        fs::remove(temporary, failure);
        return false;
    }
    return true;
}

bool Pack(const Options& options) {
    if (options.Folders.empty())
        return Fail("no folders given: name one folder for each member (packer --help)");
    if (!IsDosName(options.Name) || options.Name.find('.') != std::string::npos)
        return Fail("\"" + options.Name +
                    "\" is not a base name for volume files: a DOS name of 1 to 8 characters "
                    "without extension");
    VolumeSizes sizes;
    std::string error;
    if (!ParseVolumeSize(options.Size, &sizes.Other, &error))
        return Fail(error);
    sizes.First = sizes.Other;
    if (!options.FirstSize.empty() && !ParseVolumeSize(options.FirstSize, &sizes.First, &error))
        return Fail(error);
    for (const std::string& folder : options.Folders) {
        std::error_code failure;
        if (!fs::is_directory(folder, failure))
            return Fail("folder " + folder + " does not exist or is not a folder");
    }
    const std::string stubPath = options.Stub.empty() ? DefaultStub() : options.Stub;
    std::string stub;
    if (!ReadWholeFile(stubPath, &stub) || stub.empty())
        return Fail("cannot read the unpacking program " + stubPath + " (give it with --stub)");

    std::vector<std::string> members;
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
        members.push_back(std::move(member));
    }

    std::vector<uint64_t> lengths;
    for (const std::string& member : members)
        lengths.push_back(member.size());
    const SetPlan plan = PlanVolumeSet(lengths, sizes);
    if (!plan.Error.empty())
        return Fail(plan.Error);

    uint64_t total = 0;
    for (size_t v = 0; v < plan.Volumes.size(); ++v) {
        fs::path folder = options.Output;
        if (options.DiskFolders)
            folder /= "disk" + std::to_string(v + 1);
        std::error_code failure;
        fs::create_directories(folder, failure);
        const fs::path path = folder / VolumeFileName(options.Name, v);
        if (failure || !WriteFileAtomically(path, RenderVolume(plan, v, members)))
            return Fail("cannot write " + path.string());
        std::cout << "volume " << path.string() << ": " << plan.Volumes[v].Bytes << " bytes\n";
        total += plan.Volumes[v].Bytes;
    }
    std::cout << options.Name << ": " << members.size() << " members, " << plan.Volumes.size()
              << " volumes, " << total << " bytes\n";
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    const int parsed = ParseArguments(argc, argv, &options);
    if (parsed != 0)
        return parsed < 0 ? 0 : parsed;
    return Pack(options) ? 0 : 1;
}
