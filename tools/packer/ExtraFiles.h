// The publisher's own files beside the installer (a README, an order form): on disk 1 of the
// floppies and in the one folder, in the root of the CD and its image.
#pragma once

#include "tools/packer/PackedMedia.h"

#include <string>

// Why a file named `name` cannot lie beside the installer, or empty: a name that is not DOS
// 8.3, or one the installer or the packer's reading of a medium gives a meaning of its own (the
// installers, the catalogues INST*.DIP, GAME.CFG, the markers, a volume NAME.001 to NAME.127,
// the working files TEMP.EXE, TEMP.LOG, ZIP<n>.VER and the names temp -d -o would run).
std::string ExtraNameFault(const std::string& name);

// Reads the extra files the request names for each medium it lays out, each checked by its
// name, no two of one name on a medium, and each a name an ISO 9660 image takes when the CD
// gets one.
bool SettleExtraFiles(const PackRequest& request, PackedMedia* media);
