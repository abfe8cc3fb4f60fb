// What a run of the packer is asked to do: the command line's options, and those a game
// manifest gives where the command line says nothing.
#pragma once

#include "tools/packer/Manifest.h"

#include <string>
#include <vector>

struct PackRequest {
    std::string Manifest; // the game manifest's file, or empty
    std::string Name;     // empty: the manifest's set, else QUARN
    std::string Size;
    std::string FirstSize;
    std::string Output;
    std::string Stub;
    bool DiskFolders = false;
    std::string Floppies;
    std::string OneFolder;
    std::string Cd;
    std::string Image;
    std::string Iso;   // the CD as an ISO 9660 image
    std::string Label; // the CD image's volume label, and the floppy images' before their number
    std::vector<std::string> Markers;
    // The publisher's files beside the installer: on disk 1 (and the one folder), on the CD.
    std::vector<std::string> FloppyExtras, CdExtras;
    bool ExtrasGiven = false; // on the command line, for every medium
    std::string StampText;
    std::string StampHex;
    bool StampGiven = false;
    bool StampHexGiven = false;
    std::string Programs;
    std::string Catalogues;
    bool Dos = false;
    int Level = 0;       // 0: the manifest's, else the default
    int MaxDisks = 0;    // the most floppies the set may need; 0: as many as it needs
    std::string Preview; // the folder of the media's preview, or empty
    std::vector<std::string> Folders;
    // The manifest the options left open were taken from, to name the line of a fault in them.
    const GameManifest* From = nullptr;

    bool FloppyLayout() const { return !Floppies.empty() || !OneFolder.empty(); }
    bool Layout() const { return FloppyLayout() || !Cd.empty(); }
    // The bare volumes: asked for, or what the packer makes when no medium is named.
    bool BareVolumes() const { return !Output.empty() || DiskFolders || !Layout(); }
    bool MediaNamed() const { return !Output.empty() || DiskFolders || Layout(); }
    // Alone, the CD's set takes -s and -f; beside the floppies those are theirs.
    bool CdOwnsSizes() const { return !FloppyLayout() && !BareVolumes(); }
};

// Fills what the command line left open from the manifest: every option it has not given, and
// the media (the folders to write and the images) as a whole when it names none. The members
// are the manifest's when the command line names no folder; they stay in the manifest.
void TakeFromManifest(const GameManifest& manifest, PackRequest* options);
