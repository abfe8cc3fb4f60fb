/*
 * Works out how large each volume of a set may be to fit its disk or the CD beside the other files
 * there. A check made before packing tries first volumes only, since the files beside them are
 * already known. The planning proper needs the packed members' lengths: it cuts the plain set for
 * the floppies, then the CD's sets one after another, and stores each plan in its set. A step that
 * fails tells its fault through Fail and returns false, which ends the run of steps.
 */
#include "tools/packer/MediaPlan.h"

#include "tools/packer/CdImage.h"
#include "tools/packer/Diagnostics.h"
#include "tools/packer/Text.h"
#include "tools/packer/VolumeSet.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t CdSectorBytes = 2048;
constexpr uint32_t SectorBytes = 512; // the cluster of a medium given only by its size

// The disk's room and its cluster: those of the preset named, else a sector.
bool ParseDiskSize(const std::string& text, uint32_t* room, uint32_t* cluster, std::string* error) {
    if (!ParseVolumeSize(text, room, error))
        return false;
    // A preset brings its own cluster and "cd" has 2048 bytes; a size given as a number matches
    // neither, so it counts in sectors of 512.
    const FloppyFormat* format = FindFloppyFormat(LowerAscii(text));
    *cluster = format != nullptr          ? format->ClusterBytes
               : LowerAscii(text) == "cd" ? CdSectorBytes
                                          : SectorBytes;
    return true;
}

bool CutSet(const PackedSet& set, VolumeSizes sizes, SetPlan* plan) {
    *plan = PlanVolumeSet(set.Members.Lengths, sizes);
    return plan->Error.empty() || Fail(plan->Error);
}

bool FirstVolumeSize(const PackRequest& options, uint32_t room, uint32_t cluster, uint64_t taken,
                     const char* where, bool extras, uint32_t* first) {
    std::string error;
    // A first size that was given is taken as it stands, without a test against the room; only a
    // computed one can fail for want of space.
    if (!options.FirstSize.empty())
        return ParseVolumeSize(options.FirstSize, first, &error) ||
               Fail(PlaceOf(options.From, "media.first-size", options.FirstSize) + error);
    *first = FirstVolumeRoom(room, taken, cluster);
    if (*first < MinFirstVolumeSize) {
        // The smallest first volume counts with its clusters here. Were it to take 10240 bytes, a
        // room of 1457664 with 1450000 taken would lack 1450000 + 10240 - 1457664 = 2576 bytes.
        const uint64_t missing = taken + SpaceTaken(MinFirstVolumeSize, cluster) - room;
        return Fail(std::string(extras ? "the installer, its catalogues and the extra files"
                                       : "the installer and its catalogues") +
                    " take " + Counted(taken, "byte") + " of " + where + "'s " +
                    std::to_string(room) +
                    ", leaving no room for the first volume: " + Counted(missing, "byte") +
                    " missing; choose a larger size with -s, the first volume's size with -f" +
                    (options.Dos ? std::string()
                                 : std::string(", or the smaller DOS programs with --dos")) +
                    (extras ? ", or put fewer extra files on it" : ""));
    }
    return true;
}

// The floppies' room and cluster.
bool FloppyDisk(const PackRequest& options, const PackedMedia& d, uint32_t* room,
                uint32_t* cluster) {
    std::string sizeText = options.Size;
    // With no size given, the format of the image decides, and without an image 1.44m.
    if (sizeText.empty())
        sizeText = d.Image != nullptr ? d.Image->Name : "1.44m";
    std::string error;
    const std::string line = PlaceOf(options.From, "media.size", options.Size);
    if (!ParseDiskSize(sizeText, room, cluster, &error))
        return Fail(line + error);
    // Only the disk layout refuses a CD's size; bare volumes may be cut to it.
    if (options.FloppyLayout() && LowerAscii(sizeText) == "cd")
        return Fail(line +
                    "the floppies need a floppy's size, not a CD's: give -s 1.44m, 720k, ... "
                    "(--cd lays out the CD)");
    // Files on an image take the clusters of its format, even where the size was given as a number
    // and so came with sectors of 512.
    if (d.Image != nullptr)
        *cluster = d.Image->ClusterBytes;
    return true;
}

// The CD's room and cluster: its own -s alone, a CD's beside the floppies; less what an image's
// own structures take when the CD is also an image.
bool CdDisk(const PackRequest& options, uint32_t* room, uint32_t* cluster) {
    *room = VolumeSizeCd;
    *cluster = CdSectorBytes;
    std::string error;
    if (options.CdOwnsSizes() && !options.Size.empty() &&
        !ParseDiskSize(options.Size, room, cluster, &error))
        return Fail(PlaceOf(options.From, "media.size", options.Size) + error);
    // The room is unsigned, so a size below the reserve becomes 0 instead of wrapping round to a
    // huge one; FirstVolumeSize then reports the lack.
    if (!options.Iso.empty())
        *room = *room > CdImageReserveBytes ? *room - CdImageReserveBytes : 0;
    return true;
}

// What the CD holds beside the set `base`: its files, and the other sets in its folder.
uint64_t CdTaken(const PackRequest& options, const PackedMedia& d, const std::string& base,
                 uint32_t cluster) {
    const std::vector<MediumFile> files = CdFiles(d);
    uint64_t taken = SpaceTaken(files, cluster);
    std::error_code failure;
    // A CD folder that does not exist yet, or cannot be queried, adds nothing to the space taken.
    if (fs::is_directory(options.Cd, failure))
        taken += OtherFilesTaken(options.Cd, files, base, cluster);
    return taken;
}

bool PlanFloppies(const PackRequest& options, PackedMedia* d) {
    uint32_t room = 0, cluster = 0;
    if (!FloppyDisk(options, *d, &room, &cluster))
        return false;
    VolumeSizes sizes;
    sizes.Other = room;
    std::string error;
    if (options.FloppyLayout()) {
        if (!FirstVolumeSize(options, room, cluster, SpaceTaken(FloppyFiles(*d), cluster), "disk 1",
                             !d->FloppyExtras.empty(), &sizes.First))
            return false;
    } else if (options.FirstSize.empty()) {
        // Bare volumes have no installer beside them, so the first may be as large as the others.
        sizes.First = room;
    } else if (!ParseVolumeSize(options.FirstSize, &sizes.First, &error)) {
        return Fail(PlaceOf(options.From, "media.first-size", options.FirstSize) + error);
    }
    PackedSet& set = d->Plain;
    if (!CutSet(set, sizes, &set.FloppyPlan))
        return false;
    // A MaxDisks of 0 sets no limit.
    if (options.MaxDisks != 0 &&
        set.FloppyPlan.Volumes.size() > static_cast<size_t>(options.MaxDisks))
        return Fail(PlaceOf(options.From, "media.max-disks", std::to_string(options.MaxDisks)) +
                    "the set " + set.Name + " needs " +
                    Counted(set.FloppyPlan.Volumes.size(), "floppy disk") + " of " +
                    std::to_string(room) + " bytes, more than the " +
                    std::to_string(options.MaxDisks) +
                    " that max-disks allows: pack fewer bytes, choose larger disks, or allow "
                    "more");
    if (d->Image == nullptr)
        return true;
    // The sizes asked for may exceed what the image holds, as a given first size is never held
    // against the room, so each disk is added up again. Only disk 1 (v == 0) also carries the
    // installer and the files with it.
    for (size_t v = 0; v < set.FloppyPlan.Volumes.size(); ++v) {
        const uint64_t taken = (v == 0 ? SpaceTaken(FloppyFiles(*d), cluster) : 0) +
                               SpaceTaken(set.FloppyPlan.Volumes[v].Bytes, cluster);
        if (taken > d->Image->Room)
            return Fail("disk " + std::to_string(v + 1) + " takes " + Counted(taken, "byte") +
                        ", more than a " + d->Image->Name + " floppy holds (" +
                        std::to_string(d->Image->Room) + "): choose a smaller size with -s");
    }
    return true;
}

bool PlanCd(const PackRequest& options, PackedMedia* d) {
    uint32_t room = 0, cluster = 0;
    if (!CdDisk(options, &room, &cluster))
        return false;
    // When floppies are made in the same run, the first size given is disk 1's; it is cleared in a
    // copy so that the CD's first volume is computed.
    PackRequest cdOptions = options;
    if (!options.CdOwnsSizes())
        cdOptions.FirstSize.clear();
    uint64_t before = 0; // the sets of this run laid out ahead of the next
    for (PackedSet* set : CdSets(d)) {
        VolumeSizes sizes;
        sizes.Other = room;
        // The CD's sets share one medium, so each finds less room than the one before. If the
        // first set's volumes take 200 MB, `before` is 200 MB when the second set's first volume
        // is sized, and the sum of both for the third.
        if (!FirstVolumeSize(cdOptions, room, cluster,
                             CdTaken(options, *d, set->Name, cluster) + before, "the CD",
                             !d->CdExtras.empty(), &sizes.First) ||
            !CutSet(*set, sizes, &set->CdPlan))
            return false;
        for (const VolumePlan& volume : set->CdPlan.Volumes)
            before += SpaceTaken(volume.Bytes, cluster);
    }
    return true;
}

} // namespace

bool CheckRoomBeforePacking(const PackRequest& options, PackedMedia* d) {
    uint32_t room = 0, cluster = 0, first = 0;
    if (options.FloppyLayout() && options.FirstSize.empty() &&
        (!FloppyDisk(options, *d, &room, &cluster) ||
         !FirstVolumeSize(options, room, cluster, SpaceTaken(FloppyFiles(*d), cluster), "disk 1",
                          !d->FloppyExtras.empty(), &first)))
        return false;
    if (options.Cd.empty() || (options.CdOwnsSizes() && !options.FirstSize.empty()))
        return true;
    // A first size still present here belongs to the floppies, since one that belongs to the CD
    // has returned above.
    PackRequest cd = options;
    cd.FirstSize.clear();
    // Only the first of the CD's sets can be tried now: what later ones find depends on the packed
    // size of those ahead of them.
    return CdDisk(options, &room, &cluster) &&
           FirstVolumeSize(cd, room, cluster, CdTaken(options, *d, CdSets(d)[0]->Name, cluster),
                           "the CD", !d->CdExtras.empty(), &first);
}

bool PlanMedia(const PackRequest& options, PackedMedia* d) {
    // Bare volumes are cut by the floppies' planning too; a run with neither them nor a floppy
    // layout leaves the floppy plan untouched.
    if ((options.BareVolumes() || options.FloppyLayout()) && !PlanFloppies(options, d))
        return false;
    return options.Cd.empty() || PlanCd(options, d);
}
