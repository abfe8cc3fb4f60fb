/*
 * Gathers the files that go on a medium beside the volumes of a set, and writes and tidies the
 * folder that stands for that medium. LoadInstallerFiles and FindMarker make MediumFile values in
 * memory; SpaceTaken and FirstVolumeRoom work out what they leave for the first volume;
 * WriteMediumFiles puts them on disk. RemoveLaterVolumes and OtherFilesTaken look at what a folder
 * already holds, and both tell a set's volumes from other files by VolumeNumber.
 */
#include "tools/packer/Distribution.h"

#include "tools/packer/FloppyImage.h"
#include "tools/packer/MemberArchive.h"
#include "tools/packer/StampTrailer.h"
#include "tools/packer/StrippedCopy.h"
#include "tools/packer/Text.h"
#include "tools/packer/VolumeSet.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

struct Marker {
    const char* Name; // as the installer looks for it
    const char* Short;
    const char* Note; // what the file says to a person who opens it
};

constexpr Marker Markers[] = {
    // Of a game's own sets SettleMarkers names them.
    {"CD.txt", "cd", "This CD holds a set for each install type.\r\n"},
    {"svga.txt", "svga", "The installer asks for the room of the full SVGA installation.\r\n"},
    {"patch.txt", "patch", "This CD holds a patch.\r\n"},
};

// Four letters, any three characters and the extension, as in INSTENG.DIP: 4 + 3 + 4 = 11. The
// length is tested first, which keeps both compares inside the string.
bool IsCatalogueName(const std::string& name) {
    const std::string lower = LowerAscii(name);
    return lower.size() == 11 && lower.compare(0, 4, "inst") == 0 &&
           lower.compare(7, 4, ".dip") == 0;
}

// NAME.001 ... NAME.127 of the set `base`, in any case; answers the number or 0.
size_t VolumeNumber(const std::string& name, const std::string& base) {
    // The length leaves room for exactly a dot and three characters, so the indexing below stays
    // inside the name.
    if (name.size() != base.size() + 4 ||
        LowerAscii(name.substr(0, base.size())) != LowerAscii(base) || name[base.size()] != '.')
        return 0;
    const std::string digits = name.substr(base.size() + 1);
    if (digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    // Three digits always fit, so stoul cannot throw. A name ending in .000 gives 0 and so counts
    // as no volume.
    return static_cast<size_t>(std::stoul(digits));
}

} // namespace

// The first folder that holds the English catalogue wins, beginning with the packer's own; an
// empty answer means none does.
std::string FindProgramsFolder(const std::string& packerFolder) {
    for (const char* relative : {".", "../" INSTALLER_LIBRARY_DIR, "../dist"}) {
        std::error_code failure;
        const fs::path folder = fs::path(packerFolder) / relative;
        if (fs::is_regular_file(folder / "INSTENG.DIP", failure))
            return folder.lexically_normal().string();
    }
    return "";
}

std::string InstallerName(Edition edition, bool dos) {
    // DOS allows eight letters before the dot, which is why CDINSTAL.COM lacks the last L.
    if (dos)
        return edition == Edition::Cd ? "CDINSTAL.COM" : "INSTALL.COM";
    return edition == Edition::Cd ? "cdinstall" : "install";
}

// The program is always the first of `files`, with the catalogues after it by name. After a
// failure `files` may be partly filled.
bool LoadInstallerFiles(const InstallerSource& source, Edition edition,
                        std::vector<MediumFile>* files, std::string* error) {
    files->clear();
    MediumFile program;
    program.Name = InstallerName(edition, source.Dos);
    program.Program = true;
    // For Linux the middle part is empty and adds no folder; for DOS the program is taken from the
    // dos subfolder.
    const fs::path path = fs::path(source.Folder) / (source.Dos ? "dos" : "") / program.Name;
    if (!ReadWholeFile(path.string(), &program.Bytes) || program.Bytes.empty()) {
        *error = "cannot read the installer " + path.lexically_normal().string() +
                 " (name the folder of the installer programs with --programs)";
        return false;
    }
    std::string stripped;
    if (!StrippedProgram(program.Bytes, &stripped, error)) {
        *error = "cannot strip the symbols from a copy of " + path.lexically_normal().string() +
                 ": " + *error;
        return false;
    }
    program.Bytes = std::move(stripped);
    // The stamp is added after the stripping, to the bytes that go on the medium.
    if (!source.StampBlock.empty())
        program.Bytes = WithStampTrailer(program.Bytes, source.StampBlock);
    files->push_back(std::move(program));
    if (!source.Catalogues)
        return true;

    std::vector<std::string> catalogues;
    std::error_code failure;
    for (fs::directory_iterator it(source.Folder, failure), end; !failure && it != end;
         it.increment(failure))
        if (it->is_regular_file() && IsCatalogueName(it->path().filename().string()))
            catalogues.push_back(it->path().filename().string());
    // A directory is listed in no fixed order; sorting makes the same folder give the same list
    // each time.
    std::sort(catalogues.begin(), catalogues.end());
    if (std::none_of(catalogues.begin(), catalogues.end(),
                     [](const std::string& name) { return LowerAscii(name) == "insteng.dip"; })) {
        *error = "the folder " + source.Folder +
                 " holds no INSTENG.DIP, the catalogue the installer falls back on";
        return false;
    }
    for (const std::string& name : catalogues) {
        MediumFile catalogue;
        catalogue.Name = name;
        if (!ReadWholeFile((fs::path(source.Folder) / name).string(), &catalogue.Bytes)) {
            *error = "cannot read the catalogue " + (fs::path(source.Folder) / name).string();
            return false;
        }
        files->push_back(std::move(catalogue));
    }
    return true;
}

bool FindMarker(const std::string& name, MediumFile* marker) {
    for (const Marker& known : Markers) {
        // Takes the file's name or its short form in any case, so "CD.TXT" and "cd" both give
        // CD.txt, spelled as in the table.
        if (LowerAscii(name) == LowerAscii(known.Name) || LowerAscii(name) == known.Short) {
            *marker = MediumFile{known.Name, known.Note, false};
            return true;
        }
    }
    return false;
}

uint64_t SpaceTaken(const std::vector<MediumFile>& files, uint32_t cluster) {
    uint64_t taken = 0;
    for (const MediumFile& file : files)
        taken += SpaceTaken(file.Bytes.size(), cluster);
    return taken;
}

// Rounds down to whole clusters: with room 1000, 100 taken and clusters of 512, the 900 left give
// 512. `cluster` must not be 0.
uint32_t FirstVolumeRoom(uint32_t room, uint64_t taken, uint32_t cluster) {
    // Also keeps the unsigned subtraction below from wrapping.
    if (taken >= room)
        return 0;
    return static_cast<uint32_t>((room - taken) / cluster * cluster);
}

// Each file is written under a temporary name and renamed when complete, so its real name never
// shows a half-written file. Stops at the first failure; files already renamed stay.
bool WriteMediumFiles(const std::string& folder, const std::vector<MediumFile>& files,
                      std::string* error) {
    std::error_code failure;
    fs::create_directories(folder, failure);
    for (const MediumFile& file : files) {
        const fs::path path = fs::path(folder) / file.Name;
        const fs::path temporary = path.string() + ".tmp";
        bool written = false;
        // Still set here if the folder could not be created; then nothing is written, and the
        // first file is reported as failed.
        if (!failure) {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out.write(file.Bytes.data(), static_cast<std::streamsize>(file.Bytes.size()));
            // Closed before the stream is tested, because a full disk may show only when the last
            // buffer is flushed.
            out.close();
            written = static_cast<bool>(out);
        }
        if (written && file.Program)
            fs::permissions(temporary,
                            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec,
                            failure);
        // The permissions are already set, so a program appears under its real name ready to run.
        if (written && !failure)
            fs::rename(temporary, path, failure);
        if (!written || failure) {
            // A separate code, since the temporary file may not exist and that does not matter.
            std::error_code ignored;
            fs::remove(temporary, ignored);
            *error = "cannot write " + path.string();
            return false;
        }
    }
    return true;
}

// With a `count` of 3, NAME.004 and later go, left by an earlier set that was longer. Other files
// number 0, which is never above `count`.
std::vector<std::string> RemoveLaterVolumes(const std::string& folder, const std::string& base,
                                            size_t count) {
    std::vector<std::string> removed;
    std::error_code failure;
    for (fs::directory_iterator it(folder, failure), end; !failure && it != end;
         it.increment(failure)) {
        const std::string name = it->path().filename().string();
        if (it->is_regular_file() && VolumeNumber(name, base) > count)
            removed.push_back(name);
    }
    // Removal waits until the listing is over, so the folder does not change under the iterator.
    std::sort(removed.begin(), removed.end());
    for (const std::string& name : removed)
        fs::remove(fs::path(folder) / name, failure);
    return removed;
}

// Adds up what will stay in the folder beside the set: neither its volumes nor the files in
// `keep`, which the caller counts itself.
uint64_t OtherFilesTaken(const std::string& folder, const std::vector<MediumFile>& keep,
                         const std::string& base, uint32_t cluster) {
    uint64_t taken = 0;
    std::error_code failure;
    for (fs::recursive_directory_iterator it(folder, failure), end; !failure && it != end;
         it.increment(failure)) {
        // The name is relative to `folder`, so a file in a subfolder keeps its path and is not
        // mistaken for a volume or a kept file at the top.
        const std::string name = it->path().lexically_relative(folder).string();
        if (!it->is_regular_file() || VolumeNumber(name, base) != 0 ||
            std::any_of(keep.begin(), keep.end(),
                        [&](const MediumFile& file) { return file.Name == name; }))
            continue;
        std::error_code unknown;
        const uint64_t size = it->file_size(unknown);
        // A file whose size cannot be read counts as nothing.
        taken += unknown ? 0 : SpaceTaken(size, cluster);
    }
    return taken;
}

std::string PackerFolder() {
    std::error_code failure;
    // Linux links this to the running program, so the answer does not depend on argv[0] or the
    // search path. Without it the current folder is used.
    const fs::path self = fs::read_symlink("/proc/self/exe", failure);
    return failure ? "." : self.parent_path().string();
}
