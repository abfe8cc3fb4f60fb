/*
 * Writes packed sets to the media the request names: bare volumes, floppy folders with optional
 * images, one folder, a CD folder and an ISO image. The targets are handled in turn, and the first
 * failure ends the run, leaving the targets finished before it in place. Where leftovers of a
 * longer earlier set are removed, that happens after the new volumes are written. The ISO step
 * works from the finished CD folder, so it comes last.
 */
#include "tools/packer/WriteMedia.h"

#include "tools/packer/CdImage.h"
#include "tools/packer/Diagnostics.h"
#include "tools/packer/Text.h"
#include "tools/packer/VolumeSet.h"

#include <cctype>
#include <filesystem>
#include <iostream>

namespace fs = std::filesystem;

namespace {

std::string Listed(const std::vector<MediumFile>& files) {
    std::string names;
    for (const MediumFile& file : files)
        names += (names.empty() ? "" : ", ") + file.Name;
    return names;
}

// Writes count volumes of the plan from index first, so a floppy folder can get one and a CD
// folder all of them. A folder that could not be made is reported in the loop as a failure to
// write the first volume's path, and no file is then attempted.
bool WriteVolumes(const std::string& folder, const PackedSet& set, const SetPlan& plan,
                  size_t first, size_t count) {
    std::error_code failure;
    fs::create_directories(folder, failure);
    for (size_t v = first; v < first + count; ++v) {
        const std::string path = (fs::path(folder) / VolumeFileName(set.Name, v)).string();
        std::string error;
        if (failure || !WriteVolumeFile(path, plan, v, set.Members, &error))
            return Fail(failure ? "cannot write " + path : error);
        std::cout << "volume " << path << ": " << plan.Volumes[v].Bytes << " bytes\n";
    }
    return true;
}

// A disk's volume label: the set's name and the disk's number, in the 11 characters a label has.
std::string DiskLabel(const std::string& base, size_t disk) {
    const std::string number = std::to_string(disk);
    std::string label = base + " " + number;
    // When the label is too long, the space goes and the name is cut to leave room for the whole
    // number: LONGGAMENAME and disk 12 give LONGGAMEN12.
    if (label.size() > 11)
        label = base.substr(0, 11 - number.size()) + number;
    for (char& c : label)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return label;
}

bool WriteFloppies(const PackRequest& options, const PackedMedia& d) {
    const PackedSet& set = d.Plain;
    const std::vector<VolumePlan>& volumes = set.FloppyPlan.Volumes;
    const std::vector<MediumFile> installer = FloppyFiles(d);
    std::string error;
    for (size_t v = 0; v < volumes.size(); ++v) {
        const fs::path disk = fs::path(options.Floppies) / ("disk" + std::to_string(v + 1));
        if (v == 0) {
            if (!WriteMediumFiles(disk.string(), installer, &error))
                return Fail(error);
            std::cout << "disk 1 (" << disk.string() << "): " << Listed(installer) << "\n";
        }
        if (!WriteVolumes(disk.string(), set, set.FloppyPlan, v, 1))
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
        // The image is given the paths of the files just written to the disk's folder, so both
        // writes above must come first. Only disk 1 has the installer's files.
        if (v == 0)
            for (const MediumFile& file : installer)
                files.push_back((disk / file.Name).string());
        files.push_back((disk / VolumeFileName(set.Name, v)).string());
        // d.Label counts only when the request gave a label; otherwise the disks are labelled with
        // the set's name.
        if (!WriteFloppyImage(image.string(), *d.Image,
                              DiskLabel(options.Label.empty() ? set.Name : d.Label, v + 1), files,
                              &error))
            return Fail(error);
        std::cout << "image " << image.string() << ": " << d.Image->Name << " floppy\n";
    }
    // The disks of an earlier, longer set.
    for (size_t n = volumes.size() + 1;; ++n) {
        // Goes up from the first number after this set until neither a folder nor an image has it:
        // after a set of 3, disk4 and disk5 of an older one are handled and a missing disk6 ends
        // the search.
        const fs::path disk = fs::path(options.Floppies) / ("disk" + std::to_string(n));
        const fs::path image = disk.string() + ".img";
        std::error_code failure;
        const bool diskThere = fs::is_directory(disk, failure);
        const bool imageThere = fs::exists(image, failure);
        if (!diskThere && !imageThere)
            return true;
        if (diskThere) {
            // Disk n held the volume with index n - 1. The folder goes only if that leaves it
            // empty, so other files in it are kept.
            fs::remove(disk / VolumeFileName(set.Name, n - 1), failure);
            if (fs::is_empty(disk, failure))
                fs::remove(disk, failure);
        }
        fs::remove(image, failure);
        std::cout << "removed disk " << n << " of an earlier set\n";
    }
}

bool WriteFolder(const std::string& folder, const std::vector<MediumFile>& files,
                 const PackedSet& set, const SetPlan& plan, const char* what) {
    std::string error;
    // WriteMedia passes an empty list for the second and later CD sets, so the files they share
    // are written and listed once.
    if (!files.empty()) {
        if (!WriteMediumFiles(folder, files, &error))
            return Fail(error);
        std::cout << what << " (" << folder << "): " << Listed(files) << "\n";
    }
    if (!WriteVolumes(folder, set, plan, 0, plan.Volumes.size()))
        return false;
    // Comes after the writing, so a failed write leaves the later volumes of an earlier set alone.
    for (const std::string& name : RemoveLaterVolumes(folder, set.Name, plan.Volumes.size()))
        std::cout << "removed " << (fs::path(folder) / name).string() << " of an earlier set\n";
    return true;
}

// The whole CD folder, other runs' sets too, as they share it. A CD's volumes may be cut smaller
// (-s), but the image is the disc: it must fit a CD's sectors.
bool WriteImageOfCd(const PackRequest& options, const PackedMedia& d) {
    uint64_t bytes = 0;
    std::string error;
    if (!WriteCdImage(options.Cd, options.Iso, d.Label, !options.Dos, &bytes, &error))
        return Fail(error);
    std::cout << "image " << options.Iso << ": ISO 9660 CD, label " << d.Label << ", " << bytes
              << " bytes\n";
    // The size is known only once the image is written, so one over the limit is deleted again
    // rather than left as a file no CD can hold.
    if (bytes > VolumeSizeCd) {
        std::error_code ignored;
        fs::remove(options.Iso, ignored);
        return Fail("the image " + options.Iso + " takes " + Counted(bytes, "byte") +
                    ", more than a CD holds (" + std::to_string(VolumeSizeCd) +
                    "): the CD folder " + options.Cd + " holds more than one disc");
    }
    return true;
}

void Summarise(const PackedSet& set, const SetPlan& plan, const char* what) {
    uint64_t total = 0;
    for (const VolumePlan& volume : plan.Volumes)
        total += volume.Bytes;
    std::cout << set.Name << what << ": " << Counted(set.Members.Lengths.size(), "member") << ", "
              << Counted(plan.Volumes.size(), "volume") << ", " << total << " bytes\n";
}

} // namespace

bool WriteMedia(const PackRequest& options, const PackedMedia& d) {
    const PackedSet& plain = d.Plain;
    if (options.BareVolumes()) {
        const std::string output = options.Output.empty() ? "." : options.Output;
        for (size_t v = 0; v < plain.FloppyPlan.Volumes.size(); ++v) {
            fs::path folder = output;
            // Volume index 0 goes to disk1 and so on; without DiskFolders all volumes share the
            // output folder.
            if (options.DiskFolders)
                folder /= "disk" + std::to_string(v + 1);
            if (!WriteVolumes(folder.string(), plain, plain.FloppyPlan, v, 1))
                return false;
        }
    }
    if (!options.Floppies.empty() && !WriteFloppies(options, d))
        return false;
    if (!options.OneFolder.empty() &&
        !WriteFolder(options.OneFolder, FloppyFiles(d), plain, plain.FloppyPlan, "one folder"))
        return false;
    std::vector<MediumFile> cdFiles = CdFiles(d);
    // Without a CD folder the list is empty and the loop does nothing. The sets share one folder,
    // but each is laid out by its own CdPlan.
    for (const PackedSet* set : options.Cd.empty() ? std::vector<const PackedSet*>() : CdSets(d)) {
        if (!WriteFolder(options.Cd, cdFiles, *set, set->CdPlan, "cd"))
            return false;
        cdFiles.clear();
    }
    return options.Iso.empty() || WriteImageOfCd(options, d);
}

void SummariseMedia(const PackRequest& options, const PackedMedia& d) {
    const PackedSet& plain = d.Plain;
    const bool floppies = !plain.FloppyPlan.Volumes.empty();
    // When floppies and a CD are both written and there are no types, the lines name their medium,
    // since the same set may then be counted twice with different volumes.
    const bool both = floppies && !options.Cd.empty() && d.Types.empty();
    if (floppies)
        Summarise(plain, plain.FloppyPlan, both ? " (floppies)" : "");
    if (!options.Cd.empty())
        for (const PackedSet* set : CdSets(d))
            Summarise(*set, set->CdPlan, both ? " (cd)" : "");
}
