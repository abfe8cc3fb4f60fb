// Floppy disk images made with mtools, which DOSBox (imgmount) and a real drive can take.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FloppyFormat {
    const char* Name;      // as the options spell it: 360k, 720k, 1.2m, 1.44m
    unsigned Kilobytes;    // mformat's -f
    uint32_t Room;         // free bytes on the freshly formatted disk
    uint32_t ClusterBytes; // a file takes whole clusters
    // The boot sector's figures that DOS lays the disk out by, as DOS's FORMAT and mformat
    // write them; sectors of 512 bytes, one reserved, two FATs, two heads on every format.
    uint16_t RootEntries;
    uint8_t Media;
    uint16_t FatSectors;
    uint16_t TrackSectors;
};

constexpr uint16_t FloppySectorBytes = 512;

// The format named `name`, or null.
const FloppyFormat* FindFloppyFormat(const std::string& name);
// The bytes a file of `bytes` takes on a disk of clusters of `cluster` bytes.
uint64_t SpaceTaken(uint64_t bytes, uint32_t cluster);

// Empty when mformat and mcopy can be run, else what is missing.
std::string MtoolsMissing();
// Formats `image` afresh (label up to 11 characters) and copies `files` into its root, keeping
// their dates. The image appears only when it is complete.
bool WriteFloppyImage(const std::string& image, const FloppyFormat& format,
                      const std::string& label, const std::vector<std::string>& files,
                      std::string* error);

// The files in the root of `image` as DOS reads them, through its FAT, with mtools: each name as
// the image holds it and its bytes. False with `error` set when mtools cannot read the image.
// `image` is a file, or one at a place inside another as mtools takes it ("cd.iso@@32768"); the
// files are copied out into a scratch folder under $TMPDIR (else /tmp) to be read.
bool ReadFloppyImage(const std::string& image,
                     std::vector<std::pair<std::string, std::string>>* files, std::string* error);
