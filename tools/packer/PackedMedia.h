// Everything that goes onto the media, settled before anything is written: the sets with their
// members and volumes, the installer programs, the catalogues, the markers and the settings.
#pragma once

#include "tools/packer/Distribution.h"
#include "tools/packer/FloppyImage.h"
#include "tools/packer/Manifest.h"
#include "tools/packer/MemberStream.h"
#include "tools/packer/PackRequest.h"
#include "tools/packer/RequiredSpace.h"

#include <string>
#include <vector>

// A volume set as it is packed.
struct PackedSet {
    std::string Name;
    std::vector<std::vector<std::string>> Folders; // of each member
    std::vector<ManifestPlace> Places;             // of each member in the manifest, or none
    MemberStream Members;
    std::vector<MemberContent> Contents;
    SetPlan FloppyPlan; // the volumes for -o, --floppies and --one-folder
    SetPlan CdPlan;
};

struct PackedMedia {
    PackedSet Plain;              // the floppies' set, the bare volumes' and a CD's without CD.txt
    std::vector<PackedSet> Types; // a CD's with CD.txt, from a manifest: install types 1 to 3
    MediumFile FloppyProgram;
    MediumFile CdProgram;
    std::vector<MediumFile> Catalogues;
    std::vector<MediumFile> Markers;
    std::vector<MediumFile> FloppyExtras, CdExtras; // the publisher's files beside the installer
    const FloppyFormat* Image = nullptr;
    std::string Label; // of the CD image, and of the floppy images before the disk's number
    std::string ProgramsFolder; // install, cdinstall, their catalogues and the unpacking program

    // A game from a manifest: its settings file and its own catalogues go onto the media.
    const GameManifest* Game = nullptr;
    bool NameGiven = false;
    std::string CatalogueSources;
    MediumFile Settings;
};

// "game.toml:12:1: " for a member the manifest names, "" for one of the command line.
std::string MemberLine(const PackedSet& set, size_t member);

// Disk 1's files beside the first volume: install, the catalogues, the game's settings and the
// extra files.
std::vector<MediumFile> FloppyFiles(const PackedMedia& media);

// The CD's files beside its sets: cdinstall, the catalogues, the settings, the markers and the
// CD's extra files.
std::vector<MediumFile> CdFiles(const PackedMedia& media);

// Whether the run packs the plain set: for the bare volumes, the floppies, or a CD without
// install types.
bool PlainSetUsed(const PackRequest& request, const PackedMedia& media);

// The CD's sets, in the order they are laid out.
std::vector<PackedSet*> CdSets(PackedMedia* media);
std::vector<const PackedSet*> CdSets(const PackedMedia& media);

// The sets the run packs.
std::vector<PackedSet*> UsedSets(const PackRequest& request, PackedMedia* media);
