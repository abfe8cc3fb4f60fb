// The floppy images beside the disk folders, read as a drive reads them (their FAT and the files
// on it, with mtools) and held to the disk folders: a player gets the images, so an image that
// differs from its disk, whose set --check reads, is a fault of the medium.
#pragma once

#include "tools/packer/MediumScan.h"

#include <string>
#include <vector>

struct ImageFindings {
    std::vector<std::string> Faults, Notes;
    std::vector<std::string> Good; // "disk1.img: 1.44m floppy, the 8 files of disk1/"
};

ImageFindings CheckFloppyImages(const Medium& medium);
