/*
 * Makes and reads FAT floppy images by running the mtools programs instead of handling the file
 * system itself. Writing formats a temporary file beside the target, copies the files in and
 * renames it last, so a failed step leaves an earlier image as it was. Reading lists the image,
 * copies its contents into a scratch folder and loads them from there. MtoolsMissing lets a caller
 * find out first whether the writing can work.
 */
#include "tools/packer/FloppyImage.h"

#include "tools/packer/ExternalProgram.h"
#include "tools/packer/MemberArchive.h"
#include "tools/packer/WorkFile.h"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Room follows from the other figures. For 1.44m: 2880 sectors less 1 reserved, 18 for two FATs of
// 9 and 14 for 224 root entries of 32 bytes leave 2847, and 2847 * 512 is 1457664.
constexpr FloppyFormat Formats[] = {
    {"360k", 360, 362496, 1024, 112, 0xFD, 2, 9},
    {"720k", 720, 730112, 1024, 112, 0xF9, 3, 9},
    {"1.2m", 1200, 1213952, 512, 224, 0xF9, 7, 15},
    {"1.44m", 1440, 1457664, 512, 224, 0xF0, 9, 18},
};

} // namespace

const FloppyFormat* FindFloppyFormat(const std::string& name) {
    for (const FloppyFormat& format : Formats)
        if (name == format.Name)
            return &format;
    return nullptr;
}

uint64_t SpaceTaken(uint64_t bytes, uint32_t cluster) {
    // Rounds up to whole clusters: 1025 bytes in clusters of 1024 take 2048, and an empty file
    // takes 0. `cluster` must not be 0.
    return (bytes + cluster - 1) / cluster * cluster;
}

std::string MtoolsMissing() {
    for (const char* program : {"mformat", "mcopy"})
        if (!OnPath(program))
            return std::string(program) + " (Debian's mtools) is not installed";
    return "";
}

bool WriteFloppyImage(const std::string& image, const FloppyFormat& format,
                      const std::string& label, const std::vector<std::string>& files,
                      std::string* error) {
    // mtools would otherwise refuse an image whose geometry a real drive would not take, and
    // stop to ask whenever a name clashes.
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    const std::string temporary = image + ".tmp";
    std::error_code ignored;
    fs::remove(temporary, ignored);
    // A fixed serial number, so that the same disk gives the same image.
    std::vector<std::string> formatCommand = {
        "mformat", "-i", temporary, "-C", "-f", std::to_string(format.Kilobytes), "-N", "00000000"};
    if (!label.empty()) {
        formatCommand.push_back("-v");
        formatCommand.push_back(label);
    }
    formatCommand.push_back("::");
    if (RunProgram(formatCommand) != 0) {
        fs::remove(temporary, ignored);
        *error = "mformat could not make the image " + image;
        return false;
    }
    // -m keeps the dates; -o and -D o settle name clashes by overwriting, so that mcopy does not
    // stop to ask.
    std::vector<std::string> copy = {"mcopy", "-i", temporary, "-m", "-o", "-D", "o"};
    copy.insert(copy.end(), files.begin(), files.end());
    copy.push_back("::/");
    // A disk without files is complete once formatted, and mcopy would have no source to copy.
    if (!files.empty() && RunProgram(copy) != 0) {
        fs::remove(temporary, ignored);
        *error = "mcopy could not copy the disk's files into the image " + image;
        return false;
    }
    std::error_code failure;
    // Both names lie in one folder, so the rename stays on one file system and replaces an older
    // image in a single step.
    fs::rename(temporary, image, failure);
    if (failure) {
        fs::remove(temporary, ignored);
        *error = "cannot write " + image;
        return false;
    }
    return true;
}

bool ReadFloppyImage(const std::string& image,
                     std::vector<std::pair<std::string, std::string>>* files, std::string* error) {
    files->clear();
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    std::string said;
    if (RunProgramQuietly({"mdir", "-i", image, "-a", "-b", "::"}, &said) != 0) {
        *error = said.substr(0, said.find('\n'));
        return false;
    }
    // The bare listing gives entries as ::/NAME. Without one, the pattern ::* below would match
    // nothing and an empty disk would look like a failure.
    if (said.find("::/") == std::string::npos)
        return true; // no file on it
    std::string pattern = ScratchFolder() + "/packer-image-XXXXXX";
    // mkdtemp writes the name it chose over the X's in `pattern`, so the folder's path can be
    // taken from it only afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        *error = "no scratch folder in " + ScratchFolder() + " to read it into";
        return false;
    }
    const fs::path folder = pattern;
    const bool copied =
        RunProgramQuietly({"mcopy", "-i", image, "-s", "-n", "-m", "::*", folder.string() + "/"},
                          &said) == 0;
    if (!copied)
        *error = said.substr(0, said.find('\n'));
    std::error_code failure;
    // When the copy failed, the loop is skipped so that a partial set is not handed on, and the
    // scratch folder is still removed below.
    for (fs::recursive_directory_iterator it(folder, failure), end; copied && !failure && it != end;
         it.increment(failure)) {
        if (!it->is_regular_file())
            continue;
        std::string bytes;
        ReadWholeFile(it->path().string(), &bytes);
        files->emplace_back(it->path().lexically_relative(folder).string(), std::move(bytes));
    }
    fs::remove_all(folder, failure);
    return copied;
}
