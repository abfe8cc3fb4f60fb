/*
 * Carries out DOS file, directory and drive calls on host folders that stand for drive letters. A
 * DOS path goes through ParsePath and Resolve, which checks the drive, matches names without
 * regard to case and refuses a result outside the drive's root; the host path that comes out goes
 * to the system call, and failures come back as DOS error codes. Open files live in Handles,
 * searches in Searches and drive settings in FileSystem, which the calls share. Drives must be
 * mapped before a path on them resolves, and FsReset clears the mappings along with the handles
 * and searches.
 */
#include "platform/common/DosFileSystem.h"

#include "platform/common/Cp437.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

// Holds the drive table, the current drive, the critical-error handler and the console callbacks.
FsState FileSystem;

namespace {

constexpr int HandleCount = 20; // FILES=20
// Handles 0 to 4 are the standard ones that DOS opens for a program, so the table serves 15 files
// at once, 5 to 19.
constexpr int FirstFileHandle = 5;
// 65535 clusters of 64 sectors of 512 bytes make 2147450880 bytes, which still fits 32 bits.
constexpr uint32_t LargestFreeBytes = 65535u * 64u * 512u; // what DOS can report

// One slot of the handle table. A slot in use is either a device, with Fd at -1, or a host file
// that owns its descriptor until FsCloseFile or FsReset closes it.
struct OpenFile {
    bool InUse = false;
    bool Device = false; // NUL and the other device names: nothing is stored
    int Fd = -1;
    uint8_t Mode = OpenRead;
    uint8_t Drive = 0;
    std::string HostPath;
    // Set by FsSetFileTime and kept until the slot is cleared, so closing applies Time and Date
    // again after later writes have changed the host's stamp.
    bool TimePending = false;
    uint16_t Time = 0, Date = 0;
};

OpenFile Handles[HandleCount];

struct ReadTimeMemo {
    // Device and Inode identify the file that was read, so its exact time is not given to another
    // file with the same DOS time.
    dev_t Device = 0;
    ino_t Inode = 0;
    uint16_t Time = 0, Date = 0;
    timespec Exact{};
    bool Valid = false;
};
// DOS keeps times to two seconds; the exact host time of the last read is put back when the
// same DOS value is set again, so that "keep the file's date and time" loses nothing.
ReadTimeMemo LastTimeRead;

// Entries is a finished snapshot taken by FsFindFirst; Next counts how many of them have been
// handed out.
struct Search {
    std::vector<DosFindData> Entries;
    size_t Next = 0;
};
std::map<uint32_t, Search> Searches;
// Starts at 1, so a zeroed DosFindData, which reads as id 0, matches no search.
uint32_t NextSearchId = 1;

// A path split up but not yet checked against the host. Absolute false means that the components
// start at the drive's own current directory, as in C:FILE.TXT.
struct ParsedPath {
    uint8_t Drive = 0;
    bool Absolute = false;
    std::vector<std::string> Components; // as written, code page 437
};

// ---- names -------------------------------------------------------------------------------------

char UpperAscii(char c) {
    // Only a to z change; bytes above 0x7F keep their value, so accented letters compare by exact
    // byte.
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i]))
            return false;
    return true;
}

bool ValidNameCharacter(unsigned char c, bool allowWildcards) {
    // Control codes go first; this also keeps 0 from strchr, which would find it at the string's
    // terminator.
    if (c < 0x20)
        return false;
    if (allowWildcards && (c == '*' || c == '?'))
        return true;
    return std::strchr("\"*+,:;<=>?[]|/\\", c) == nullptr;
}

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

bool IsDevice(const std::string& component) {
    // DOS ignores the extension of a device name, so NUL.TXT is NUL as well.
    std::string base = component.substr(0, component.find('.'));
    for (char& c : base)
        c = UpperAscii(c);
    static const char* const devices[] = {"NUL",  "CON",  "AUX",  "PRN",  "COM1", "COM2",
                                          "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
    for (const char* device : devices)
        if (base == device)
            return true;
    return false;
}

// The 8.3 form DOS would list, or false when the host name has none.
bool ShortNameOf(const std::string& hostName, std::string* shortName) {
    std::string dosName;
    // The leading dot test leaves out hidden host files and also the . and .. entries of readdir.
    if (!Utf8TextToCp437(hostName, &dosName) || dosName.empty() || dosName[0] == '.')
        return false;
    const size_t dot = dosName.find('.');
    const std::string base = dosName.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : dosName.substr(dot + 1);
    // README.TXT passes, ARCHIVE.TAR.GZ does not: its extension TAR.GZ is too long and holds a
    // second dot.
    if (base.empty() || base.size() > 8 || extension.size() > 3 ||
        extension.find('.') != std::string::npos)
        return false;
    if (dot != std::string::npos && extension.empty())
        return false;
    for (unsigned char c : dosName)
        if (c != '.' && !ValidNameCharacter(c, false))
            return false;
    for (char& c : dosName)
        c = UpperAscii(c);
    *shortName = dosName;
    return true;
}

// ---- drives --------------------------------------------------------------------------------

bool FolderReadable(const std::string& folder) {
    struct stat info;
    if (folder.empty() || stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    if ((info.st_mode & S_IRUSR) == 0) // honoured even where the user is root
        return false;
    // Opening the folder is the real test, because stat also succeeds on a folder that this user
    // may not list.
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return false;
    closedir(dir);
    return true;
}

// The critical-error path: the handler is asked, and whatever it answers the call fails, as it
// does once the installer's handler (which always answers fail) is in place.
DosError CriticalError(uint8_t drive, uint16_t errorCode, bool writing) {
    // The low byte carries the drive and 0x0100 marks a write, so a write on drive C is reported
    // as 0x0102.
    if (FileSystem.Handler != nullptr)
        FileSystem.Handler(static_cast<uint16_t>((writing ? 0x0100 : 0) | drive), errorCode);
    return DosErrorFailOnCritical;
}

// Answers DosOk when the drive's medium can be reached.
DosError CheckDrive(uint8_t drive, bool writing) {
    // An unmapped letter answers at once without the handler, unlike a mapped drive whose medium
    // fails. The bound comes first because it guards the table access.
    if (drive >= 26 || FileSystem.Drives[drive].Folder.empty())
        return DosErrorInvalidDrive;
    FsDrive& d = FileSystem.Drives[drive];
    if (d.NotReady || !FolderReadable(d.Folder))
        return CriticalError(drive, 0x02, writing);
    if (writing && d.WriteProtected)
        return CriticalError(drive, 0x00, true);
    // FsMapDrive leaves Root empty when the folder could not be resolved at that time. It is
    // filled in by the first check that succeeds, so after DosOk the callers can rely on Root.
    if (d.Root.empty()) {
        char real[PATH_MAX];
        if (realpath(d.Folder.c_str(), real) == nullptr)
            return CriticalError(drive, 0x02, writing);
        d.Root = real;
    }
    return DosOk;
}

// The check of a read or write on an open file. The host keeps an open file readable whatever
// becomes of its folder, and a medium that fails makes the read or write itself fail (a critical
// error below), so only the drive's own state is looked at: a copy reads and writes thousands of
// chunks a second, and walking the folder for each cost a fifth of the copy.
DosError CheckOpenFileDrive(uint8_t drive, bool writing) {
    const FsDrive& d = FileSystem.Drives[drive];
    if (d.NotReady)
        return CriticalError(drive, 0x02, writing);
    if (writing && d.WriteProtected)
        return CriticalError(drive, 0x00, true);
    return DosOk;
}

bool ParsePath(const char* text, bool allowWildcards, ParsedPath* parsed) {
    std::string path(text);
    parsed->Drive = FileSystem.CurrentDrive;
    size_t start = 0;
    if (path.size() >= 2 && path[1] == ':') {
        const char letter = UpperAscii(path[0]);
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
    // The loop runs one step past the last character, so that the end of the text closes the final
    // component as a separator would.
    for (size_t i = start; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '\\' || path[i] == '/') {
            if (component.empty()) {
                if (i == path.size()) // one trailing separator is tolerated
                    break;
                return false;
            }
            // Wildcards are accepted only in the component that ends the text, so C:\D*\FILE is
            // refused even in a search.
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

bool InsideRoot(const std::string& root, const std::string& hostPath) {
    char real[PATH_MAX];
    // realpath follows links, so the comparison is made on the place the path really leads to. It
    // needs an existing path; a missing one answers false.
    if (realpath(hostPath.c_str(), real) == nullptr)
        return false;
    const std::string resolved(real);
    // The character after the prefix must be a slash, or /srv/cold would count as inside /srv/c. A
    // root of / already ends in its slash and is the exception.
    return resolved == root ||
           (resolved.size() > root.size() && resolved.compare(0, root.size(), root) == 0 &&
            (root == "/" || resolved[root.size()] == '/'));
}

// The host entry of `folder` whose name equals `dosName` without regard to case.
bool FindEntry(const std::string& folder, const std::string& dosName, std::string* hostName) {
    // DOS names are in code page 437 and host names in UTF-8, so the name is converted before the
    // comparison.
    return FsFindHostEntry(folder, Cp437TextToUtf8(dosName), hostName);
}

// Existing demands that the whole path is there; Creatable lets the last component be missing,
// though the folders before it must exist.
enum class Want { Existing, Creatable };

// Walks the components down from the drive's root or current directory. With Creatable, the
// last component need not exist; its name is then used as written.
DosError Resolve(const ParsedPath& parsed, Want want, std::string* hostPath,
                 std::vector<std::string>* hostNames, bool writing) {
    // The drive is checked before the names, so a medium that is not ready or is write-protected
    // raises its critical error even for a path that does not exist.
    const DosError drive = CheckDrive(parsed.Drive, writing);
    if (drive == DosErrorInvalidDrive)
        return DosErrorPathNotFound;
    if (drive != DosOk)
        return drive;
    const FsDrive& d = FileSystem.Drives[parsed.Drive];
    // With Current holding Games, the path ..\DOCS\NEW.TXT first drops Games, then adds the host's
    // spelling of DOCS, and finally NEW.TXT as found or, with Creatable, as written.
    std::vector<std::string> names = parsed.Absolute ? std::vector<std::string>{} : d.Current;
    for (size_t i = 0; i < parsed.Components.size(); ++i) {
        const std::string& component = parsed.Components[i];
        const bool last = i + 1 == parsed.Components.size();
        if (component == ".")
            continue;
        if (component == "..") {
            // Stepping above the drive's root is an error, so the names cannot climb out of it.
            if (names.empty())
                return DosErrorPathNotFound;
            names.pop_back();
            continue;
        }
        const std::string folder = JoinHost(d.Root, names);
        std::string found;
        if (FindEntry(folder, component, &found)) {
            // The host's own spelling is kept, since the host file system may distinguish case.
            names.push_back(found);
        } else if (last && want == Want::Creatable) {
            names.push_back(Cp437TextToUtf8(component));
        } else {
            // The two codes tell the caller whether the file itself or a folder on the way to it
            // is missing.
            return last ? DosErrorFileNotFound : DosErrorPathNotFound;
        }
        if (!last) {
            struct stat info;
            const std::string sub = JoinHost(d.Root, names);
            if (stat(sub.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
                return DosErrorPathNotFound;
        }
    }
    const std::string full = JoinHost(d.Root, names);
    struct stat info;
    const bool exists = lstat(full.c_str(), &info) == 0;
    std::string confined = full;
    // A name still to be created cannot be resolved by realpath, so its folder is tested in its
    // place.
    if (!exists && !names.empty())
        confined = JoinHost(d.Root, std::vector<std::string>(names.begin(), names.end() - 1));
    // A link that leads off the drive does exist and gives access denied, as does a link whose
    // target is missing.
    if (!InsideRoot(d.Root, confined))
        return exists ? DosErrorAccessDenied : DosErrorPathNotFound;
    *hostPath = full;
    if (hostNames != nullptr)
        *hostNames = names;
    return DosOk;
}

DosError ResolveText(const char* path, Want want, std::string* hostPath, bool writing,
                     uint8_t* driveOut = nullptr, std::vector<std::string>* names = nullptr) {
    ParsedPath parsed;
    if (path == nullptr || !ParsePath(path, false, &parsed))
        return DosErrorPathNotFound;
    if (driveOut != nullptr)
        *driveOut = parsed.Drive;
    return Resolve(parsed, want, hostPath, names, writing);
}

bool ReadOnlyOnHost(const struct stat& info) {
    // Read-only means that owner, group and others all lack the write bit: 0444 is read-only, 0644
    // is not.
    return (info.st_mode & 0222) == 0;
}

DosError ErrnoToDos(int error) {
    switch (error) {
    case ENOENT:
        return DosErrorFileNotFound;
    case ENOTDIR:
        return DosErrorPathNotFound;
    case EMFILE:
    case ENFILE:
        return DosErrorTooManyOpenFiles;
    case ENOMEM:
        return DosErrorNotEnoughMemory;
    case EEXIST:
        return DosErrorFileExists;
    case EROFS:
        return DosErrorWriteProtected;
    default:
        return DosErrorAccessDenied;
    }
}

int FreeHandle() {
    for (int h = FirstFileHandle; h < HandleCount; ++h)
        if (!Handles[h].InUse)
            return h;
    return -1;
}

OpenFile* FileOf(DosHandle handle) {
    // Null covers the standard handles, numbers past the table and closed slots, so callers that
    // serve handles 0 to 4 deal with them first.
    if (handle < FirstFileHandle || handle >= HandleCount || !Handles[handle].InUse)
        return nullptr;
    return &Handles[handle];
}

DosError OpenDevice(uint8_t mode, DosHandle* handle) {
    const int h = FreeHandle();
    if (h < 0)
        return DosErrorTooManyOpenFiles;
    // Resetting the slot leaves Fd at -1, which keeps closing and time stamping away from any host
    // descriptor.
    Handles[h] = OpenFile{};
    Handles[h].InUse = true;
    Handles[h].Device = true;
    Handles[h].Mode = mode;
    *handle = static_cast<DosHandle>(h);
    return DosOk;
}

// DOS runs any file named as a program; the host runs only files with an execute bit. A program
// that the installer writes (each member, as TEMP.EXE) gets one when it is created, so that the
// host can run it as it lies rather than from a copy in memory.
bool NamesProgram(const std::string& hostPath) {
    const size_t dot = hostPath.find_last_of("./");
    // The last dot or slash decides: in /a.b/PROG it is the slash, so the folder's dot is not
    // taken for an extension.
    if (dot == std::string::npos || hostPath[dot] != '.')
        return false;
    std::string extension = hostPath.substr(dot + 1);
    for (char& c : extension)
        c = UpperAscii(c);
    return extension == "EXE" || extension == "COM" || extension == "BAT";
}

DosError OpenHost(const std::string& hostPath, int flags, uint8_t mode, uint8_t drive,
                  DosHandle* handle) {
    // The slot is found before the host file is opened, so a full table neither leaks a descriptor
    // nor truncates a file.
    const int h = FreeHandle();
    if (h < 0)
        return DosErrorTooManyOpenFiles;
    const mode_t permissions = (flags & O_CREAT) && NamesProgram(hostPath) ? 0777 : 0666;
    // O_CLOEXEC keeps the descriptor from programs started later. The permissions count only when
    // the file is created, and the umask reduces them.
    const int fd = open(hostPath.c_str(), flags | O_CLOEXEC, permissions);
    if (fd < 0)
        return ErrnoToDos(errno);
    Handles[h] = OpenFile{};
    Handles[h].InUse = true;
    Handles[h].Fd = fd;
    Handles[h].Mode = mode;
    Handles[h].Drive = drive;
    Handles[h].HostPath = hostPath;
    *handle = static_cast<DosHandle>(h);
    return DosOk;
}

DosError CreateWith(const char* path, bool mustBeNew, DosHandle* handle) {
    // Devices come first because they need no folder: C:\NODIR\NUL opens even if NODIR is missing.
    if (FsIsDeviceName(path))
        return OpenDevice(OpenReadWrite, handle);
    std::string host;
    uint8_t drive = 0;
    const DosError error = ResolveText(path, Want::Creatable, &host, true, &drive);
    if (error != DosOk)
        return error;
    struct stat info;
    if (lstat(host.c_str(), &info) == 0) {
        if (mustBeNew)
            return DosErrorFileExists;
        if (S_ISDIR(info.st_mode) || ReadOnlyOnHost(info))
            return DosErrorAccessDenied;
    }
    // O_EXCL makes the host itself refuse a file that appears between the check above and this
    // call. Without mustBeNew an existing file is emptied.
    return OpenHost(host, O_RDWR | O_CREAT | O_TRUNC | (mustBeNew ? O_EXCL : 0), OpenReadWrite,
                    drive, handle);
}

uint16_t DosTimeOf(const tm& local) {
    // Five bits of hours, six of minutes and five of two-second steps: 13:45:30 becomes 26624 +
    // 1440 + 15 = 28079.
    return static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

uint16_t DosDateOf(const tm& local) {
    // Seven bits hold the years since 1980, so earlier years are stored as 0 and years after 2107
    // as 127.
    const int year = std::clamp(local.tm_year + 1900 - 1980, 0, 127);
    return static_cast<uint16_t>((year << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
}

void ApplyPendingTime(OpenFile& file) {
    if (!file.TimePending || file.Fd < 0)
        return;
    struct stat info;
    timespec times[2];
    if (fstat(file.Fd, &info) != 0)
        return;
    // The exact time is put back only if this is the file last read and the DOS values are the
    // ones it gave. Otherwise the time is decoded from the DOS fields, to two seconds.
    if (LastTimeRead.Valid && LastTimeRead.Device == info.st_dev &&
        LastTimeRead.Inode == info.st_ino && LastTimeRead.Time == file.Time &&
        LastTimeRead.Date == file.Date) {
        times[1] = LastTimeRead.Exact;
    } else {
        tm local{};
        // tm counts years from 1900 and months from 0, DOS from 1980 and from 1: a stored year of
        // 10 gives 90, and a stored month of 3 gives 2.
        local.tm_year = ((file.Date >> 9) & 0x7F) + 1980 - 1900;
        local.tm_mon = ((file.Date >> 5) & 0x0F) - 1;
        local.tm_mday = file.Date & 0x1F;
        local.tm_hour = (file.Time >> 11) & 0x1F;
        local.tm_min = (file.Time >> 5) & 0x3F;
        local.tm_sec = (file.Time & 0x1F) * 2;
        // -1 lets mktime decide on daylight saving, which the DOS fields do not record.
        local.tm_isdst = -1;
        times[1].tv_sec = mktime(&local);
        times[1].tv_nsec = 0;
    }
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    futimens(file.Fd, times);
}

// Splits a pattern in the 8.3 way: "*" fills the rest of its field with "?".
void ExpandPattern(const std::string& pattern, char name[8], char extension[3]) {
    std::memset(name, ' ', 8);
    std::memset(extension, ' ', 3);
    const size_t dot = pattern.find('.');
    const std::string base = pattern.substr(0, dot);
    // Without a dot the extension field stays blank, so the pattern * lists only names that have
    // no extension, while *.* turns into eleven question marks and fits both kinds.
    const std::string ext = dot == std::string::npos ? "" : pattern.substr(dot + 1);
    auto fill = [](const std::string& part, char* field, size_t width) {
        // Characters beyond the field are ignored, so LONGFILENAME is searched as LONGFILE.
        for (size_t i = 0; i < width && i < part.size(); ++i) {
            if (part[i] == '*') {
                for (size_t k = i; k < width; ++k)
                    field[k] = '?';
                return;
            }
            field[i] = UpperAscii(part[i]);
        }
    };
    fill(base, name, 8);
    fill(ext, extension, 3);
}

bool MatchesPattern(const std::string& shortName, const char patternName[8],
                    const char patternExtension[3]) {
    char name[8], extension[3];
    // Short names hold no wildcards, because ShortNameOf refuses them, so expanding one only
    // splits, pads and upper-cases it.
    ExpandPattern(shortName, name, extension);
    for (int i = 0; i < 8; ++i)
        if (patternName[i] != '?' && patternName[i] != name[i])
            return false;
    for (int i = 0; i < 3; ++i)
        if (patternExtension[i] != '?' && patternExtension[i] != extension[i])
            return false;
    return true;
}

void FiguresOf(uint64_t bytes, uint16_t* sectorsPerCluster, uint16_t* clusters) {
    if (bytes > LargestFreeBytes)
        bytes = LargestFreeBytes;
    uint32_t spc = 1;
    // Doubles the cluster until the count fits 16 bits: 100000000 bytes give 195312 clusters at 1
    // sector, 97656 at 2 and 48828 at 4, where it stops. The cap above ensures that 64 sectors
    // suffice.
    while (bytes / (spc * 512u) > 65535u && spc < 64)
        spc *= 2;
    *sectorsPerCluster = static_cast<uint16_t>(spc);
    *clusters = static_cast<uint16_t>(bytes / (spc * 512u));
}

} // namespace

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
        // Among names that differ only in case the smallest in byte order wins, so the choice does
        // not depend on the order of readdir: for README, Readme is preferred to readme. An exact
        // match, above, overrides both.
        if (SameNameIgnoringCase(name, wanted) && (!found || hostName->compare(name) > 0)) {
            *hostName = name;
            found = true;
        }
    }
    closedir(dir);
    return found;
}

// ---- setup ---------------------------------------------------------------------------------

void FsReset() {
    for (int h = FirstFileHandle; h < HandleCount; ++h)
        if (Handles[h].InUse && Handles[h].Fd >= 0)
            close(Handles[h].Fd);
    for (OpenFile& file : Handles)
        file = OpenFile{};
    // NextSearchId keeps counting, so a DosFindData from before the reset does not pick up a
    // search made after it.
    Searches.clear();
    LastTimeRead = ReadTimeMemo{};
    const CriticalErrorHandler none = nullptr;
    const FsConsoleWrite write = FileSystem.ConsoleWrite;
    const FsConsoleRead read = FileSystem.ConsoleRead;
    // Only the console callbacks are carried over; mappings, current directories and the handler
    // are gone, so the drives have to be mapped anew.
    FileSystem = FsState{};
    FileSystem.Handler = none;
    FileSystem.ConsoleWrite = write;
    FileSystem.ConsoleRead = read;
}

void FsMapDrive(uint8_t drive, const std::string& folder) {
    if (drive >= 26)
        return;
    FsDrive& d = FileSystem.Drives[drive];
    // Mapping a letter again drops the drive's earlier current directory, limits and states.
    d = FsDrive{};
    d.Folder = folder;
    char real[PATH_MAX];
    if (realpath(folder.c_str(), real) != nullptr)
        d.Root = real;
    // LastDrive is a count of letters, not an index: mapping C, drive 2, raises it to 3. Mapping a
    // lower letter later does not reduce it.
    if (drive + 1 > FileSystem.LastDrive)
        FileSystem.LastDrive = static_cast<uint8_t>(drive + 1);
}

bool FsDriveMapped(uint8_t drive) {
    return drive < 26 && !FileSystem.Drives[drive].Folder.empty();
}

bool FsMapDrivesFromList(const std::string& list, std::string* error) {
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string item = list.substr(start, end - start);
        start = end + 1;
        if (item.empty())
            continue;
        const char letter = UpperAscii(item[0]);
        // Three characters are the least that hold a letter, the equals sign and a folder. Entries
        // before a bad one stay mapped.
        if (item.size() < 3 || letter < 'A' || letter > 'Z' || item[1] != '=') {
            *error = "DOSDRIVES entry \"" + item + "\" is not of the form X=/folder";
            return false;
        }
        FsMapDrive(static_cast<uint8_t>(letter - 'A'), item.substr(2));
    }
    return true;
}

std::string FsDosPathOfHostPath(const std::string& hostPath, int preferredDrive) {
    char real[PATH_MAX];
    if (realpath(hostPath.c_str(), real) == nullptr)
        return "";
    const std::string resolved(real);
    // The first pass looks only at the preferred drive, the second at the others in letter order,
    // so a path that lies in several mapped folders gets the wanted letter. A preferredDrive
    // outside 0 to 25 just leaves the first pass empty.
    for (int pass = 0; pass < 2; ++pass) {
        for (int drive = 0; drive < 26; ++drive) {
            if ((pass == 0) != (drive == preferredDrive))
                continue;
            const std::string& root = FileSystem.Drives[drive].Root;
            if (root.empty())
                continue;
            const bool atRoot = resolved == root;
            if (!atRoot &&
                !(resolved.size() > root.size() && resolved.compare(0, root.size(), root) == 0 &&
                  (root == "/" || resolved[root.size()] == '/')))
                continue;
            // With root /srv/c and path /srv/c/games/x.exe seven characters are skipped, the
            // root's six and a slash; on drive 2 the result is C:\GAMES\X.EXE.
            const size_t skip = atRoot ? resolved.size() : root.size() + (root == "/" ? 0 : 1);
            std::string converted;
            if (!Utf8TextToCp437(resolved.substr(skip), &converted))
                return "";
            for (char& c : converted)
                c = c == '/' ? '\\' : UpperAscii(c);
            return std::string(1, static_cast<char>('A' + drive)) + ":\\" + converted;
        }
    }
    return "";
}

std::string FsHostCurrentDirectory(uint8_t drive) {
    // The check may raise a critical error, and it makes sure that Root is filled in before it is
    // used.
    if (CheckDrive(drive, false) != DosOk)
        return "";
    const FsDrive& d = FileSystem.Drives[drive];
    return JoinHost(d.Root, d.Current);
}

DosError FsResolveExisting(const char* dosPath, std::string* hostPath) {
    return ResolveText(dosPath, Want::Existing, hostPath, false);
}

DosError FsResolveForCreate(const char* dosPath, std::string* hostPath) {
    // Passes writing as false, so this lookup alone raises no write-protect error.
    return ResolveText(dosPath, Want::Creatable, hostPath, false);
}

bool FsIsDeviceName(const char* dosPath) {
    ParsedPath parsed;
    if (dosPath == nullptr || !ParsePath(dosPath, false, &parsed) || parsed.Components.empty())
        return false;
    // Only the last component counts; the folders before it are not looked up.
    return IsDevice(parsed.Components.back());
}

int FsOpenHandleCount() {
    int count = 0;
    for (int h = FirstFileHandle; h < HandleCount; ++h)
        count += Handles[h].InUse ? 1 : 0;
    return count;
}

// ---- files ---------------------------------------------------------------------------------

DosError FsCreateFile(const char* path, uint16_t, DosHandle* handle) {
    return CreateWith(path, false, handle);
}

DosError FsCreateNewFile(const char* path, uint16_t, DosHandle* handle) {
    return CreateWith(path, true, handle);
}

DosError FsCreateUniqueFile(char* path, uint16_t, DosHandle* handle) {
    const size_t length = std::strlen(path);
    // The name is appended as it stands, so the directory must already end in a backslash or a
    // drive colon.
    if (length == 0 || (path[length - 1] != '\\' && path[length - 1] != ':'))
        return DosErrorPathNotFound;
    static uint32_t counter = 0;
    const uint32_t seed = static_cast<uint32_t>(getpid()) * 2654435761u;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        char name[16];
        // Eight hex digits make a valid 8.3 base name. The process id sets the start, and the odd
        // multiplier gives each value of the 32-bit counter a different name within one run.
        std::snprintf(name, sizeof name, "%08X", (seed + ++counter * 40503u) & 0xFFFFFFFFu);
        std::string candidate = std::string(path) + name;
        const DosError error = CreateWith(candidate.c_str(), true, handle);
        // Only a taken name is worth another try; other errors go straight back, with the caller's
        // path unchanged.
        if (error == DosErrorFileExists)
            continue;
        if (error == DosOk)
            std::memcpy(path + length, name, 9);
        return error;
    }
    return DosErrorAccessDenied;
}

DosError FsOpenFile(const char* path, uint8_t mode, DosHandle* handle) {
    // Keeps the access bits and drops the sharing bits above them, so 0x42 opens for reading and
    // writing.
    mode &= 0x07;
    if (mode > OpenReadWrite)
        return DosErrorInvalidFunction;
    if (FsIsDeviceName(path))
        return OpenDevice(mode, handle);
    std::string host;
    uint8_t drive = 0;
    const DosError error = ResolveText(path, Want::Existing, &host, mode != OpenRead, &drive);
    if (error != DosOk)
        return error;
    struct stat info;
    if (stat(host.c_str(), &info) != 0)
        return DosErrorFileNotFound;
    // Resolve accepts folders too, and the host would open one for reading, so they are refused
    // here.
    if (S_ISDIR(info.st_mode))
        return DosErrorAccessDenied;
    // Tested on the mode bits, because a root user could open the file for writing regardless.
    if (mode != OpenRead && ReadOnlyOnHost(info))
        return DosErrorAccessDenied;
    const int flags = mode == OpenRead ? O_RDONLY : (mode == OpenWrite ? O_WRONLY : O_RDWR);
    return OpenHost(host, flags, mode, drive, handle);
}

DosError FsCloseFile(DosHandle handle) {
    // Closing a standard handle reports success but does nothing, so console output goes on
    // working.
    if (handle < FirstFileHandle)
        return handle < HandleCount ? DosOk : DosErrorInvalidHandle;
    OpenFile* file = FileOf(handle);
    if (file == nullptr)
        return DosErrorInvalidHandle;
    // Must come before close, as futimens needs the open descriptor.
    ApplyPendingTime(*file);
    if (file->Fd >= 0)
        close(file->Fd);
    *file = OpenFile{};
    return DosOk;
}

DosError FsReadFile(DosHandle handle, void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    if (handle == DosStdin)
        return FileSystem.ConsoleRead ? FileSystem.ConsoleRead(buffer, count, done) : DosOk;
    if (handle < FirstFileHandle)
        return handle < HandleCount ? DosOk : DosErrorInvalidHandle;
    OpenFile* file = FileOf(handle);
    if (file == nullptr)
        return DosErrorInvalidHandle;
    if (file->Mode == OpenWrite)
        return DosErrorAccessDenied;
    // A device reads as an empty file: success with 0 bytes.
    if (file->Device)
        return DosOk;
    if (CheckOpenFileDrive(file->Drive, false) != DosOk)
        return DosErrorFailOnCritical;
    size_t total = 0;
    // read may return less than asked, so it is repeated until count is reached or the file ends.
    // A short count with DosOk is how the caller sees the end of the file.
    while (total < count) {
        const ssize_t n = read(file->Fd, static_cast<char*>(buffer) + total, count - total);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return CriticalError(file->Drive, 0x0B, false);
        }
        if (n == 0)
            break;
        total += static_cast<size_t>(n);
    }
    *done = static_cast<uint16_t>(total);
    return DosOk;
}

DosError FsWriteFile(DosHandle handle, const void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    if (handle == DosStdout || handle == DosStderr) {
        // Without a console callback the output is dropped but reported as written.
        if (FileSystem.ConsoleWrite)
            return FileSystem.ConsoleWrite(handle, buffer, count, done);
        *done = count;
        return DosOk;
    }
    if (handle < FirstFileHandle) {
        *done = count;
        return handle < HandleCount ? DosOk : DosErrorInvalidHandle;
    }
    OpenFile* file = FileOf(handle);
    if (file == nullptr)
        return DosErrorInvalidHandle;
    if (file->Mode == OpenRead)
        return DosErrorAccessDenied;
    if (file->Device) {
        *done = count;
        return DosOk;
    }
    const DosError ready = CheckOpenFileDrive(file->Drive, true);
    if (ready != DosOk)
        return ready;
    if (count == 0) { // DOS: a write of nothing cuts the file at the current position
        const off_t here = lseek(file->Fd, 0, SEEK_CUR);
        // ftruncate also lengthens the file when the position lies past its end.
        if (here < 0 || ftruncate(file->Fd, here) != 0)
            return DosErrorAccessDenied;
        return DosOk;
    }
    FsDrive& drive = FileSystem.Drives[file->Drive];
    size_t allowed = count;
    // A negative limit means none. With 1000 bytes left, a write of 1500 stores 1000, sets done to
    // 1000 and still answers DosOk, so callers must compare done with count.
    if (drive.FreeBytesLimit >= 0 && static_cast<int64_t>(allowed) > drive.FreeBytesLimit)
        allowed = static_cast<size_t>(drive.FreeBytesLimit);
    size_t total = 0;
    while (total < allowed) {
        const ssize_t n =
            write(file->Fd, static_cast<const char*>(buffer) + total, allowed - total);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)
                break; // a full disk stores what fits and says no more, as DOS does
            return CriticalError(file->Drive, 0x0A, true);
        }
        total += static_cast<size_t>(n);
    }
    if (drive.FreeBytesLimit >= 0)
        drive.FreeBytesLimit -= static_cast<int64_t>(total);
    *done = static_cast<uint16_t>(total);
    return DosOk;
}

DosError FsDeleteFile(const char* path) {
    if (FsIsDeviceName(path))
        return DosErrorAccessDenied;
    std::string host;
    const DosError error = ResolveText(path, Want::Existing, &host, true);
    if (error != DosOk)
        return error;
    struct stat info;
    if (lstat(host.c_str(), &info) != 0)
        return DosErrorFileNotFound;
    // unlink asks for write permission on the folder, not on the file, so the read-only state has
    // to be tested here.
    if (S_ISDIR(info.st_mode) || ReadOnlyOnHost(info))
        return DosErrorAccessDenied;
    if (unlink(host.c_str()) != 0)
        return ErrnoToDos(errno);
    return DosOk;
}

DosError FsSeekFile(DosHandle handle, uint8_t origin, int32_t offset, uint32_t* position) {
    *position = 0;
    if (handle < FirstFileHandle)
        return handle < HandleCount ? DosOk : DosErrorInvalidHandle;
    OpenFile* file = FileOf(handle);
    if (file == nullptr)
        return DosErrorInvalidHandle;
    if (origin > SeekFromEnd)
        return DosErrorInvalidFunction;
    if (file->Device)
        return DosOk;
    const int whence =
        origin == SeekFromStart ? SEEK_SET : (origin == SeekFromCurrent ? SEEK_CUR : SEEK_END);
    const off_t at = lseek(file->Fd, offset, whence);
    // The host refuses a position before the start of the file; one past the end is allowed.
    if (at < 0)
        return DosErrorInvalidFunction;
    *position = static_cast<uint32_t>(at);
    return DosOk;
}

DosError FsGetFileTime(DosHandle handle, uint16_t* time, uint16_t* date) {
    OpenFile* file = FileOf(handle);
    if (file == nullptr)
        return DosErrorInvalidHandle;
    if (file->Device) {
        *time = 0;
        *date = 0;
        return DosOk;
    }
    struct stat info;
    if (fstat(file->Fd, &info) != 0)
        return DosErrorAccessDenied;
    tm local{};
    const time_t seconds = info.st_mtim.tv_sec;
    localtime_r(&seconds, &local);
    *time = DosTimeOf(local);
    *date = DosDateOf(local);
    // Replaces the earlier memo, so only the file read last can get its exact time back.
    LastTimeRead = ReadTimeMemo{info.st_dev, info.st_ino, *time, *date, info.st_mtim, true};
    return DosOk;
}

DosError FsSetFileTime(DosHandle handle, uint16_t time, uint16_t date) {
    OpenFile* file = FileOf(handle);
    if (file == nullptr)
        return DosErrorInvalidHandle;
    // DOS stamps the time when the handle is closed; setting it at once as well keeps the file
    // right even if the program never closes it.
    file->TimePending = true;
    file->Time = time;
    file->Date = date;
    ApplyPendingTime(*file);
    return DosOk;
}

DosError FsFindFirst(const char* pattern, uint16_t attributes, DosFindData* found) {
    ParsedPath parsed;
    if (pattern == nullptr || !ParsePath(pattern, true, &parsed) || parsed.Components.empty())
        return DosErrorPathNotFound;
    const std::string wanted = parsed.Components.back();
    // With the pattern removed, the rest names the folder; no components at all means the current
    // directory or the root.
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
    std::sort(names.begin(), names.end());
    Search search;
    for (const std::string& name : names) {
        std::string shortName;
        if (!ShortNameOf(name, &shortName) ||
            !MatchesPattern(shortName, patternName, patternExtension))
            continue;
        struct stat info;
        if (lstat((folder + "/" + name).c_str(), &info) != 0)
            continue;
        // Resolve has passed CheckDrive, so Root is filled in here. Links that stay inside the
        // drive are listed as what they point to.
        if (S_ISLNK(info.st_mode) &&
            !InsideRoot(FileSystem.Drives[parsed.Drive].Root, folder + "/" + name))
            continue;
        if (stat((folder + "/" + name).c_str(), &info) != 0)
            continue;
        const bool directory = S_ISDIR(info.st_mode);
        if (!directory && !S_ISREG(info.st_mode))
            continue;
        // Folders are listed only on request; files are listed whatever the attributes ask for.
        if (directory && (attributes & FileAttrDirectory) == 0)
            continue;
        DosFindData data{};
        data.Attributes = static_cast<uint8_t>(directory ? FileAttrDirectory : FileAttrArchive);
        if (!directory && ReadOnlyOnHost(info))
            data.Attributes |= FileAttrReadOnly;
        tm local{};
        const time_t seconds = info.st_mtim.tv_sec;
        localtime_r(&seconds, &local);
        data.Time = DosTimeOf(local);
        data.Date = DosDateOf(local);
        data.Size =
            directory ? 0 : static_cast<uint32_t>(std::min<off_t>(info.st_size, UINT32_MAX));
        // Name has 13 bytes, exactly enough for 8 + 1 + 3 characters and the terminator.
        std::memcpy(data.Name, shortName.c_str(), shortName.size() + 1);
        search.Entries.push_back(data);
    }
    if (search.Entries.empty())
        return DosErrorNoMoreFiles;
    // Nothing tells when a search is given up, so the one with the smallest id makes room for the
    // new one.
    if (Searches.size() > 16)
        Searches.erase(Searches.begin());
    const uint32_t id = NextSearchId++;
    Searches[id] = search;
    std::memset(found, 0, sizeof *found);
    std::memcpy(found->Reserved, &id, sizeof id);
    return FsFindNext(found);
}

DosError FsFindNext(DosFindData* found) {
    uint32_t id;
    std::memcpy(&id, found->Reserved, sizeof id);
    auto it = Searches.find(id);
    // A search dropped to make room and a finished one get the same answer, and found is left
    // untouched.
    if (it == Searches.end() || it->second.Next >= it->second.Entries.size())
        return DosErrorNoMoreFiles;
    const DosFindData& entry = it->second.Entries[it->second.Next++];
    uint8_t reserved[sizeof found->Reserved];
    // Entries carry zeroed Reserved bytes, so the id has to be put back after the copy for the
    // next call.
    std::memcpy(reserved, found->Reserved, sizeof reserved);
    *found = entry;
    std::memcpy(found->Reserved, reserved, sizeof reserved);
    return DosOk;
}

// ---- directories and drives ----------------------------------------------------------------

DosError FsMakeDirectory(const char* path) {
    std::string host;
    const DosError error = ResolveText(path, Want::Creatable, &host, true);
    if (error != DosOk)
        return error;
    struct stat info;
    if (lstat(host.c_str(), &info) == 0)
        return DosErrorAccessDenied;
    if (mkdir(host.c_str(), 0777) != 0)
        return errno == ENOENT ? DosErrorPathNotFound : DosErrorAccessDenied;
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
    // Resolve checks only the components before the last for being folders, so the target itself
    // is tested here.
    if (stat(host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return DosErrorPathNotFound;
    FileSystem.Drives[drive].Current = names;
    return DosOk;
}

uint8_t FsSelectDisk(uint8_t drive) {
    // An unmapped letter is ignored without an error; FsCurrentDisk shows whether the change took
    // place.
    if (FsDriveMapped(drive))
        FileSystem.CurrentDrive = drive;
    return FileSystem.LastDrive;
}

uint8_t FsCurrentDisk() {
    return FileSystem.CurrentDrive;
}

void FsGetDiskFreeSpace(uint8_t drive, DiskFreeSpace* space) {
    *space = DiskFreeSpace{0xFFFF, 0, 0, 0};
    // 0 means the current drive and 1 is A, so 3 gives index 2. The invalid-drive answer is
    // already in space, so a return on failure needs nothing more.
    const uint8_t index = drive == 0 ? FileSystem.CurrentDrive : static_cast<uint8_t>(drive - 1);
    if (CheckDrive(index, false) != DosOk)
        return;
    const FsDrive& d = FileSystem.Drives[index];
    if (d.FreeSpaceFixed) {
        *space = d.FreeSpace;
        return;
    }
    struct statvfs info;
    if (statvfs(d.Root.c_str(), &info) != 0)
        return;
    uint64_t freeBytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    const uint64_t totalBytes = static_cast<uint64_t>(info.f_blocks) * info.f_frsize;
    if (d.FreeBytesLimit >= 0)
        freeBytes = std::min<uint64_t>(freeBytes, static_cast<uint64_t>(d.FreeBytesLimit));
    uint16_t spc, clusters;
    FiguresOf(freeBytes, &spc, &clusters);
    // Uses the cluster size chosen for the free space, because the structure has room for only
    // one; the total is then capped at 65535.
    const uint64_t totalClusters = totalBytes / (spc * 512u);
    space->SectorsPerCluster = spc;
    space->AvailableClusters = clusters;
    space->BytesPerSector = 512;
    space->TotalClusters = static_cast<uint16_t>(std::min<uint64_t>(totalClusters, 65535u));
}

DosError FsGetLogicalDriveMap(uint8_t drive, uint8_t* assigned) {
    *assigned = 0;
    const uint8_t index = drive == 0 ? FileSystem.CurrentDrive : static_cast<uint8_t>(drive - 1);
    if (index >= 26)
        return DosErrorInvalidDrive;
    const FsDrive& d = FileSystem.Drives[index];
    // A set answer replaces the one derived from the mapping: bit 0x100 marks the low byte as an
    // error code, so 0x101 answers error 1, while 2 answers success with letter B assigned.
    if (d.IoctlAnswer >= 0) {
        if (d.IoctlAnswer & 0x100)
            return static_cast<DosError>(d.IoctlAnswer & 0xFF);
        *assigned = static_cast<uint8_t>(d.IoctlAnswer & 0xFF);
        return DosOk;
    }
    // Looks only at the mapping and not at the medium, so no critical error can arise here.
    if (d.Folder.empty())
        return DosErrorInvalidDrive;
    return DosOk;
}
