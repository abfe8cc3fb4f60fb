// The settling of a run before anything is written: the sets and their folders, the installer
// programs and markers that go with them, and a game's settings file and catalogues.
#pragma once

#include "tools/packer/PackedMedia.h"

// The members of each set, from the command line's folders or the manifest's (`manifest` may
// be null), each folder checked to be there and apart from those the packer writes.
bool SettleSets(const PackRequest& request, const GameManifest* manifest, PackedMedia* media);

// The floppy image's format, the installer of each edition with its stamp, the catalogues and
// the CD's markers.
bool SettleInstaller(const PackRequest& request, PackedMedia* media);

// A game's GAME.CFG and its compiled catalogues, for a manifest's run that lays out media. With
// `provisional` the figures the members will give are not known yet, and the largest stand in:
// the room the files can take before the members are packed.
bool SettleGameFiles(const PackRequest& request, PackedMedia* media, bool provisional);
