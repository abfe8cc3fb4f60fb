#include "tools/packer/ImageCheck.h"

#include "tools/packer/FloppyImage.h"
#include "tools/packer/MemberArchive.h"
#include "tools/packer/TerminalText.h"
#include "tools/packer/Text.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

const char* const FormatNames[] = {"360k", "720k", "1.2m", "1.44m"};

// The format whose image has this many bytes, or null.
const FloppyFormat* FormatOfSize(uintmax_t bytes) {
    for (const char* name : FormatNames) {
        const FloppyFormat* format = FindFloppyFormat(name);
        if (bytes == uintmax_t{format->Kilobytes} * 1024)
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

void CheckImage(const Medium& medium, const std::string& name, ImageFindings* found) {
    const std::string shown = Shown(name);
    const fs::path path = fs::path(medium.Root) / name;
    std::error_code failure;
    const uintmax_t size = fs::file_size(path, failure);
    const FloppyFormat* format = failure ? nullptr : FormatOfSize(size);
    if (format == nullptr) {
        found->Faults.push_back(shown + " has " + Counted(failure ? 0 : size, "byte") +
                                ", the size of no floppy image (360k, 720k, 1.2m or 1.44m)");
        return;
    }
    const size_t disk = ImageDisk(name);
    const std::string folder = "disk" + std::to_string(disk) + "/";
    if (disk == 0 || disk > medium.Disks || !fs::is_directory(fs::path(medium.Root) / folder)) {
        found->Faults.push_back(shown + " has no disk folder " + folder +
                                " to be held to: the set is read from the disk folders");
        return;
    }
    std::vector<std::pair<std::string, std::string>> files;
    std::string error;
    if (!ReadFloppyImage(path.string(), &files, &error)) {
        found->Faults.push_back(shown +
                                " does not read as a floppy image (mtools: " + Shown(error) + ")");
        return;
    }
    std::map<std::string, std::string> onImage; // by the name in upper case, as DOS sees it
    for (auto& [file, content] : files)
        onImage[UpperAscii(file)] = std::move(content);
    const size_t faults = found->Faults.size();
    size_t held = 0;
    for (fs::directory_iterator it(fs::path(medium.Root) / folder, failure), end;
         !failure && it != end; it.increment(failure)) {
        if (!it->is_regular_file())
            continue;
        ++held;
        const std::string file = it->path().filename().string();
        const auto there = onImage.find(UpperAscii(file));
        if (there == onImage.end()) {
            found->Faults.push_back(shown + " lacks " + Shown(folder + file) +
                                    ", which its disk folder holds");
            continue;
        }
        std::string bytes;
        ReadWholeFile(it->path().string(), &bytes);
        const std::string& image = there->second;
        if (image != bytes) {
            const auto differ =
                std::mismatch(image.begin(), image.end(), bytes.begin(), bytes.end());
            found->Faults.push_back(shown + ": its " + Shown(file) + " differs from " +
                                    Shown(folder + file) + " at offset " +
                                    std::to_string(differ.first - image.begin()) + " (" +
                                    Counted(image.size(), "byte") + " on the image, " +
                                    Counted(bytes.size(), "byte") + " in the folder)");
        }
        onImage.erase(there);
    }
    for (const auto& [file, content] : onImage)
        found->Faults.push_back(shown + " holds " + Shown(file) + ", which " + folder +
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
    for (const std::string& image : medium.Images)
        CheckImage(medium, image, &found);
    return found;
}
