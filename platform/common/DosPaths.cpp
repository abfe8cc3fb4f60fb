// DOS names and paths over host folders: the characters DOS allows, the device names, the 8.3
// form of a host name, the walk from a drive's root or current directory, and the check that no
// path, through ".." or a link, leaves its drive's folder.
#include "platform/common/Cp437.h"
#include "platform/common/FileSystemInternals.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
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

// The host entry of `folder` whose name equals `dosName` without regard to case.
bool FindEntry(const std::string& folder, const std::string& dosName, std::string* hostName) {
    return FsFindHostEntry(folder, Cp437TextToUtf8(dosName), hostName);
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

// Writes the outputs only on success. `names` holds host spellings below the root, one for each
// level, so that it can be joined and kept as a directory list.
DosError Resolve(const ParsedPath& parsed, Want want, std::string* hostPath,
                 std::vector<std::string>* hostNames, bool writing) {
    // Must come before Root is used: reaching the drive also fills in a Root that could not be
    // resolved when the drive was mapped.
    const DosError drive = ReachDrive(parsed.Drive, writing, AreaDirectory);
    if (drive == DosErrorInvalidDrive)
        return DosErrorPathNotFound;
    if (drive != DosOk)
        return drive;
    const FsDrive& d = FileSystem.Drives[parsed.Drive];
    std::vector<std::string> names = parsed.Absolute ? std::vector<std::string>{} : d.Current;
    for (size_t i = 0; i < parsed.Components.size(); ++i) {
        const std::string& component = parsed.Components[i];
        const bool last = i + 1 == parsed.Components.size();
        if (component == ".")
            continue;
        // Works on the list of names, so the host never sees ".." and a step above the root fails.
        // After a link, it returns to the folder holding the link, not to the parent of its
        // target.
        if (component == "..") {
            if (names.empty())
                return DosErrorPathNotFound;
            names.pop_back();
            continue;
        }
        const std::string folder = JoinHost(d.Root, names);
        std::string found;
        if (FindEntry(folder, component, &found)) {
            names.push_back(found);
        } else if (last && want == Want::Creatable) {
            // A new name keeps the caller's letter case; only its encoding changes.
            names.push_back(Cp437TextToUtf8(component));
        } else {
            return last ? DosErrorFileNotFound : DosErrorPathNotFound;
        }
        if (!last) {
            // stat follows links, so a link to a folder can be a step of the path. Where it leads
            // is judged by InsideRoot below.
            struct stat info;
            const std::string sub = JoinHost(d.Root, names);
            if (stat(sub.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
                return DosErrorPathNotFound;
        }
    }
    const std::string full = JoinHost(d.Root, names);
    struct stat info;
    // lstat sees the link itself, so a dangling link counts as existing. realpath then fails on it
    // and the answer is access denied, instead of a file being created at the link's target.
    const bool exists = lstat(full.c_str(), &info) == 0;
    std::string confined = full;
    // realpath needs something that exists, so for a new name the parent folder is checked in its
    // place.
    if (!exists && !names.empty())
        confined = JoinHost(d.Root, std::vector<std::string>(names.begin(), names.end() - 1));
    if (!InsideRoot(d.Root, confined))
        return exists ? DosErrorAccessDenied : DosErrorPathNotFound;
    *hostPath = full;
    if (hostNames != nullptr)
        *hostNames = names;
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

// Expects `wanted` in UTF-8. An exact match ends the search; otherwise the lowest name in byte
// order wins, so the result does not depend on the order of readdir. For "readme" among "Readme"
// and "README", it is "README".
bool FsFindHostEntry(const std::string& folder, const std::string& wanted, std::string* hostName) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return false;
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        if (wanted == name) {
            *hostName = name;
            found = true;
            break;
        }
        if (SameNameIgnoringCase(name, wanted) && (!found || hostName->compare(name) > 0)) {
            *hostName = name;
            found = true;
        }
    }
    closedir(dir);
    return found;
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
