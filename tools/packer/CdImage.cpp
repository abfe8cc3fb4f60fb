/*
 * Makes an ISO 9660 image of a folder through libarchive. WriteCdImage first has CollectImageItems
 * walk the whole tree and refuse what the image cannot hold, so that nothing is written for a
 * folder that will not do. AddImageItem then copies the items one by one, parents before their
 * contents, into a temporary file that takes the image's name only when complete. Level1Name
 * decides what DOS will call an item and is what the checks for bad and clashing names rest on.
 */
#include "tools/packer/CdImage.h"

#include "tools/packer/Text.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

constexpr size_t LongestLabel = 11; // what DOS shows of a volume's label
constexpr size_t DeepestFolder = 7; // below the root: ISO 9660 holds 8 levels
constexpr size_t ChunkBytes = 65536;

// Small letters pass as well, since Level1Name and DefaultCdLabel work in capitals. The ranges are
// spelled out so that the locale has no say.
bool IsDCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// True for an empty text, so callers test for that themselves.
bool AllDCharacters(const std::string& text) {
    return std::all_of(text.begin(), text.end(), IsDCharacter);
}

// One file or folder to be written, with what its header needs noted during the walk.
struct ImageItem {
    fs::path Path;
    std::string Relative; // with /, as the image's path
    bool Folder = false;
    uint64_t Size = 0;
    bool Program = false;
    int64_t Modified = 0;
};

// The folder's contents, parents before children, each name checked for a level 1 name of its
// own among its neighbours.
bool CollectImageItems(const fs::path& folder, const std::string& relative, size_t depth,
                       bool longNames, const fs::path& image, std::vector<ImageItem>* items,
                       std::string* error) {
    std::vector<fs::directory_entry> entries;
    std::error_code failure;
    // The error code forms do not throw; a failure ends the loop and is reported below it.
    for (fs::directory_iterator it(folder, failure), end; !failure && it != end;
         it.increment(failure))
        entries.push_back(*it);
    if (failure) {
        *error = "cannot read the folder " + folder.string();
        return false;
    }
    // The system lists a folder in no fixed order; sorting makes the order of the items, and which
    // of two clashing names is reported first, the same each time.
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) {
                  return a.path().filename() < b.path().filename();
              });
    // Made anew for each folder, as two files may share a name when they lie in different folders.
    std::map<std::string, std::string> taken; // level 1 name -> the name that has it
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        const std::string shown = relative + name;
        std::error_code ignored;
        // Compares the files themselves, not their paths, so another spelling of the path is
        // caught. When the image does not exist yet the call fails and answers false, and the walk
        // goes on.
        if (fs::equivalent(entry.path(), image, ignored)) {
            *error = "the image " + image.string() + " lies in the CD folder it is made of";
            return false;
        }
        // symlink_status does not follow links, so a link is seen as a link and refused, even when
        // it leads to an ordinary file.
        const fs::file_status status = entry.symlink_status(ignored);
        const bool folderHere = fs::is_directory(status);
        if (!folderHere && !fs::is_regular_file(status)) {
            *error = "the CD folder holds " + shown +
                     ", a link or special file, which an ISO 9660 image cannot carry";
            return false;
        }
        const std::string level1 = Level1Name(name, folderHere, longNames);
        if (level1.empty()) {
            *error = "the CD folder holds " + shown +
                     ", which has no name on an ISO 9660 image that DOS reads: " +
                     (folderHere ? "1 to 8" : "an 8.3 name of") +
                     " letters, digits and _ (level 1)";
            return false;
        }
        // emplace leaves the first holder in place, so at->second is the name to report.
        // Readme.txt and README.TXT clash as README.TXT; with longNames, longname1.txt and
        // longname2.txt also clash, as LONGNAME.TXT.
        const auto [at, added] = taken.emplace(level1, name);
        if (!added) {
            *error = "the CD folder holds " + relative + at->second + " and " + shown +
                     ", which DOS would both read as " + level1 + " on the image";
            return false;
        }
        // The root's contents have depth 0, so a folder at depth 6 is the seventh below the root
        // and the last allowed. It may hold files, but a folder in it has depth 7 and is refused.
        if (folderHere && depth == DeepestFolder) {
            *error = "the CD folder holds " + shown + ", deeper than the " +
                     std::to_string(DeepestFolder + 1) + " levels of an ISO 9660 image";
            return false;
        }
        ImageItem item;
        item.Path = entry.path();
        item.Relative = shown;
        item.Folder = folderHere;
        struct stat info {};
        if (stat(item.Path.c_str(), &info) != 0) {
            *error = "cannot read " + item.Path.string();
            return false;
        }
        // What stat gives as a folder's size is no data to copy, so it counts as 0.
        item.Size = folderHere ? 0 : static_cast<uint64_t>(info.st_size);
        item.Program = (info.st_mode & 0111) != 0;
        item.Modified = info.st_mtime;
        // The folder goes in before its contents are walked, which is what puts parents before
        // children.
        items->push_back(item);
        if (folderHere && !CollectImageItems(entry.path(), shown + "/", depth + 1, longNames, image,
                                             items, error))
            return false;
    }
    return true;
}

// Writes one header and, for a file, exactly as many bytes as the header announced.
bool AddImageItem(archive* writer, const ImageItem& item, std::string* error) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.Relative.c_str());
    archive_entry_set_filetype(entry, item.Folder ? AE_IFDIR : AE_IFREG);
    // The modes are set to one of two values, whatever the source has; of its bits only the
    // execute ones matter.
    archive_entry_set_perm(entry, item.Folder || item.Program ? 0755 : 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(item.Size));
    archive_entry_set_mtime(entry, item.Modified, 0);
    // Anything but ARCHIVE_OK counts as failure, a warning from libarchive included.
    bool good = archive_write_header(writer, entry) == ARCHIVE_OK;
    archive_entry_free(entry);
    if (good && !item.Folder) {
        std::ifstream in(item.Path, std::ios::binary);
        std::vector<char> chunk(ChunkBytes);
        uint64_t left = item.Size;
        // A file of 100000 bytes goes in as 65536 and then 34464. One that has shrunk since the
        // walk reads 0 bytes before left reaches 0, and fails; one that has grown is cut at the
        // size noted.
        while (good && left > 0) {
            in.read(chunk.data(),
                    static_cast<std::streamsize>(std::min<uint64_t>(left, ChunkBytes)));
            const std::streamsize got = in.gcount();
            good = got > 0 && archive_write_data(writer, chunk.data(), static_cast<size_t>(got)) ==
                                  static_cast<la_ssize_t>(got);
            left -= static_cast<uint64_t>(std::max<std::streamsize>(got, 0));
        }
    }
    // When reading the source failed, libarchive may have no error to tell, hence the words of our
    // own.
    if (!good)
        *error = "cannot put " + item.Relative + " into the image: " +
                 (archive_error_string(writer) != nullptr ? archive_error_string(writer)
                                                          : "it cannot be read");
    return good;
}

} // namespace

bool IsCdLabel(const std::string& label) {
    return !label.empty() && label.size() <= LongestLabel && AllDCharacters(label);
}

// "King's Game 2" becomes KING_S_GAME: capitals, cut to 11, then _ for the apostrophe and the
// space. An empty name gives CD.
std::string DefaultCdLabel(const std::string& setName) {
    std::string label = UpperAscii(setName).substr(0, LongestLabel);
    for (char& c : label)
        if (!IsDCharacter(c))
            c = '_';
    return label.empty() ? "CD" : label;
}

// Splits at the first dot, so a second dot lands in the extension and, being no allowed character,
// leaves a.b.c without a name, even with longNames.
std::string Level1Name(const std::string& name, bool folder, bool longNames) {
    const size_t dot = name.find('.');
    if (folder || dot == std::string::npos) {
        // A folder with a dot has no level 1 name here, even with longNames, which forgives length
        // only.
        if (dot != std::string::npos || name.empty() || !AllDCharacters(name) ||
            (name.size() > 8 && !longNames))
            return "";
        return UpperAscii(name.substr(0, 8));
    }
    const std::string base = name.substr(0, dot);
    const std::string extension = name.substr(dot + 1);
    // Names such as .profile or readme. lack one of the two parts and are refused.
    if (base.empty() || extension.empty() || !AllDCharacters(base) || !AllDCharacters(extension))
        return "";
    // config.json has no name without longNames; with it the name is CONFIG.JSO.
    if ((base.size() > 8 || extension.size() > 3) && !longNames)
        return "";
    return UpperAscii(base.substr(0, 8) + "." + extension.substr(0, 3));
}

bool WriteCdImage(const std::string& folder, const std::string& image, const std::string& label,
                  bool hostNames, uint64_t* imageBytes, std::string* error) {
    std::vector<ImageItem> items;
    std::error_code failure;
    if (!fs::is_directory(folder, failure)) {
        *error = "the CD folder " + folder + " is not there to make the image of";
        return false;
    }
    if (!CollectImageItems(folder, "", 0, hostNames, fs::absolute(image), &items, error))
        return false;
    // The temporary file lies beside the image, thus on the same file system, where a rename can
    // put it in place without copying.
    const std::string temporary = image + ".tmp";
    std::error_code ignored;
    // A bare file name has no parent folder to create. If creating one fails, opening the file
    // below reports it.
    if (!fs::path(image).parent_path().empty())
        fs::create_directories(fs::path(image).parent_path(), ignored);
    // No padding: emulators and mounts read no further than the image, and a burning program
    // pads as its drive needs.
    const std::string options = std::string("iso-level=1,!joliet,!pad,") +
                                (hostNames ? "rockridge" : "!rockridge") + ",volume-id=" + label;
    archive* writer = archive_write_new();
    // The order matters: the format must be set before it can take options, and the options before
    // the file is opened. The chain stops at the first failure, whose reason the writer keeps for
    // the message.
    bool good = archive_write_set_format_iso9660(writer) == ARCHIVE_OK &&
                archive_write_set_options(writer, options.c_str()) == ARCHIVE_OK &&
                archive_write_open_filename(writer, temporary.c_str()) == ARCHIVE_OK;
    if (!good)
        *error = "cannot write the image " + image + ": " +
                 (archive_error_string(writer) != nullptr ? archive_error_string(writer) : "");
    for (size_t i = 0; good && i < items.size(); ++i)
        good = AddImageItem(writer, items[i], error);
    // libarchive lays out and writes the ISO 9660 image at the close, so a full disk may show up
    // only here.
    if (good && archive_write_close(writer) != ARCHIVE_OK) {
        *error = "cannot write the image " + image + ": " +
                 (archive_error_string(writer) != nullptr ? archive_error_string(writer) : "");
        good = false;
    }
    // Needed on failure too; it also closes a file still open, before that file is removed below.
    archive_write_free(writer);
    if (good) {
        *imageBytes = fs::file_size(temporary, failure);
        fs::rename(temporary, image, failure);
        if (failure) {
            *error = "cannot write the image " + image;
            good = false;
        }
    }
    // After any failure the unfinished file goes, while a file that already had the image's name
    // is left as it was.
    if (!good)
        fs::remove(temporary, ignored);
    return good;
}
