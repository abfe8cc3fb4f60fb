#include "tools/packer/ImageCheck.h"

#include "tools/packer/FloppyImage.h"
#include "tools/packer/ReadBackFile.h"
#include "tools/packer/TerminalText.h"
#include "tools/packer/Text.h"

#include <algorithm>
#include <map>
#include <set>
#include <unistd.h>

namespace {

const char* const FormatNames[] = {"360k", "720k", "1.2m", "1.44m"};
constexpr uint64_t LargestImage = 1440 * 1024; // a 1.44m floppy's

// The format whose image has this many bytes, or null.
const FloppyFormat* FormatOfSize(uint64_t bytes) {
    for (const char* name : FormatNames) {
        const FloppyFormat* format = FindFloppyFormat(name);
        if (bytes == uint64_t{format->Kilobytes} * 1024)
            return format;
    }
    return nullptr;
}

// "disk3.img" gives 3; anything else 0.
size_t ImageDisk(const std::string& name) {
    const std::string upper = UpperAscii(name);
    if (upper.size() < 9 || upper.compare(0, 4, "DISK") != 0 ||
        upper.compare(upper.size() - 4, 4, ".IMG") != 0)
        return 0;
    const std::string digits = upper.substr(4, upper.size() - 8);
    if (digits.empty() || digits.size() > 3 || digits[0] == '0' ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stoul(digits);
}

uint16_t Half(const std::string& bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                 static_cast<uint8_t>(bytes[at + 1]) << 8);
}

// The first figure of the boot sector that DOS lays the disk out by and that differs from the
// format's, or "". mtools reads past some of them (a root directory of 225 entries, which DOS
// rounds up to another sector), and would find sound files where DOS reads other sectors.
std::string LayoutFault(const std::string& boot, const FloppyFormat& format) {
    const struct {
        size_t At;
        bool Word;
        unsigned Wanted;
        const char* What;
    } figures[] = {
        {11, true, FloppySectorBytes, "bytes a sector"},
        {13, false, format.ClusterBytes / FloppySectorBytes, "sectors a cluster"},
        {14, true, 1, "reserved sectors"},
        {16, false, 2, "FATs"},
        {17, true, format.RootEntries, "entries of the root directory"},
        {19, true, format.Kilobytes * 1024 / FloppySectorBytes, "sectors"},
        {21, false, format.Media, "as its media byte"},
        {22, true, format.FatSectors, "sectors a FAT"},
        {24, true, format.TrackSectors, "sectors a track"},
        {26, true, 2, "heads"},
    };
    for (const auto& figure : figures) {
        const unsigned held =
            figure.Word ? Half(boot, figure.At) : static_cast<uint8_t>(boot[figure.At]);
        if (held != figure.Wanted)
            return "its boot sector gives " + std::to_string(held) + " " + figure.What +
                   " where a " + format.Name + " floppy has " + std::to_string(figure.Wanted) +
                   ", so DOS would read its files from other sectors";
    }
    return "";
}

// Where the root directory of the format ends: the boot sector, the FATs and the directory,
// all that the names and the layout are read from.
size_t RootEnd(const FloppyFormat& format) {
    return (1 + 2 * size_t{format.FatSectors}) * FloppySectorBytes +
           32 * size_t{format.RootEntries};
}

// The names of the files in the root directory as DOS matches them, byte for byte, from the
// 8.3 fields of their entries: mtools shows a name with a blank inside ("TINY !  002") as the
// part before the blank, a name DOS never opens the file by.
std::set<std::string> DosNames(const std::string& head, const FloppyFormat& format) {
    std::set<std::string> names;
    const size_t root = (1 + 2 * size_t{format.FatSectors}) * FloppySectorBytes;
    for (size_t at = root; at + 32 <= head.size() && at < RootEnd(format); at += 32) {
        const uint8_t first = static_cast<uint8_t>(head[at]);
        const uint8_t attributes = static_cast<uint8_t>(head[at + 11]);
        if (first == 0)
            break;
        if (first == 0xE5 || (attributes & 0x18) != 0) // deleted, a label or a long name, a folder
            continue;
        std::string base = head.substr(at, 8), extension = head.substr(at + 8, 3);
        if (first == 0x05)
            base[0] = '\xE5';
        base.erase(base.find_last_not_of(' ') + 1);
        extension.erase(extension.find_last_not_of(' ') + 1);
        names.insert(extension.empty() ? base : base + "." + extension);
    }
    return names;
}

// How mtools is to open the image: its file, or the place in the CD image where it lies.
std::string MtoolsImage(const MediumItem& item, const ReadBackFile& file) {
    if (!item.InImage)
        return item.Path;
    if (item.InImage->InPlace)
        return item.Path + "@@" + std::to_string(file.Offset);
    return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(file.Descriptor);
}

void CheckImage(const Medium& medium, const MediumItem& item, ImageFindings* found) {
    const std::string& shown = item.Shown;
    ReadBackFile file;
    std::string error;
    const bool opened = OpenReadBack(item, &file, &error, LargestImage);
    const FloppyFormat* format = opened ? FormatOfSize(file.Size) : nullptr;
    if (format == nullptr) {
        found->Faults.push_back(shown + " has " + Counted(opened ? file.Size : 0, "byte") +
                                ", the size of no floppy image (360k, 720k, 1.2m or 1.44m)");
        return;
    }
    const size_t disk = ImageDisk(item.Name);
    if (disk == 0 || disk > medium.Disks || medium.DiskFolders[disk - 1].empty()) {
        found->Faults.push_back(shown + " has no disk folder disk" + std::to_string(disk) +
                                "/ to be held to: the set is read from the disk folders");
        return;
    }
    std::string head;
    if (!ReadBackHead(file, RootEnd(*format), &head) || head.size() != RootEnd(*format)) {
        found->Faults.push_back(shown + " cannot be read");
        return;
    }
    const std::string layout = LayoutFault(head, *format);
    if (!layout.empty()) {
        found->Faults.push_back(shown + ": " + layout);
        return;
    }
    const std::set<std::string> dosNames = DosNames(head, *format);
    const std::string& diskFolder = medium.DiskFolders[disk - 1];
    const std::string folder = diskFolder + "/";
    std::vector<std::pair<std::string, std::string>> files;
    if (!ReadFloppyImage(MtoolsImage(item, file), &files, &error)) {
        found->Faults.push_back(shown +
                                " does not read as a floppy image (mtools: " + Shown(error) + ")");
        return;
    }
    std::map<std::string, std::string> onImage; // by the name in upper case, as DOS sees it
    for (auto& [name, content] : files)
        onImage[UpperAscii(name)] = std::move(content);
    const size_t faults = found->Faults.size();
    size_t held = 0;
    for (const MediumEntry& entry : MediumFolderEntries(medium, diskFolder)) {
        if (!entry.Regular)
            continue;
        ++held;
        const std::string& name = entry.Item.Name;
        const auto there = onImage.find(UpperAscii(name));
        if (there == onImage.end()) {
            found->Faults.push_back(shown + " lacks " + Shown(folder + name) +
                                    ", which its disk folder holds");
            continue;
        }
        if (dosNames.count(UpperAscii(name)) == 0)
            found->Faults.push_back(shown + ": its directory names no file " + Shown(name) +
                                    " as DOS reads names, though mtools reads one so");
        // The folder's file as far as it can match the image's, which a floppy bounds.
        const std::string& image = there->second;
        ReadBackFile folderFile;
        std::string bytes;
        const bool read = OpenReadBack(entry.Item, &folderFile, &error, image.size() + 1) &&
                          ReadBackHead(folderFile, image.size() + 1, &bytes);
        if (!read || image != bytes) {
            const auto differ =
                std::mismatch(image.begin(), image.end(), bytes.begin(), bytes.end());
            found->Faults.push_back(
                shown + ": its " + Shown(name) + " differs from " + Shown(folder + name) +
                " at offset " + std::to_string(differ.first - image.begin()) + " (" +
                Counted(image.size(), "byte") + " on the image, " +
                Counted(read ? folderFile.Size : 0, "byte") + " in the folder)");
        }
        onImage.erase(there);
    }
    for (const auto& [name, content] : onImage)
        found->Faults.push_back(shown + " holds " + Shown(name) + ", which " + folder +
                                " does not");
    if (found->Faults.size() == faults)
        found->Good.push_back(shown + ": a " + format->Name + " floppy, the " +
                              Counted(held, "file") + " of " + folder);
}

} // namespace

ImageFindings CheckFloppyImages(const Medium& medium) {
    ImageFindings found;
    if (medium.Images.empty())
        return found;
    const std::string missing = MtoolsMissing();
    if (!missing.empty()) {
        found.Notes.push_back("the floppy images are not read, since " + missing);
        return found;
    }
    for (const MediumItem& image : medium.Images)
        CheckImage(medium, image, &found);
    return found;
}
