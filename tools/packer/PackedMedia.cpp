/*
 * Answers which files and which sets go onto which medium, from media already settled. The CD
 * holds the plain set or, when there are install types, those in its place; the list of sets to
 * pack follows the same rule, so a set laid out on the CD is also packed.
 */
#include "tools/packer/PackedMedia.h"

namespace {

std::vector<MediumFile> InstallerFiles(const PackedMedia& media, const MediumFile& program) {
    std::vector<MediumFile> files = {program};
    files.insert(files.end(), media.Catalogues.begin(), media.Catalogues.end());
    if (media.Game != nullptr)
        files.push_back(media.Settings);
    return files;
}

} // namespace

std::vector<MediumFile> FloppyFiles(const PackedMedia& media) {
    std::vector<MediumFile> files = InstallerFiles(media, media.FloppyProgram);
    files.insert(files.end(), media.FloppyExtras.begin(), media.FloppyExtras.end());
    return files;
}

std::vector<MediumFile> CdFiles(const PackedMedia& media) {
    std::vector<MediumFile> files = InstallerFiles(media, media.CdProgram);
    files.insert(files.end(), media.Markers.begin(), media.Markers.end());
    files.insert(files.end(), media.CdExtras.begin(), media.CdExtras.end());
    return files;
}

bool PlainSetUsed(const PackRequest& request, const PackedMedia& media) {
    return request.BareVolumes() || request.FloppyLayout() ||
           (!request.Cd.empty() && media.Types.empty());
}

std::vector<const PackedSet*> CdSets(const PackedMedia& media) {
    std::vector<const PackedSet*> sets;
    if (media.Types.empty())
        sets.push_back(&media.Plain);
    for (const PackedSet& set : media.Types)
        sets.push_back(&set);
    return sets;
}

// Chooses through the const overload, to keep the rule in one place. The cast gives back no more
// than the write access the caller's pointer already had.
std::vector<PackedSet*> CdSets(PackedMedia* media) {
    std::vector<PackedSet*> sets;
    for (const PackedSet* set : CdSets(*media))
        sets.push_back(const_cast<PackedSet*>(set)); // the media's own, given as they were
    return sets;
}

// Floppies together with a CD of three install types give four sets, the plain one first. The
// pointers lead into `media`, whose Types must not grow while they are used.
std::vector<PackedSet*> UsedSets(const PackRequest& request, PackedMedia* media) {
    std::vector<PackedSet*> sets;
    if (PlainSetUsed(request, *media))
        sets.push_back(&media->Plain);
    if (!request.Cd.empty())
        for (PackedSet& set : media->Types)
            sets.push_back(&set);
    return sets;
}

// Places can be shorter than the list of members, so the index is checked first.
std::string MemberLine(const PackedSet& set, size_t member) {
    return member < set.Places.size() && !set.Places[member].File.empty()
               ? Describe(set.Places[member])
               : "";
}
