// The planning of the media: the room of each disk and of the CD, and the cut of each set into
// volumes that fit beside the installer, its catalogues and the other sets.
#pragma once

#include "tools/packer/PackedMedia.h"

// The room of each medium's first volume, before anything is packed: what a disk 1 or the CD
// lacks is known from the programs, catalogues and settings alone.
bool CheckRoomBeforePacking(const PackRequest& request, PackedMedia* media);

// Cuts the plain set into the floppies' volumes (also the bare volumes' and the one folder's),
// and each of the CD's sets into the CD's, as the request asks for them.
bool PlanMedia(const PackRequest& request, PackedMedia* media);
