// The CD as an ISO 9660 image, written (CdImage.cpp) and read back (CdImageReader.cpp) with
// libarchive. DOS's CD driver (and DOSBox's imgmount) reads the level 1 names only: 8.3, upper
// case, of letters, digits and _. An image of the host edition also carries Rock Ridge names and
// modes, so that a Linux mount shows cdinstall, which has no 8.3 name of its own, with its
// execute bits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the image's own structures take beside the files' sectors, set aside from the CD's room
// before anything is packed: the system area (16 sectors), the two descriptors, the four path
// tables and ten sectors of directories, some hundred files with their Rock Ridge names. The
// image written is measured against the room again.
constexpr uint32_t CdImageReserveBytes = 32 * 2048;

// A volume label: 1 to 11 letters, digits and _, which DOS shows whole.
bool IsCdLabel(const std::string& label);
// The label of a CD without one of its own: the set's name in capitals, _ for what a label
// cannot hold.
std::string DefaultCdLabel(const std::string& setName);

// The level 1 name of a file or folder `name`, in capitals, or empty when it has none. With
// `longNames` (Rock Ridge carries the name itself) a longer name is cut to 8.3.
std::string Level1Name(const std::string& name, bool folder, bool longNames);

// Writes the CD folder `folder`, with everything in it, as the image `image` (complete before it
// gets its name) labelled `label`; `hostNames` adds the Rock Ridge names and modes. A name
// that has no level 1 name, two that would have the same, a link or special file are refused.
bool WriteCdImage(const std::string& folder, const std::string& image, const std::string& label,
                  bool hostNames, uint64_t* imageBytes, std::string* error);

// Whether `path` is a file with an ISO 9660 volume descriptor.
bool IsCdImage(const std::string& path);

// An image read back: its label and the files and folders of its root and below.
struct CdImageEntry {
    std::string Name;    // as a Linux mount shows it (Rock Ridge when there)
    std::string DosName; // the level 1 name that DOS reads
    bool Folder = false;
    uint64_t Size = 0;
};

bool ReadCdImageEntries(const std::string& image, std::string* label,
                        std::vector<CdImageEntry>* entries, std::string* error);

// A file or folder of an image under the names of one reading, and where its bytes lie, so that
// it is read in place, a few bytes at a time, without unpacking the image.
struct CdImageFile {
    std::string Path; // with /, under the names the reading gives
    bool DosNames = false;
    bool Folder = false;
    uint64_t Size = 0;
    uint64_t Offset = 0; // of its first byte in the image
    // Its bytes lie at Offset as they stand; not so for a file stored compressed (zisofs), which
    // a Linux mount shows unpacked, nor for one of several extents (over 4 GiB).
    bool InPlace = false;
};

// The image's files and folders under the names DOS reads (`dosNames`) or those a Linux mount
// shows, in the image's own order. Refuses a name that would lead outside the CD, and links.
bool ReadCdImageFiles(const std::string& image, bool dosNames, std::vector<CdImageFile>* files,
                      std::string* error);

// Appends the first `most` bytes of the image's file `file` (all, when it is shorter) to the open
// file `into`, as libarchive reads them: for a file that does not lie in place.
bool CopyCdImageFile(const std::string& image, const CdImageFile& file, uint64_t most, int into,
                     std::string* error);
