// The writing of the media: the bare volumes, each floppy disk with its image, the one folder
// and the CD, each file complete before it gets its name; and the summary of what was written.
#pragma once

#include "tools/packer/PackedMedia.h"

bool WriteMedia(const PackRequest& request, const PackedMedia& media);

// One line for each set written: its members, volumes and bytes.
void SummariseMedia(const PackRequest& request, const PackedMedia& media);
