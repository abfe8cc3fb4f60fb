// DOS names and paths over host folders: the characters DOS allows, the device names, the 8.3
// form of a host name, the walk from a drive's root or current directory, and the check that no
// path, through ".." or a link, leaves its drive's folder.
#include "platform/common/Cp437.h"
#include "platform/common/FileSystemInternals.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Turns DOS path text into a host path in two stages. ParsePath splits the text into drive,
// absolute flag and components without touching the disk, taking the current drive from FileSystem
// when no letter is given. Resolve then walks real directory entries from the root or current
// directory, and InsideRoot judges the result last. ResolveText joins the two stages;
// FsResolveExisting and FsResolveForCreate only fix its options. DOS text is in code page 437 and
// host names are in UTF-8, so components are converted before they meet the host.
bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperCaseAscii(a[i]) != UpperCaseAscii(b[i]))
            return false;
    return true;
}

// Length is not checked, so a component longer than 8.3 passes and is matched against host names
// as it stands.
bool ValidComponent(const std::string& name, bool allowWildcards) {
    if (name.empty())
        return false;
    if (name == "." || name == "..")
        return true;
    for (unsigned char c : name)
        if (!ValidNameCharacter(c, allowWildcards))
            return false;
    return true;
}

// Only the part before the first dot decides, in any case: "nul.txt" gives the base "NUL" and is a
// device.
bool IsDevice(const std::string& component) {
    std::string base = component.substr(0, component.find('.'));
    for (char& c : base)
        c = UpperCaseAscii(c);
    static const char* const devices[] = {"NUL",  "CON",  "AUX",  "PRN",  "COM1", "COM2",
                                          "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
    for (const char* device : devices)
        if (base == device)
            return true;
    return false;
}

// What a folder's listing says an entry is; Unknown where its file system does not say.
enum class EntryKind : uint8_t { Unknown, Folder, Link, Other };

EntryKind KindOfMode(mode_t mode) {
    return S_ISDIR(mode) ? EntryKind::Folder : S_ISLNK(mode) ? EntryKind::Link : EntryKind::Other;
}

EntryKind KindOfType(unsigned char type) {
    switch (type) {
    case DT_DIR:
        return EntryKind::Folder;
    case DT_LNK:
        return EntryKind::Link;
    case DT_UNKNOWN:
        return EntryKind::Unknown;
    default:
        return EntryKind::Other;
    }
}

// What the last walk saw of its path's last entry, without following a link: the call that
// walked it then need not look again (FsLstatResolved). Kept for one path, taken once.
struct EntryLook {
    std::string HostPath;
    bool Exists = false;
    struct stat Info {};
};
EntryLook LastLook;

// Whether `folder` holds an entry named `name` exactly, and what it is, as lstat says.
bool HasEntry(const std::string& folder, const std::string& name, EntryKind* kind,
              struct stat* info) {
    if (fstatat(AT_FDCWD, (folder + "/" + name).c_str(), info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    *kind = KindOfMode(info->st_mode);
    return true;
}

// The entry of `folder` named `wanted` without regard to case, and what the folder says it is.
// Two spellings are looked up first, each in one call: the name as it stands, which wins
// anyway, and the name in capitals, which comes first in name order among the others. Most
// names are found so; the folder is listed only for one in mixed case, or for none.
// `looked`, where given, is set to whether `info` holds the entry's lstat.
bool FindHostEntry(const std::string& folder, const std::string& wanted, std::string* hostName,
                   EntryKind* kind, struct stat* info = nullptr, bool* looked = nullptr) {
    struct stat own;
    if (info == nullptr)
        info = &own;
    if (looked != nullptr)
        *looked = false;
    if (wanted.empty() || wanted == "." || wanted == ".." || wanted.find('/') != std::string::npos)
        return false; // no entry of a listing is named so
    std::string capitals = wanted;
    for (char& c : capitals)
        c = UpperCaseAscii(c);
    const bool asItStands = HasEntry(folder, wanted, kind, info);
    if (asItStands || (capitals != wanted && HasEntry(folder, capitals, kind, info))) {
        *hostName = asItStands ? wanted : capitals;
        if (looked != nullptr)
            *looked = true;
        return true;
    }
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return false;
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        const bool exact = wanted == name; // a folder that can be listed but not looked into
        if (exact ||
            (SameNameIgnoringCase(name, wanted) && (!found || hostName->compare(name) > 0))) {
            *hostName = name;
            *kind = KindOfType(entry->d_type);
            found = true;
        }
        if (exact)
            break;
    }
    closedir(dir);
    return found;
}

} // namespace

// Changes a to z alone. Bytes above 0x7F stay as they are, so accented letters match only when
// they are spelled the same.
char UpperCaseAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

bool ValidNameCharacter(unsigned char c, bool allowWildcards) {
    if (c < 0x20)
        return false;
    if (allowWildcards && (c == '*' || c == '?'))
        return true;
    // strchr would also find the terminating zero, but a zero byte was already refused with the
    // control characters.
    return std::strchr("\"*+,:;<=>?[]|/\\", c) == nullptr;
}

// Refuses a name that does not fit instead of shortening it, and writes *shortName only on
// success: "readme.txt" becomes "README.TXT", "longfilename.txt" fails. Lengths are counted after
// conversion, in code page 437 bytes.
bool ShortNameOf(const std::string& hostName, std::string* shortName) {
    std::string dosName;
    if (!Utf8TextToCp437(hostName, &dosName) || dosName.empty() || dosName[0] == '.')
        return false;
    const size_t dot = dosName.find('.');
    const std::string base = dosName.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : dosName.substr(dot + 1);
    // The search for a second dot catches what the length test lets through: "a.b.c" has the
    // extension "b.c", just three characters.
    if (base.empty() || base.size() > 8 || extension.size() > 3 ||
        extension.find('.') != std::string::npos)
        return false;
    if (dot != std::string::npos && extension.empty())
        return false;
    for (unsigned char c : dosName)
        if (c != '.' && !ValidNameCharacter(c, false))
            return false;
    for (char& c : dosName)
        c = UpperCaseAscii(c);
    *shortName = dosName;
    return true;
}

// Needs non-null text and a fresh ParsedPath, since components are appended and Absolute is set
// but never cleared.
bool ParsePath(const char* text, bool allowWildcards, ParsedPath* parsed) {
    std::string path(text);
    parsed->Drive = FileSystem.CurrentDrive;
    size_t start = 0;
    // A drive prefix alone does not make the path absolute: "C:FILE" starts from the current
    // directory of C.
    if (path.size() >= 2 && path[1] == ':') {
        const char letter = UpperCaseAscii(path[0]);
        if (letter < 'A' || letter > 'Z')
            return false;
        parsed->Drive = static_cast<uint8_t>(letter - 'A');
        start = 2;
    }
    if (start < path.size() && (path[start] == '\\' || path[start] == '/')) {
        parsed->Absolute = true;
        ++start;
    }
    std::string component;
    // Runs one step past the last character so that the final component is stored by the same
    // branch as the others.
    for (size_t i = start; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '\\' || path[i] == '/') {
            // "A\" ends here with the single component "A", while "A\\B" is refused at the second
            // separator.
            if (component.empty()) {
                if (i == path.size()) // one trailing separator is tolerated
                    break;
                return false;
            }
            // Wildcards may stand only in a component that ends the text, so both "*\A" and "A*\"
            // are refused.
            if (!ValidComponent(component, allowWildcards && i == path.size()))
                return false;
            parsed->Components.push_back(component);
            component.clear();
        } else {
            component += path[i];
        }
    }
    return true;
}

std::string JoinHost(const std::string& root, const std::vector<std::string>& names) {
    std::string out = root;
    for (const std::string& name : names)
        out += "/" + name;
    return out;
}

// `root` must already be a realpath result, as the comparison is textual. A path that does not
// exist gives false, because realpath cannot resolve it.
bool InsideRoot(const std::string& root, const std::string& hostPath) {
    char real[PATH_MAX];
    if (realpath(hostPath.c_str(), real) == nullptr)
        return false;
    const std::string resolved(real);
    // The character after the prefix must be a separator; otherwise the root "/srv/c" would also
    // accept "/srv/cd". The root "/" already ends in one.
    return resolved == root ||
           (resolved.size() > root.size() && resolved.compare(0, root.size(), root) == 0 &&
            (root == "/" || resolved[root.size()] == '/'));
}

namespace {

// The part of a path below the root that the walk starts from: the current directory's names
// for a relative path. Answers whether they must be resolved whole to be confined, and whether
// the folder is there.
bool StartOfWalk(const ParsedPath& parsed, const FsDrive& d, std::vector<std::string>* names,
                 bool* there) {
    *there = true;
    if (parsed.Absolute || d.Current.empty()) {
        names->clear();
        return false;
    }
    *names = d.Current;
    struct stat info;
    *there = stat(JoinHost(d.Root, d.Current).c_str(), &info) == 0;
    // A current directory entered through a link, or no longer the folder entered (one of the
    // folders above it put in its place, by a link to elsewhere say).
    return d.CurrentThroughLink || !*there || info.st_dev != d.CurrentDevice ||
           info.st_ino != d.CurrentInode;
}

} // namespace

DosError Resolve(const ParsedPath& parsed, Want want, std::string* hostPath,
                 std::vector<std::string>* hostNames, bool writing) {
    LastLook.HostPath.clear();
    const DosError drive = ReachDrive(parsed.Drive, writing, AreaDirectory);
    if (drive == DosErrorInvalidDrive)
        return DosErrorPathNotFound;
    if (drive != DosOk)
        return drive;
    const FsDrive& d = FileSystem.Drives[parsed.Drive];
    // Each entry walked through is found in its folder's listing, which tells a link from a
    // folder: only a path that passes a link is resolved by the host to be confined, so a path
    // of folders costs no call for each of its components.
    std::vector<std::string> names;
    bool currentThere;
    bool throughLink = StartOfWalk(parsed, d, &names, &currentThere);
    const size_t unwalked = names.size(); // the current directory's names, not looked at here
    bool missing = false;
    struct stat lastInfo;
    bool lastLooked = false;
    for (size_t i = 0; i < parsed.Components.size(); ++i) {
        const std::string& component = parsed.Components[i];
        const bool last = i + 1 == parsed.Components.size();
        if (component == ".")
            continue;
        if (component == "..") {
            if (names.empty())
                return DosErrorPathNotFound;
            names.pop_back();
            continue;
        }
        const std::string folder = JoinHost(d.Root, names);
        std::string found;
        EntryKind kind = EntryKind::Unknown;
        if (FindHostEntry(folder, Cp437TextToUtf8(component), &found, &kind, &lastInfo,
                          &lastLooked)) {
            names.push_back(found);
        } else if (last && want == Want::Creatable) {
            lastLooked = true; // by its two spellings and the folder's listing
            names.push_back(Cp437TextToUtf8(component));
            missing = true;
            break;
        } else {
            return last ? DosErrorFileNotFound : DosErrorPathNotFound;
        }
        struct stat info;
        if (kind == EntryKind::Unknown) {
            if (lstat(JoinHost(d.Root, names).c_str(), &info) != 0)
                return last ? DosErrorFileNotFound : DosErrorPathNotFound;
            kind = KindOfMode(info.st_mode);
        }
        throughLink = throughLink || kind == EntryKind::Link;
        if (last || kind == EntryKind::Folder)
            continue;
        if (kind == EntryKind::Other || stat(JoinHost(d.Root, names).c_str(), &info) != 0 ||
            !S_ISDIR(info.st_mode))
            return DosErrorPathNotFound;
    }
    const std::string full = JoinHost(d.Root, names);
    // The deepest entry that must exist, the path's own or the folder it is to be created in,
    // where the walk did not find it: the current directory or one above it.
    const size_t existing = names.size() - (missing ? 1 : 0);
    bool exists = !missing;
    if (existing > 0 && existing <= unwalked) {
        bool there = currentThere;
        if (existing < unwalked) {
            struct stat info;
            const std::vector<std::string> above(names.begin(), names.begin() + existing);
            there = lstat(JoinHost(d.Root, above).c_str(), &info) == 0;
        }
        if (!there && missing)
            return DosErrorPathNotFound;
        exists = exists && there;
    }
    if (throughLink || (!missing && !exists)) {
        std::string confined = full;
        if (!exists && !names.empty())
            confined = JoinHost(d.Root, std::vector<std::string>(names.begin(), names.end() - 1));
        if (!InsideRoot(d.Root, confined))
            return exists ? DosErrorAccessDenied : DosErrorPathNotFound;
    }
    *hostPath = full;
    if (hostNames != nullptr)
        *hostNames = names;
    // The last component's own look, where it was the walk's last step (not a "." or "..").
    const bool lastStep = !parsed.Components.empty() && parsed.Components.back() != "." &&
                          parsed.Components.back() != "..";
    if (lastStep && lastLooked) {
        LastLook.HostPath = full;
        LastLook.Exists = !missing;
        LastLook.Info = lastInfo;
    }
    return DosOk;
}

DosError ResolveText(const char* path, Want want, std::string* hostPath, bool writing,
                     uint8_t* driveOut, std::vector<std::string>* names) {
    ParsedPath parsed;
    if (path == nullptr || !ParsePath(path, false, &parsed))
        return DosErrorPathNotFound;
    // Set before the walk, so the caller has the drive even when Resolve fails.
    if (driveOut != nullptr)
        *driveOut = parsed.Drive;
    return Resolve(parsed, want, hostPath, names, writing);
}

bool FsFindHostEntry(const std::string& folder, const std::string& wanted, std::string* hostName) {
    EntryKind kind;
    return FindHostEntry(folder, wanted, hostName, &kind);
}

int FsLstatResolved(const std::string& hostPath, struct stat* info) {
    if (LastLook.HostPath.empty() || LastLook.HostPath != hostPath)
        return lstat(hostPath.c_str(), info);
    LastLook.HostPath.clear();
    if (!LastLook.Exists) {
        errno = ENOENT;
        return -1;
    }
    *info = LastLook.Info;
    return 0;
}

DosError FsResolveExisting(const char* dosPath, std::string* hostPath) {
    return ResolveText(dosPath, Want::Existing, hostPath, false);
}

// Creates nothing, and passes false for writing, so a write-protected medium raises no critical
// error here.
DosError FsResolveForCreate(const char* dosPath, std::string* hostPath) {
    return ResolveText(dosPath, Want::Creatable, hostPath, false);
}

// Looks at the last component only and never at the disk, so "C:\NOWHERE\NUL" is a device even if
// the folder does not exist.
bool FsIsDeviceName(const char* dosPath) {
    ParsedPath parsed;
    if (dosPath == nullptr || !ParsePath(dosPath, false, &parsed) || parsed.Components.empty())
        return false;
    return IsDevice(parsed.Components.back());
}
