// What a folder of a laid-out medium holds, found as the installer finds it: the installer and
// its edition, the catalogues, the settings and the marker files beside it, and every volume set
// with the file of each volume. The folder is one medium (a CD, the one folder of a floppy set,
// a floppy disk, bare volumes) or the parent of the disk folders disk1/, disk2/, ... of a floppy
// set, whose first disk carries the installer.
#pragma once

#include "tools/packer/CdImage.h"
#include "tools/packer/Distribution.h"

#include <optional>
#include <string>
#include <vector>

// A file of the medium: its path, and its name as a person finds it ("disk2/QUARN.002").
struct MediumItem {
    std::string Path; // the file, or the CD image it lies in
    std::string Name; // in its folder
    std::string Shown;
    std::optional<CdImageFile> InImage; // its place in the image
};

struct FoundVolume {
    size_t Number = 0; // 1 in NAME.001
    size_t Disk = 0;   // the disk folder's number, 0 in a folder of its own
    MediumItem File;
};

struct FoundSet {
    std::string Name;                 // as the first volume found spells it
    std::vector<FoundVolume> Volumes; // ascending by number
};

struct Medium {
    std::string Root;                     // the folder, or the CD image
    std::vector<CdImageFile> ImageFiles;  // all of an image's, read where they lie
    size_t Disks = 0;                     // disk folders disk1/ to disk<Disks>/, 0 for one folder
    std::vector<std::string> DiskFolders; // disk n's as the medium spells it, empty when missing
    std::vector<MediumItem> Images;
    std::optional<MediumItem> Installer;
    Edition InstallerEdition = Edition::Floppy;
    bool DosInstaller = false;
    std::vector<MediumItem> Catalogues;
    std::optional<MediumItem> Settings;
    bool CdMarker = false, SvgaMarker = false, PatchMarker = false;
    std::vector<MediumItem> Others; // the other files beside the installer: a README, say
    std::vector<FoundSet> Sets;
    std::vector<std::string> Faults; // of the layout, each naming the file
};

// Looks through `folder`; answers false with `error` set when there is no folder to look at.
bool ScanMedium(const std::string& folder, Medium* medium, std::string* error);
// Whether the image holds a DOS installer, which reads it through the names DOS reads.
bool HoldsDosInstaller(const std::vector<CdImageEntry>& entries);
// Looks through the CD image `image` where it lies, under the names DOS reads (`dosNames`) or
// those a Linux mount shows; false with `error` set when its directories do not read.
bool ScanCdImage(const std::string& image, bool dosNames, Medium* medium, std::string* error);

// The files and folders of the medium's folder `folder` ("" for its top, "disk2" below it).
struct MediumEntry {
    MediumItem Item;
    bool Regular = false;
    bool Folder = false;
};
std::vector<MediumEntry> MediumFolderEntries(const Medium& medium, const std::string& folder);

// NAME.001 to NAME.127: answers the number, and the base name, or 0.
size_t VolumeFileNumber(const std::string& file, std::string* base);
