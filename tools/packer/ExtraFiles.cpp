/*
 * Collects the files that go beside the installer and refuses names that would be taken for
 * something else. SettleExtraFiles takes the floppy layout first and then the CD, handing each
 * list to ReadExtras, which puts a name through ExtraNameFault before it reads the file. The bytes
 * end up in FloppyExtras and CdExtras of the PackedMedia. The first fault ends the work, and files
 * read up to then stay in their list.
 */
#include "tools/packer/ExtraFiles.h"

#include "base/GameSettings.h"
#include "tools/packer/CdImage.h"
#include "tools/packer/Diagnostics.h"
#include "tools/packer/MediumScan.h"
#include "tools/packer/MemberArchive.h"
#include "tools/packer/Text.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

bool IsInstallerBase(const std::string& base, const std::string& extension) {
    // DOS runs INSTALL.COM, then .EXE, then .BAT, for "install": each is the installer's name.
    return (base == "INSTALL" || base == "CDINSTAL") &&
           (extension.empty() || extension == "COM" || extension == "EXE" || extension == "BAT");
}

bool ReadExtras(const std::vector<std::string>& paths, const char* medium, bool image,
                const ManifestPlace* place, std::vector<MediumFile>* files) {
    const std::string at = place != nullptr ? Describe(*place) : std::string();
    for (const std::string& path : paths) {
        const std::string name = fs::path(path).filename().string();
        const std::string fault = ExtraNameFault(name);
        if (!fault.empty())
            return Fail(at + "the extra file " + path + " cannot go onto " + medium + ": " + fault);
        // The image takes fewer names than DOS does: READ-ME.TXT passes IsDosName, but its hyphen
        // is refused here.
        if (image && Level1Name(name, false, false).empty())
            return Fail(at + "the extra file " + path +
                        " cannot go onto the CD's ISO 9660 image: DOS reads only names of "
                        "letters, digits and _ there");
        // Compared in upper case because DOS sees README.TXT and readme.txt as one file; the
        // stored name keeps its own spelling.
        for (const MediumFile& other : *files)
            if (UpperAscii(other.Name) == UpperAscii(name))
                return Fail(at + "two extra files are named " + name + " on " + medium);
        std::error_code failure;
        MediumFile file;
        file.Name = name;
        if (!fs::is_regular_file(path, failure) || !ReadWholeFile(path, &file.Bytes))
            return Fail(at + "the extra file " + path + " does not exist or cannot be read");
        files->push_back(std::move(file));
    }
    return true;
}

} // namespace

std::string ExtraNameFault(const std::string& name) {
    if (!IsDosName(name))
        return "\"" + name + "\" is not a DOS 8.3 name (or it is a device's, such as CON)";
    // IsDosName has passed by now, so the name has at most one dot and splits cleanly into base
    // and extension.
    const std::string upper = UpperAscii(name);
    const size_t dot = upper.find('.');
    const std::string base = upper.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : upper.substr(dot + 1);
    std::string set;
    if (IsInstallerBase(base, extension))
        return name + " is the installer's own name";
    // INST and three more characters: INSTENG.DIP is caught, and so is INSTALL.DIP, which the
    // installer test lets through, while INSTRUCT.DIP is one character too long to match.
    if (base.compare(0, 4, "INST") == 0 && base.size() == 7 && extension == "DIP")
        return name + " is a catalogue's name (INST*.DIP), which the installer would read";
    if (upper == GAME_SETTINGS_FILE_NAME)
        return name + " is the game's settings file, which the packer writes";
    if (upper == "CD.TXT" || upper == "SVGA.TXT" || upper == "PATCH.TXT")
        return name + " is a marker, which changes the sets and the room the installer asks for";
    if (VolumeFileNumber(name, &set) != 0)
        return name + " is a volume's name (NAME.001 to NAME.127), read as one of the set " + set;
    // The size test demands at least one digit after ZIP, as the search for a non-digit finds
    // nothing in a bare ZIP either: ZIP12.VER is refused, ZIP.VER is not.
    if (upper == "TEMP.EXE" || upper == "TEMP.LOG" || upper == "TEMP.COM" || upper == "TEMP.BAT" ||
        (base.compare(0, 3, "ZIP") == 0 && base.size() > 3 &&
         base.find_first_not_of("0123456789", 3) == std::string::npos && extension == "VER"))
        return name + " is one of the installer's working files";
    return "";
}

bool SettleExtraFiles(const PackRequest& options, PackedMedia* d) {
    // The place leads the error messages when the extras come with the game; it is null when the
    // request gave them itself.
    const ManifestPlace* place =
        d->Game != nullptr && !options.ExtrasGiven ? &d->Game->ExtraPlace : nullptr;
    // A medium that is not laid out counts as settled, and its extras are not looked at.
    return (!options.FloppyLayout() ||
            ReadExtras(options.FloppyExtras, options.Floppies.empty() ? "the one folder" : "disk 1",
                       false, place, &d->FloppyExtras)) &&
           (options.Cd.empty() ||
            ReadExtras(options.CdExtras, "the CD", !options.Iso.empty(), place, &d->CdExtras));
}
