// Directories: made, entered (each drive keeps its own current directory), removed, and searched
// with find first / find next, which list the entries that have an 8.3 name matching the pattern.
#include "platform/common/FileSystemInternals.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One listing in progress. FsFindFirst fills Entries whole and FsFindNext only moves Next along
// it, so files made or deleted in between do not change what the program is told.
struct Search {
    std::vector<DosFindData> Entries;
    size_t Next = 0;
};
std::map<uint32_t, Search> Searches;
// Ids only count up from 1, so the lowest key in Searches is the oldest search, and a find block
// of zeroes names none.
uint32_t NextSearchId = 1;

// Splits a pattern in the 8.3 way: "*" fills the rest of its field with "?".
void ExpandPattern(const std::string& pattern, char name[8], char extension[3]) {
    std::memset(name, ' ', 8);
    std::memset(extension, ' ', 3);
    const size_t dot = pattern.find('.');
    const std::string base = pattern.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : pattern.substr(dot + 1);
    auto fill = [](const std::string& part, char* field, size_t width) {
        for (size_t i = 0; i < width && i < part.size(); ++i) {
            if (part[i] == '*') {
                for (size_t k = i; k < width; ++k)
                    field[k] = '?';
                return;
            }
            field[i] = UpperCaseAscii(part[i]);
        }
    };
    fill(base, name, 8);
    fill(ext, extension, 3);
}

// The name is expanded like the pattern, so both sides are blank-padded and "?" also matches a
// blank: "A?.TXT" finds A.TXT. A bare "*" leaves the extension blank and finds only names without
// one.
bool MatchesPattern(const std::string& shortName, const char patternName[8],
                    const char patternExtension[3]) {
    char name[8], extension[3];
    ExpandPattern(shortName, name, extension);
    for (int i = 0; i < 8; ++i)
        if (patternName[i] != '?' && patternName[i] != name[i])
            return false;
    for (int i = 0; i < 3; ++i)
        if (patternExtension[i] != '?' && patternExtension[i] != extension[i])
            return false;
    return true;
}

// The entry as find first lists it, or false for one it leaves out: a link that leads off the
// drive, anything but a file or a folder, a folder when none is asked for.
bool FindDataOf(const std::string& root, const std::string& path, const std::string& shortName,
                uint16_t attributes, DosFindData* data) {
    // lstat comes first to see a link as a link; the stat further down then replaces info with
    // what the link leads to, which is what gets listed.
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return false;
    if (S_ISLNK(info.st_mode) && !InsideRoot(root, path))
        return false;
    if (stat(path.c_str(), &info) != 0)
        return false;
    const bool directory = S_ISDIR(info.st_mode);
    if (!directory && !S_ISREG(info.st_mode))
        return false;
    if (directory && (attributes & FileAttrDirectory) == 0)
        return false;
    *data = DosFindData{};
    data->Attributes = static_cast<uint8_t>(directory ? FileAttrDirectory : FileAttrArchive);
    // Read-only means that nobody, owner, group or others, has a write bit.
    if (!directory && (info.st_mode & 0222) == 0)
        data->Attributes |= FileAttrReadOnly;
    FileTimeOf(info, &data->Time, &data->Date);
    // Clamped before the cast, which would otherwise wrap: a file of 5 GB is listed as 4294967295
    // bytes, not as about 1 GB.
    data->Size = directory ? 0 : static_cast<uint32_t>(std::min<off_t>(info.st_size, UINT32_MAX));
    std::memcpy(data->Name, shortName.c_str(), shortName.size() + 1);
    return true;
}

} // namespace

// NextSearchId is left as it is, so a find block from before cannot pick up a search started
// later; its next call answers DosErrorNoMoreFiles.
void ForgetSearches() {
    Searches.clear();
}

DosError FsFindFirst(const char* pattern, uint16_t attributes, DosFindData* found) {
    ParsedPath parsed;
    if (pattern == nullptr || !ParsePath(pattern, true, &parsed) || parsed.Components.empty())
        return DosErrorPathNotFound;
    const std::string wanted = parsed.Components.back();
    // Only the folder is resolved, since the pattern is no entry's name. With nothing left, as for
    // "*.TXT", that is the current directory.
    parsed.Components.pop_back();
    std::string folder;
    const DosError error = Resolve(parsed, Want::Existing, &folder, nullptr, false);
    // Every component left is a folder, so a missing one is a missing path, as DOS answers.
    if (error != DosOk)
        return error == DosErrorFileNotFound ? DosErrorPathNotFound : error;
    char patternName[8], patternExtension[3];
    ExpandPattern(wanted, patternName, patternExtension);
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return DosErrorPathNotFound;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir))
        names.emplace_back(entry->d_name);
    closedir(dir);
    // readdir promises no order; sorting makes the listing the same each time.
    std::sort(names.begin(), names.end());
    Search search;
    for (const std::string& name : names) {
        std::string shortName;
        DosFindData data;
        // ShortNameOf refuses names with a leading dot, which also leaves out "." and "..".
        // FindDataOf comes last because it asks the host about each entry.
        if (ShortNameOf(name, &shortName) &&
            MatchesPattern(shortName, patternName, patternExtension) &&
            FindDataOf(FileSystem.Drives[parsed.Drive].Root, folder + "/" + name, shortName,
                       attributes, &data))
            search.Entries.push_back(data);
    }
    if (search.Entries.empty())
        return DosErrorNoMoreFiles;
    // Programs never say that they are done with a search, so the oldest is dropped here. At most
    // 17 are held, and a dropped one simply ends early.
    if (Searches.size() > 16)
        Searches.erase(Searches.begin());
    const uint32_t id = NextSearchId++;
    Searches[id] = search;
    std::memset(found, 0, sizeof *found);
    // The id in Reserved is all that ties the caller's block to its search, so it must come back
    // unchanged.
    std::memcpy(found->Reserved, &id, sizeof id);
    return FsFindNext(found);
}

DosError FsFindNext(DosFindData* found) {
    uint32_t id;
    std::memcpy(&id, found->Reserved, sizeof id);
    auto it = Searches.find(id);
    if (it == Searches.end() || it->second.Next >= it->second.Entries.size())
        return DosErrorNoMoreFiles;
    const DosFindData& entry = it->second.Entries[it->second.Next++];
    uint8_t reserved[sizeof found->Reserved];
    // The stored entry's own Reserved is zero, so the id is saved before the copy and put back
    // after it.
    std::memcpy(reserved, found->Reserved, sizeof reserved);
    *found = entry;
    std::memcpy(found->Reserved, reserved, sizeof reserved);
    return DosOk;
}

DosError FsMakeDirectory(const char* path) {
    std::string host;
    const DosError error = ResolveText(path, Want::Creatable, &host, true);
    if (error != DosOk)
        return error;
    struct stat info;
    // Want::Creatable resolves whether or not the last name exists, so an existing one is caught
    // here, a dangling link included.
    if (lstat(host.c_str(), &info) == 0)
        return DosErrorAccessDenied;
    int made = mkdir(host.c_str(), 0777);
    if (made != 0 && errno == ENOSPC) { // the room of the files just deleted may not be back yet
        AwaitDeletions();
        made = mkdir(host.c_str(), 0777);
    }
    if (made != 0)
        return errno == ENOENT ? DosErrorPathNotFound : DosErrorAccessDenied;
    return DosOk;
}

DosError FsRemoveDirectory(const char* path) {
    std::string host;
    uint8_t drive = 0;
    std::vector<std::string> names;
    const DosError error = ResolveText(path, Want::Existing, &host, true, &drive, &names);
    if (error != DosOk)
        return error == DosErrorFileNotFound ? DosErrorPathNotFound : error;
    struct stat info;
    // lstat does not follow a link, so a link to a folder is refused here.
    if (lstat(host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return DosErrorPathNotFound;
    if (names.empty())
        return DosErrorAccessDenied; // the root
    // These are host names as found on disk, so the spelling typed does not matter. The comparison
    // is with the path's own drive, which need not be the current one.
    if (names == FileSystem.Drives[drive].Current)
        return DosErrorCurrentDirectory;
    // The host refuses a folder that still has entries, which becomes DosErrorAccessDenied.
    if (rmdir(host.c_str()) != 0)
        return errno == EROFS ? DosErrorWriteProtected : DosErrorAccessDenied;
    return DosOk;
}

DosError FsChangeDirectory(const char* path) {
    std::string host;
    uint8_t drive = 0;
    std::vector<std::string> names;
    const DosError error = ResolveText(path, Want::Existing, &host, false, &drive, &names);
    if (error != DosOk)
        return error == DosErrorFileNotFound ? DosErrorPathNotFound : error;
    struct stat info;
    if (stat(host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return DosErrorPathNotFound;
    // Nothing is stored until every check has passed, so a failed call keeps the old directory.
    // The current drive is not changed.
    FsDrive& d = FileSystem.Drives[drive];
    d.Current = names;
    // The root is a real path, so the host path is the real one unless a link lies on it.
    char real[PATH_MAX];
    // A failed realpath counts as a link too, so that later relative paths get the full check
    // against the root.
    d.CurrentThroughLink = realpath(host.c_str(), real) == nullptr || host != real;
    // StartOfWalk compares these with the folder found there later, to notice another put in its
    // place.
    d.CurrentDevice = info.st_dev;
    d.CurrentInode = info.st_ino;
    return DosOk;
}
