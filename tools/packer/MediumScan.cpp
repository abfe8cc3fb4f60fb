/*
 * Finds what a medium holds by file names alone and gathers it in a Medium, without opening the
 * volumes. ScanMedium starts from a folder and ScanCdImage from a CD image. Both set the Root, and
 * the image its file list, before ScanRoot runs, because MediumFolderEntries picks its source by
 * whether that list is empty. ScanRoot first tries the top as a flat medium and turns to the
 * numbered disk folders only when it finds neither installer nor volumes there. What breaks the
 * layout goes into Faults and the scan goes on, so a true answer means only that the scan ran.
 */
#include "tools/packer/MediumScan.h"

#include "base/GameSettings.h"
#include "tools/packer/MemberArchive.h"
#include "tools/packer/TerminalText.h"
#include "tools/packer/Text.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

// "disk3" gives 3; anything else 0.
size_t DiskNumber(const std::string& name) {
    const std::string upper = UpperAscii(name);
    // At most three digits pass, so std::stoul cannot overflow, and a leading zero is refused:
    // "disk10" gives 10, "disk01" and "disk1000" give 0.
    if (upper.size() < 5 || upper.compare(0, 4, "DISK") != 0 || upper[4] == '0' ||
        upper.size() > 7 || upper.find_first_not_of("0123456789", 4) != std::string::npos)
        return 0;
    return std::stoul(upper.substr(4));
}

// The installer's name on a medium: its edition, and whether it is a DOS program.
bool IsInstallerName(const std::string& name, Edition* edition, bool* dos) {
    // Tries both editions with both program kinds, in any case; the two results are written only
    // on a match, so the caller's defaults stay otherwise.
    for (Edition e : {Edition::Floppy, Edition::Cd})
        for (bool d : {false, true})
            if (UpperAscii(name) == UpperAscii(InstallerName(e, d))) {
                *edition = e;
                *dos = d;
                return true;
            }
    return false;
}

bool IsCatalogueName(const std::string& name) {
    const std::string upper = UpperAscii(name);
    // Any three characters may stand between "INST" and ".DIP": 4 + 3 + 4 makes the 11.
    return upper.size() == 11 && upper.compare(0, 4, "INST") == 0 &&
           upper.compare(7, 4, ".DIP") == 0;
}

// The files of one folder of the medium: the installer's beside it when `installerHere`, and
// the volumes, those of disk `disk` of a floppy set.
void ScanFolder(const std::string& folder, const std::string& shownPrefix, size_t disk,
                bool installerHere, Medium* medium, std::map<std::string, size_t>* sets) {
    for (const MediumEntry& entry : MediumFolderEntries(*medium, folder)) {
        MediumItem item = entry.Item;
        item.Shown = shownPrefix + Shown(entry.Item.Name);
        std::string base;
        const size_t number = VolumeFileNumber(entry.Item.Name, &base);
        Edition edition = Edition::Floppy;
        bool dos = false;
        const bool installer = installerHere && IsInstallerName(entry.Item.Name, &edition, &dos);
        const bool catalogue = installerHere && IsCatalogueName(entry.Item.Name);
        const bool settings =
            installerHere && UpperAscii(entry.Item.Name) == GAME_SETTINGS_FILE_NAME;
        // Only names that matter to the installer raise this fault, so a folder called GAME.001 is
        // reported while other subfolders pass silently.
        if ((number != 0 || installer || catalogue || settings) && !entry.Regular) {
            medium->Faults.push_back(item.Shown +
                                     " is not a regular file: the installer cannot read it");
            continue;
        }
        if (installer) {
            // The first installer in name order is kept; a later one only adds a fault.
            if (medium->Installer)
                medium->Faults.push_back(item.Shown + " is a second installer beside " +
                                         medium->Installer->Shown);
            else {
                medium->Installer = item;
                medium->InstallerEdition = edition;
                medium->DosInstaller = dos;
            }
        } else if (catalogue) {
            medium->Catalogues.push_back(item);
        } else if (settings) {
            medium->Settings = item;
        } else if (installerHere && entry.Regular) {
            // The installer opens its markers by their bare names, in any case.
            const std::string upper = UpperAscii(entry.Item.Name);
            medium->CdMarker = medium->CdMarker || upper == "CD.TXT";
            medium->SvgaMarker = medium->SvgaMarker || upper == "SVGA.TXT";
            medium->PatchMarker = medium->PatchMarker || upper == "PATCH.TXT";
            // A volume also comes through this branch, for its name is none of those tested
            // before, and must be kept out of Others.
            if (number == 0 && upper != "CD.TXT" && upper != "SVGA.TXT" && upper != "PATCH.TXT")
                medium->Others.push_back(item);
        }
        if (number == 0)
            continue;
        // The map holds positions in medium->Sets, not pointers, since push_back may move the
        // sets. Its upper-case key joins "Game.001" and "GAME.002" in one set, which shows the
        // name met first. The caller passes the same map for every disk, so a set can span them.
        auto [at, added] = sets->emplace(UpperAscii(base), medium->Sets.size());
        if (added)
            medium->Sets.push_back(FoundSet{base, {}});
        FoundSet& set = medium->Sets[at->second];
        const auto same = std::find_if(set.Volumes.begin(), set.Volumes.end(),
                                       [&](const FoundVolume& v) { return v.Number == number; });
        // The volume found first stays and the second is dropped, which keeps the numbers within a
        // set distinct.
        if (same != set.Volumes.end()) {
            medium->Faults.push_back(item.Shown + " and " + same->File.Shown + " are both volume " +
                                     std::to_string(number) + " of " + set.Name);
            continue;
        }
        // Disk 0 means a flat folder, where any number may lie. A misplaced volume is still
        // recorded after its fault, so the set does not also seem to lack it.
        if (disk != 0 && number != disk)
            medium->Faults.push_back(item.Shown + " lies on disk " + std::to_string(disk) +
                                     ", but the installer asks for disk " + std::to_string(number) +
                                     " when it needs it");
        set.Volumes.push_back(FoundVolume{number, disk, item});
    }
}

// Folder order is not volume order: "GAME.002" sorts before "game.001" by name, though both belong
// to one set.
void SortVolumes(Medium* medium) {
    for (FoundSet& set : medium->Sets)
        std::sort(set.Volumes.begin(), set.Volumes.end(),
                  [](const FoundVolume& a, const FoundVolume& b) { return a.Number < b.Number; });
}

} // namespace

// Gives 1 to 127 for a DOS name with a three-digit extension, and 0 for anything else, so 0
// doubles as "not a volume". GAME.012 gives 12 with base "GAME"; GAME.000 and GAME.128 give 0. The
// base is written only on success.
size_t VolumeFileNumber(const std::string& file, std::string* base) {
    const size_t dot = file.find('.');
    if (dot == std::string::npos || file.size() != dot + 4 || !IsDosName(file))
        return 0;
    const std::string digits = file.substr(dot + 1);
    if (digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const size_t number = std::stoul(digits);
    if (number == 0 || number > 127) // the installer compares the number byte as signed
        return 0;
    *base = file.substr(0, dot);
    return number;
}

namespace {

// The medium whose Root and ImageFiles are set, looked through from its top.
void ScanRoot(Medium* medium) {
    std::map<std::string, size_t> sets;
    // Disk 0 and an empty prefix treat the top as a flat medium, with the installer's own files
    // looked for beside the volumes.
    ScanFolder("", "", 0, true, medium, &sets);
    // The disk folders of a floppy set, given by their parent, which holds no medium itself.
    std::map<size_t, std::string> disks;
    std::vector<MediumItem> images;
    for (const MediumEntry& entry : MediumFolderEntries(*medium, "")) {
        if (entry.Folder && DiskNumber(entry.Item.Name) != 0)
            disks.emplace(DiskNumber(entry.Item.Name), entry.Item.Name);
        const std::string upper = UpperAscii(entry.Item.Name);
        // "DISK.IMG" itself has 8 characters, so at least one more must stand between "DISK" and
        // ".IMG".
        if (entry.Regular && upper.size() > 8 && upper.compare(0, 4, "DISK") == 0 &&
            upper.compare(upper.size() - 4, 4, ".IMG") == 0) {
            images.push_back(entry.Item);
            images.back().Shown = Shown(entry.Item.Name);
        }
    }
    // Any installer or volume at the top settles it as a flat medium, and disk folders beside them
    // are then ignored.
    if (medium->Installer || !medium->Sets.empty() || disks.empty()) {
        SortVolumes(medium);
        return;
    }
    // Starts afresh so that faults, markers and other files noted at the top do not count for the
    // floppy set. Root and the image's file list must be carried over, or the disk folders could
    // no longer be listed.
    Medium found;
    found.Root = medium->Root;
    found.ImageFiles = std::move(medium->ImageFiles);
    *medium = std::move(found);
    medium->Images = images;
    sets.clear();
    // The highest number found sets the count: with disk1 and disk3 alone, Disks is 3,
    // DiskFolders[1] stays empty and disk2 is reported missing.
    medium->Disks = disks.rbegin()->first;
    medium->DiskFolders.resize(medium->Disks);
    for (size_t n = 1; n <= medium->Disks; ++n) {
        const auto disk = disks.find(n);
        if (disk == disks.end()) {
            medium->Faults.push_back("disk" + std::to_string(n) +
                                     "/ is missing (the disks run to disk" +
                                     std::to_string(medium->Disks) + "/)");
            continue;
        }
        medium->DiskFolders[n - 1] = disk->second;
        // Only disk 1 is searched for the installer, settings, catalogues and markers; the later
        // disks give volumes alone.
        ScanFolder(disk->second, disk->second + "/", n, n == 1, medium, &sets);
    }
    SortVolumes(medium);
}

} // namespace

bool ScanMedium(const std::string& folder, Medium* medium, std::string* error) {
    *medium = Medium{};
    medium->Root = folder;
    std::error_code failure;
    if (!fs::is_directory(folder, failure)) {
        *error = folder + " is not a folder";
        return false;
    }
    ScanRoot(medium);
    return true;
}

bool HoldsDosInstaller(const std::vector<CdImageEntry>& entries) {
    return std::any_of(entries.begin(), entries.end(), [](const CdImageEntry& entry) {
        return entry.DosName == InstallerName(Edition::Cd, true) ||
               entry.DosName == InstallerName(Edition::Floppy, true);
    });
}

// Fails only when the image's file list cannot be read, with the error left by ReadCdImageFiles.
bool ScanCdImage(const std::string& image, bool dosNames, Medium* medium, std::string* error) {
    *medium = Medium{};
    medium->Root = image;
    if (!ReadCdImageFiles(image, dosNames, &medium->ImageFiles, error))
        return false;
    ScanRoot(medium);
    return true;
}

// Lists the direct children of one folder, "" being the top, from the disk or from the image's
// file list, so the scan need not know which it reads. A folder that cannot be read gives an empty
// or shortened list, not an error.
std::vector<MediumEntry> MediumFolderEntries(const Medium& medium, const std::string& folder) {
    std::vector<MediumEntry> entries;
    if (medium.ImageFiles.empty()) {
        std::error_code failure;
        const fs::path path =
            folder.empty() ? fs::path(medium.Root) : fs::path(medium.Root) / folder;
        // The error_code forms keep a failing folder from throwing; the loop ends at the first
        // failure.
        for (fs::directory_iterator it(path, failure), end; !failure && it != end;
             it.increment(failure)) {
            MediumEntry entry;
            entry.Item.Path = it->path().string();
            entry.Item.Name = it->path().filename().string();
            std::error_code ignored;
            // Links are followed, so a link to a file counts as regular. When the query fails both
            // flags stay false.
            entry.Regular = fs::is_regular_file(it->path(), ignored);
            entry.Folder = fs::is_directory(it->path(), ignored);
            entries.push_back(entry);
        }
    } else {
        for (const CdImageFile& file : medium.ImageFiles) {
            const size_t slash = file.Path.rfind('/');
            // Matches the whole parent path, so deeper files are left out: "DISK2/GAME.002"
            // belongs to "DISK2" and is named "GAME.002", while a path without a slash belongs to
            // the top.
            if (file.Path.substr(0, slash == std::string::npos ? 0 : slash) != folder)
                continue;
            MediumEntry entry;
            // Path names the image itself; InImage tells which file within it is meant.
            entry.Item.Path = medium.Root;
            entry.Item.InImage = file;
            entry.Item.Name = file.Path.substr(slash == std::string::npos ? 0 : slash + 1);
            entry.Regular = !file.Folder;
            entry.Folder = file.Folder;
            entries.push_back(entry);
        }
    }
    // Directory order is unspecified, so sorting makes it repeatable which of two installers or
    // equal volumes is kept and which is reported.
    std::sort(entries.begin(), entries.end(),
              [](const MediumEntry& a, const MediumEntry& b) { return a.Item.Name < b.Item.Name; });
    return entries;
}
