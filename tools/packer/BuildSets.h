// The packing of the members: each folder of each set the run packs becomes one member, the
// unpacking program with the folder's ZIP archive appended.
#pragma once

#include "tools/packer/PackedMedia.h"

bool BuildSets(const PackRequest& request, PackedMedia* media);
