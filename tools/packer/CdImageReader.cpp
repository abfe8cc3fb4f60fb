#include "tools/packer/CdImage.h"

#include "tools/packer/FileBytes.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t DescriptorAt = 32768; // sector 16, after the system area
constexpr size_t ChunkBytes = 65536;
// What of a file's start libarchive gives is held to the image's bytes at its place: enough to
// tell a compressed file, whose first bytes are its own header.
constexpr size_t ComparedBytes = 2048;
constexpr uint64_t LargestExtent = 0xFFFFFFFF; // a directory record's length field

std::string ArchiveError(archive* a, const char* otherwise) {
    return archive_error_string(a) != nullptr ? archive_error_string(a) : otherwise;
}

// A name that stays in the folder it is unpacked into.
bool IsPlainPath(const std::string& path) {
    if (path.empty() || path[0] == '/')
        return false;
    for (const fs::path& part : fs::path(path))
        if (part == ".." || part == "." || part.empty())
            return false;
    return true;
}

// The entry's name without the / that ends a folder's; empty for the root.
std::string EntryName(archive_entry* entry) {
    std::string name = archive_entry_pathname(entry);
    while (!name.empty() && name.back() == '/')
        name.pop_back();
    return name == "." ? "" : name;
}

// Why the installer cannot read the entry of the image, or empty.
std::string EntryRefusal(const std::string& image, const std::string& name, mode_t type) {
    if (!IsPlainPath(name))
        return image + " holds \"" + name + "\", a name that leads outside the CD";
    if (type != AE_IFDIR && type != AE_IFREG)
        return image + " holds " + name + ", a link or special file the installer cannot read";
    return "";
}

archive* OpenImage(const std::string& image, bool dosNames, std::string* error) {
    archive* reader = archive_read_new();
    archive_read_support_format_iso9660(reader);
    // Joliet's names are Windows's; a Linux mount and DOS read the others.
    const char* options = dosNames ? "iso9660:!joliet,iso9660:!rockridge" : "iso9660:!joliet";
    if (archive_read_set_options(reader, options) != ARCHIVE_OK ||
        archive_read_open_filename(reader, image.c_str(), ChunkBytes) != ARCHIVE_OK) {
        *error = image + " cannot be read as an ISO 9660 image: " + ArchiveError(reader, "");
        archive_read_free(reader);
        return nullptr;
    }
    return reader;
}

enum class Step { Next, Done, Failed };

// Calls `each` with every entry of the image but its root, in the image's own order, under one
// kind of name, until it answers Done or Failed (with `error` set). True when it ends Done, or
// with the last entry read.
bool ForEachEntry(const std::string& image, bool dosNames,
                  const std::function<Step(archive*, archive_entry*, const std::string&)>& each,
                  std::string* error) {
    archive* reader = OpenImage(image, dosNames, error);
    if (reader == nullptr)
        return false;
    archive_entry* entry = nullptr;
    int result = ARCHIVE_OK;
    Step step = Step::Next;
    while (step == Step::Next && (result = archive_read_next_header(reader, &entry)) == ARCHIVE_OK)
        if (const std::string name = EntryName(entry); !name.empty())
            step = each(reader, entry, name);
    if (step == Step::Next && result != ARCHIVE_EOF)
        *error = image + ": " + ArchiveError(reader, "its directories do not read");
    archive_read_free(reader);
    return step == Step::Done || (step == Step::Next && result == ARCHIVE_EOF);
}

// The entries of the image in its own order, under one kind of name.
bool ReadNames(const std::string& image, bool dosNames, std::vector<CdImageEntry>* entries,
               std::string* error) {
    return ForEachEntry(
        image, dosNames,
        [entries](archive*, archive_entry* entry, const std::string& name) {
            CdImageEntry& item = entries->emplace_back();
            item.Name = name;
            item.Folder = archive_entry_filetype(entry) == AE_IFDIR;
            item.Size = item.Folder ? 0 : static_cast<uint64_t>(archive_entry_size(entry));
            return Step::Next;
        },
        error);
}

enum class Start { InPlace, Elsewhere, Unreadable };

// Whether the first bytes libarchive gives of the entry it stands at are the image's own at
// `offset`. libarchive has passed over everything before the entry's data when it answers its
// header, so its position is where the data begins, unless the data is not stored as it is read.
Start CompareStart(archive* reader, int image, uint64_t offset, uint64_t size) {
    char given[ComparedBytes], there[ComparedBytes];
    const size_t count = static_cast<size_t>(std::min<uint64_t>(size, ComparedBytes));
    for (size_t got = 0; got < count;) {
        const la_ssize_t read = archive_read_data(reader, given + got, count - got);
        if (read <= 0)
            return Start::Unreadable;
        got += static_cast<size_t>(read);
    }
    if (!ReadAt(image, offset, there, count))
        return Start::Unreadable;
    return std::memcmp(given, there, count) == 0 ? Start::InPlace : Start::Elsewhere;
}

} // namespace

bool IsCdImage(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char id[6] = {};
    in.seekg(static_cast<std::streamoff>(DescriptorAt));
    in.read(id, sizeof id);
    return in.gcount() == sizeof id && std::string(id + 1, 5) == "CD001";
}

bool ReadCdImageEntries(const std::string& image, std::string* label,
                        std::vector<CdImageEntry>* entries, std::string* error) {
    std::ifstream in(image, std::ios::binary);
    char volume[32] = {};
    in.seekg(static_cast<std::streamoff>(DescriptorAt + 40));
    in.read(volume, sizeof volume);
    *label = std::string(volume, static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    label->erase(label->find_last_not_of(' ') + 1);
    std::vector<CdImageEntry> dos;
    entries->clear();
    if (!ReadNames(image, false, entries, error) || !ReadNames(image, true, &dos, error))
        return false;
    // Rock Ridge changes the names only: both readings list the same records in the same order.
    if (dos.size() != entries->size()) {
        *error = image + ": its Rock Ridge names and its ISO 9660 names list different files";
        return false;
    }
    for (size_t i = 0; i < dos.size(); ++i)
        (*entries)[i].DosName = dos[i].Name;
    return true;
}

bool ReadCdImageFiles(const std::string& image, bool dosNames, std::vector<CdImageFile>* files,
                      std::string* error) {
    files->clear();
    const int bytes = open(image.c_str(), O_RDONLY | O_CLOEXEC);
    if (bytes < 0) {
        *error = image + " cannot be read: " + std::strerror(errno);
        return false;
    }
    std::map<std::string, size_t> read; // by path, for the links of a file to its data
    const auto each = [&](archive* reader, archive_entry* entry, const std::string& name) {
        *error = EntryRefusal(image, name, archive_entry_filetype(entry));
        if (!error->empty())
            return Step::Failed;
        CdImageFile file;
        file.Path = name;
        file.DosNames = dosNames;
        file.Folder = archive_entry_filetype(entry) == AE_IFDIR;
        // A second name of a file's data, which libarchive gives as a link to the first.
        const char* link = archive_entry_hardlink(entry);
        const auto first = link == nullptr ? read.end() : read.find(link);
        if (first != read.end()) {
            const CdImageFile& data = (*files)[first->second];
            file.Size = data.Size;
            file.Offset = data.Offset;
            file.InPlace = data.InPlace;
        } else if (!file.Folder) {
            file.Size = static_cast<uint64_t>(archive_entry_size(entry));
            file.Offset = static_cast<uint64_t>(archive_filter_bytes(reader, 0));
            const Start start = CompareStart(reader, bytes, file.Offset, file.Size);
            if (start == Start::Unreadable) {
                *error = image + ": " + name + " cannot be read back: " +
                         ArchiveError(reader, "the image ends before it");
                return Step::Failed;
            }
            file.InPlace = start == Start::InPlace && file.Size <= LargestExtent;
        }
        read.emplace(name, files->size());
        files->push_back(file);
        return Step::Next;
    };
    const bool good = ForEachEntry(image, dosNames, each, error);
    close(bytes);
    return good;
}

bool CopyCdImageFile(const std::string& image, const CdImageFile& file, uint64_t most, int into,
                     std::string* error) {
    const uint64_t wanted = std::min(most, file.Size);
    if (wanted == 0)
        return true;
    std::string first; // the name the data comes with, when `file` is a second one
    bool copied = false;
    const auto each = [&](archive* reader, archive_entry* entry, const std::string& name) {
        if (name != file.Path)
            return Step::Next;
        if (const char* link = archive_entry_hardlink(entry); link != nullptr) {
            first = link;
            return Step::Done;
        }
        std::vector<char> chunk(ChunkBytes);
        la_ssize_t got = 0;
        uint64_t size = 0;
        while (size < wanted &&
               (got = archive_read_data(
                    reader, chunk.data(),
                    static_cast<size_t>(std::min<uint64_t>(chunk.size(), wanted - size)))) > 0 &&
               write(into, chunk.data(), static_cast<size_t>(got)) == got)
            size += static_cast<uint64_t>(got);
        copied = got >= 0 && size == wanted;
        if (!copied)
            *error = name + " does not read from the image: " +
                     ArchiveError(reader, "no room to copy it out");
        return copied ? Step::Done : Step::Failed;
    };
    if (!ForEachEntry(image, file.DosNames, each, error))
        return false;
    if (!first.empty() && first != file.Path) {
        CdImageFile data = file;
        data.Path = first;
        return CopyCdImageFile(image, data, most, into, error);
    }
    if (!copied)
        *error = file.Path + " is not in the image";
    return copied;
}
