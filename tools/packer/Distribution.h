// The distribution as it goes onto the media. Disk 1 of the floppies, or the CD, carries the
// installer of its edition, the message catalogues and the first volume; each further disk
// carries its volume; the CD also carries the marker files the installer looks for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A file in the root of a medium.
struct MediumFile {
    std::string Name;
    std::string Bytes;
    bool Program = false; // gets its execute bits
};

enum class Edition { Floppy, Cd };

// Where the installer programs come from.
struct InstallerSource {
    std::string Folder;     // install, cdinstall, INST*.DIP, unpacker and dos/
    bool Dos = false;       // the DOS programs of Folder/dos/ in place of the host ones
    std::string StampBlock; // 30 bytes put into the copy's trailer; empty: the copy as it is
    bool Catalogues = true; // the compiled catalogues INST*.DIP of Folder go with it
};

// The folder of the running packer, "." when it cannot be told.
std::string PackerFolder();

// The installer programs' folder, seen from the packer's own folder: that folder itself, as the
// package lays it out, ../lib/<package> beside bin/, or the build's ../dist beside build/bin/;
// the first that holds the catalogue INSTENG.DIP, or empty.
std::string FindProgramsFolder(const std::string& packerFolder);

// The name of the installer of `edition` on the medium: install or cdinstall, INSTALL.COM or
// CDINSTAL.COM for DOS.
std::string InstallerName(Edition edition, bool dos);

// The installer of `edition`, stripped of its symbols and stamped when asked, and every
// catalogue INST*.DIP of the folder.
bool LoadInstallerFiles(const InstallerSource& source, Edition edition,
                        std::vector<MediumFile>* files, std::string* error);

// The marker file that `name` asks for: CD.txt (or cd), svga.txt (svga), patch.txt (patch).
bool FindMarker(const std::string& name, MediumFile* marker);

// What the files take on a disk of clusters of `cluster` bytes.
uint64_t SpaceTaken(const std::vector<MediumFile>& files, uint32_t cluster);

// The room left for a first volume on a medium of `room` bytes when `taken` bytes are used, in
// whole clusters; 0 when there is none.
uint32_t FirstVolumeRoom(uint32_t room, uint64_t taken, uint32_t cluster);

// Writes each file into `folder` (made when missing), each complete before it gets its name.
bool WriteMediumFiles(const std::string& folder, const std::vector<MediumFile>& files,
                      std::string* error);

// Removes the volumes `base`.NNN numbered above `count` from `folder`, left by an earlier,
// longer set; answers their names.
std::vector<std::string> RemoveLaterVolumes(const std::string& folder, const std::string& base,
                                            size_t count);

// What the files of `folder` other than `keep` and the volumes of the set `base` take: the rest
// of a CD beside the set being packed.
uint64_t OtherFilesTaken(const std::string& folder, const std::vector<MediumFile>& keep,
                         const std::string& base, uint32_t cluster);
