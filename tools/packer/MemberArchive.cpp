/*
 * Turns the folders of a member into a sorted list of archive entries with a summary of their
 * counts and sizes, and refuses what DOS or the installer could not take. CollectMember collects
 * each folder by itself through CollectFolder, which walks it with CollectBelow, and merges the
 * later ones into the first with MergeEntries. The entries made here carry a file's path and size,
 * not its bytes. The first problem found ends the work with a message in `error`, and the lists
 * may then be half filled.
 */
#include "tools/packer/MemberArchive.h"

#include "base/JournalRecord.h"
#include "tools/packer/DosNames.h"
#include "tools/packer/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Names the installer itself creates and deletes in the install directory (the rollback
// journal's among them), and those its command line "temp -d -o" would run in the member's place:
// the interpreter tries TEMP.COM before TEMP.EXE, and TEMP.BAT when TEMP.EXE is gone.
bool IsWorkingFileName(const std::string& name) {
    const std::string upper = UpperAscii(name);
    if (upper == "TEMP.EXE" || upper == "TEMP.LOG" || upper == "TEMP.COM" || upper == "TEMP.BAT")
        return true;
    if (IsJournalName(upper.data(), upper.size()))
        return true;
    // The length test comes first, as the tests after it count back from the end. ZIP3.VER has 8
    // characters, the fewest that leave a digit: 8 - 7 = 1 character from position 3, the "3".
    if (upper.size() < 8 || upper.compare(0, 3, "ZIP") != 0 ||
        upper.compare(upper.size() - 4, 4, ".VER") != 0)
        return false;
    const std::string digits = upper.substr(3, upper.size() - 7);
    return !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
}

// The installer reads its lists in lines of at most 99 characters, the line end included.
constexpr size_t MaxListedName = 98;

// Collects the entries below `folder`, whose stored names start with `prefix`.
bool CollectBelow(const fs::path& folder, const std::string& prefix,
                  std::vector<ArchiveEntry>* entries, FolderSummary* summary, std::string* error) {
    std::vector<fs::directory_entry> children;
    std::error_code failure;
    for (fs::directory_iterator it(folder, failure), end; !failure && it != end;
         it.increment(failure))
        children.push_back(*it);
    if (failure) {
        *error = "cannot read folder " + folder.string() + ": " + failure.message();
        return false;
    }
    // Sorted without regard to case, names that only case tells apart become neighbours, so the
    // check below need only look at the child before.
    std::sort(children.begin(), children.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) {
                  return UpperAscii(a.path().filename().string()) <
                         UpperAscii(b.path().filename().string());
              });
    for (size_t i = 0; i < children.size(); ++i) {
        const fs::path& path = children[i].path();
        const std::string name = path.filename().string();
        const std::string device = DosDeviceOf(name);
        if (!device.empty()) {
            *error = path.string() + ": \"" + name + "\" is the DOS device " + device +
                     ": DOS opens the device for that name, whatever its extension, and no file "
                     "of it can be installed; give it another name";
            return false;
        }
        if (!IsDosName(name)) {
            *error = path.string() + ": \"" + name +
                     "\" is not a DOS 8.3 name (1 to 8 characters, a dot and 1 to 3 more)";
            return false;
        }
        if (i > 0 && UpperAscii(children[i - 1].path().filename().string()) == UpperAscii(name)) {
            *error = path.string() + ": DOS does not tell \"" + name + "\" and \"" +
                     children[i - 1].path().filename().string() + "\" apart";
            return false;
        }
        // An empty prefix means the top of the member; further down, TEMP.EXE is taken like any
        // other name.
        if (prefix.empty() && IsWorkingFileName(name)) {
            *error = path.string() + ": \"" + name +
                     "\" is a name the installer uses for its own working files";
            return false;
        }
        // lstat looks at a link itself, where stat would follow it and hide it from the test
        // below.
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            *error = "cannot read " + path.string() + ": " + std::strerror(errno);
            return false;
        }
        if (S_ISLNK(info.st_mode)) {
            *error = path.string() + ": links are not packed; copy the file in its place";
            return false;
        }
        // A folder's slash counts towards the limit: a folder DATA below GAME/ is stored as
        // GAME/DATA/, 10 characters.
        const std::string stored = prefix + name + (S_ISDIR(info.st_mode) ? "/" : "");
        if (stored.size() > MaxListedName) {
            *error = path.string() + ": \"" + stored + "\" is longer than the " +
                     std::to_string(MaxListedName) +
                     " characters the installer reads from a line of its lists";
            return false;
        }
        if (S_ISDIR(info.st_mode)) {
            ArchiveEntry entry;
            entry.Name = prefix + name + "/";
            entry.UnixMode = S_IFDIR | 0755;
            entry.ModifiedTime = info.st_mtime;
            // Pushed before its contents, so that a parent stands before what lies in it; copied
            // rather than moved, as its name is still needed as the prefix below.
            entries->push_back(entry);
            ++summary->Directories;
            summary->Entries.push_back(PackedEntry{entry.Name, 0});
            if (!CollectBelow(path, entry.Name, entries, summary, error))
                return false;
            continue;
        }
        if (!S_ISREG(info.st_mode)) {
            *error = path.string() + ": only files and folders can be packed";
            return false;
        }
        const uint64_t size = static_cast<uint64_t>(info.st_size);
        if (size > MaxPackedFileBytes) {
            *error = path.string() + ": " + Counted(size, "byte") + ", more than the " +
                     std::to_string(MaxPackedFileBytes) +
                     " a member's archive can record for a file";
            return false;
        }
        // The bytes are read only when packed, so an unreadable file is refused now rather than
        // midway.
        if (::access(path.c_str(), R_OK) != 0) {
            *error = "cannot read " + path.string() + ": " + std::strerror(errno);
            return false;
        }
        ArchiveEntry entry;
        entry.Name = prefix + name;
        entry.Path = path.string();
        entry.FileSize = size;
        entry.UnixMode = S_IFREG | (info.st_mode & 0777);
        entry.ModifiedTime = info.st_mtime;
        summary->Bytes += size;
        ++summary->Files;
        summary->Entries.push_back(PackedEntry{entry.Name, size});
        entries->push_back(std::move(entry));
    }
    return true;
}

// The path's names one by one in upper case, so that sorting by them lists a folder right
// before its contents, as CollectBelow does.
std::vector<std::string> SortKey(const std::string& name) {
    // DATA/ gives {DATA}, DATA/A.TXT gives {DATA, A.TXT} and DATA.BAK gives {DATA.BAK}, which
    // sorts after both. Compared as whole strings, DATA.BAK would come first, as '.' precedes '/'.
    // A slash at the end adds no empty part.
    std::vector<std::string> parts;
    for (size_t start = 0; start < name.size();) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        parts.push_back(UpperAscii(name.substr(start, end - start)));
        start = end + 1;
    }
    return parts;
}

// Adds the entries of a further folder of a member: its files replace those of the same name,
// folders already there stay one.
bool MergeEntries(const std::string& folder, std::vector<ArchiveEntry> more,
                  std::vector<ArchiveEntry>* entries, FolderSummary* summary, std::string* error) {
    for (ArchiveEntry& entry : more) {
        const bool directory = entry.Name.back() == '/';
        const std::string bare =
            directory ? entry.Name.substr(0, entry.Name.size() - 1) : entry.Name;
        // Compared without case and without the slash at the end, so that a file DATA meets a
        // folder data/ and the clash is seen below.
        auto same = std::find_if(entries->begin(), entries->end(), [&](const ArchiveEntry& e) {
            const std::string name =
                e.Name.back() == '/' ? e.Name.substr(0, e.Name.size() - 1) : e.Name;
            return UpperAscii(name) == UpperAscii(bare);
        });
        // A new name is added, a file against a folder is an error, and a file takes the place of
        // the earlier one, its spelling included. A folder already there keeps its first spelling
        // and time.
        if (same == entries->end()) {
            entries->push_back(std::move(entry));
        } else if ((same->Name.back() == '/') != directory) {
            *error = folder + ": \"" + entry.Name + "\" is a file in one folder of the member " +
                     "and a folder in another";
            return false;
        } else if (!directory) {
            *same = std::move(entry);
        }
    }
    // New entries were added at the end; sorting puts them below their folder, even where two
    // folders of the member spell its name in different case.
    std::stable_sort(entries->begin(), entries->end(),
                     [](const ArchiveEntry& a, const ArchiveEntry& b) {
                         return SortKey(a.Name) < SortKey(b.Name);
                     });
    *summary = FolderSummary{};
    for (const ArchiveEntry& entry : *entries) {
        const bool directory = entry.Name.back() == '/';
        summary->Entries.push_back(PackedEntry{entry.Name, EntrySize(entry)});
        if (directory) {
            ++summary->Directories;
        } else {
            ++summary->Files;
            summary->Bytes += EntrySize(entry);
        }
    }
    return true;
}

} // namespace

void DosTimeOf(int64_t seconds, uint16_t* time, uint16_t* date) {
    // The bounds are 1980-01-01 00:00:00 and 2107-12-31 23:59:58, as the year has 7 bits counted
    // from 1980. Seconds are halved: 59 is written as 29 and reads back as 58. The first day gives
    // the date 0 << 9 | 1 << 5 | 1 = 33. An entry's -1 for "now" has no special meaning here and
    // would come out as 1980.
    const time_t when = static_cast<time_t>(std::clamp<int64_t>(seconds, 315532800, 4354819198));
    std::tm utc{};
    gmtime_r(&when, &utc);
    *date = static_cast<uint16_t>((utc.tm_year - 80) << 9 | (utc.tm_mon + 1) << 5 | utc.tm_mday);
    *time = static_cast<uint16_t>(utc.tm_hour << 11 | utc.tm_min << 5 | utc.tm_sec / 2);
}

std::string VerificationListName(unsigned memberNumber) {
    return "ZIP" + std::to_string(memberNumber) + ".VER";
}

bool CollectFolder(const std::string& folder, std::vector<ArchiveEntry>* entries,
                   FolderSummary* summary, std::string* error) {
    std::error_code failure;
    // This follows a link, so the folder itself may be one; only links inside it are refused.
    if (!fs::is_directory(folder, failure)) {
        *error = "folder " + folder + " does not exist or is not a folder";
        return false;
    }
    *summary = FolderSummary{};
    entries->clear();
    if (!CollectBelow(folder, "", entries, summary, error))
        return false;
    // Only an empty top is refused: an empty folder within is an entry of its own.
    if (entries->empty()) {
        *error = "folder " + folder + " is empty: a member must hold at least one file or folder";
        return false;
    }
    return true;
}

bool CollectMember(const std::vector<std::string>& folders, std::vector<ArchiveEntry>* entries,
                   FolderSummary* summary, std::string* error) {
    // At least one folder is needed: at(0) throws std::out_of_range on an empty list.
    if (!CollectFolder(folders.at(0), entries, summary, error))
        return false;
    for (size_t f = 1; f < folders.size(); ++f) {
        std::vector<ArchiveEntry> more;
        // This folder's own counts are dropped, as MergeEntries counts the merged list afresh.
        FolderSummary ignored;
        if (!CollectFolder(folders[f], &more, &ignored, error) ||
            !MergeEntries(folders[f], std::move(more), entries, summary, error))
            return false;
    }
    return true;
}

bool ReadWholeFile(const std::string& path, std::string* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream content;
    // An empty file sets failbit on `content` alone, which is not tested, so it is answered as an
    // empty string.
    content << in.rdbuf();
    if (in.bad())
        return false;
    *bytes = content.str();
    return true;
}
