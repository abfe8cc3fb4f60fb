// The drive letters: which folder each one is, DOSDRIVES, the current drive, whether a drive's
// medium can be reached, its free space and the logical-drive IOCTL.
#include "platform/common/Cp437.h"
#include "platform/common/FileSystemInternals.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

// Keeps the one state record that the file layer shares and answers every question about drives
// from it. A drive counts as mapped when its Folder is not empty; Root, the resolved form of that
// folder, is filled at mapping or later, once the folder can be reached. DOS calls that need the
// medium pass through ReachDrive, which checks the mapping, then the faults and the folder, and
// lets the critical error's answer decide on another try. Drives are numbered from 0 for A, except
// where a DOS register value comes in and DriveOfRegister converts it.
FsState FileSystem;

namespace {

constexpr uint32_t LargestFreeBytes = 65535u * 64u * 512u; // what DOS can report

// Asked at every path: one stat, not an open. The owner's read bit decides for the owner and for
// root, whom an open would not refuse; anyone else asks the kernel, which knows the groups and
// the access lists.
bool FolderReadable(const std::string& folder) {
    static const uid_t user = geteuid();
    struct stat info;
    if (folder.empty() || stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        (info.st_mode & S_IRUSR) == 0)
        return false;
    // The owner's bit was tested above, so the owner and root need no second call. AT_EACCESS
    // makes the kernel judge by the effective user, the same one geteuid gave.
    return user == 0 || info.st_uid == user ||
           faccessat(AT_FDCWD, folder.c_str(), R_OK, AT_EACCESS) == 0;
}

// Doubles the cluster size until the cluster count fits 16 bits. 100,000,000 bytes make 195312
// clusters of one sector, 97656 of two and 48828 of four, so the answer is 4 and 48828. The cap
// above guarantees that 64 sectors are enough.
void FiguresOf(uint64_t bytes, uint16_t* sectorsPerCluster, uint16_t* clusters) {
    if (bytes > LargestFreeBytes)
        bytes = LargestFreeBytes;
    uint32_t spc = 1;
    while (bytes / (spc * 512u) > 65535u && spc < 64)
        spc *= 2;
    *sectorsPerCluster = static_cast<uint16_t>(spc);
    *clusters = static_cast<uint16_t>(bytes / (spc * 512u));
}

// The result is not range-checked: callers must test it before indexing Drives.
uint8_t DriveOfRegister(uint8_t drive) { // 0 = the current drive, 1 = A
    return drive == 0 ? FileSystem.CurrentDrive : static_cast<uint8_t>(drive - 1);
}

} // namespace

// Hands out the live record, not a copy, so a fault changed while a critical error is being
// answered is seen on the retry.
const DriveFaults& FaultsOf(uint8_t drive) {
    static const DriveFaults none;
    return FileSystem.Faults != nullptr && drive < DriveCount ? FileSystem.Faults[drive] : none;
}

// Indexes Drives unchecked, so the caller makes sure first that the drive is mapped.
bool MediumPresent(uint8_t drive) {
    FsDrive& d = FileSystem.Drives[drive];
    if (FaultsOf(drive).NotReady || !FolderReadable(d.Folder))
        return false;
    // Root is still empty when the folder could not be resolved at mapping time; code that runs
    // after a successful check can rely on it.
    if (d.Root.empty()) {
        char real[PATH_MAX];
        if (realpath(d.Folder.c_str(), real) == nullptr)
            return false;
        d.Root = real;
    }
    return true;
}

DosError ReachDrive(uint8_t drive, bool writing, CriticalArea area) {
    if (!FsDriveMapped(drive))
        return DosErrorInvalidDrive;
    // Both conditions are tested afresh after each Retry, so a medium put back with its tab set
    // raises the second error next. Ignore fails the call here just as Fail does.
    for (;;) {
        uint16_t error;
        if (!MediumPresent(drive))
            error = CriticalNotReady;
        else if (writing && FaultsOf(drive).WriteProtected)
            error = CriticalWriteProtect;
        else
            return DosOk;
        // A medium that is out is found reading the directory; a write-protect tab on writing.
        const bool write = error == CriticalWriteProtect;
        if (RaiseCriticalError(drive, error, area, write) != CriticalAnswer::Retry)
            return DosErrorFailOnCritical;
    }
}

// ---- setup ---------------------------------------------------------------------------------

void FsReset() {
    // Closing comes before the state is replaced, because it writes out held bytes and may raise a
    // critical error for a file's drive.
    CloseAllHandles();
    AwaitDeletions();
    ForgetPipe();
    ForgetSearches();
    const FsState kept = FileSystem;
    FileSystem = FsState{};
    FileSystem.ConsoleWrite = kept.ConsoleWrite;
    FileSystem.ConsoleRead = kept.ConsoleRead;
    FileSystem.QuestionShow = kept.QuestionShow;
    FileSystem.QuestionKey = kept.QuestionKey;
    FileSystem.Faults = kept.Faults;
}

void FsMapDrive(uint8_t drive, const std::string& folder) {
    if (drive >= DriveCount)
        return;
    FsDrive& d = FileSystem.Drives[drive];
    // Starting from a blank record drops the old folder's Root and current directory.
    d = FsDrive{};
    d.Folder = folder;
    char real[PATH_MAX];
    if (realpath(folder.c_str(), real) != nullptr)
        d.Root = real;
    // LastDrive is a count, not an index: mapping E (4) makes it 5. Mapping a lower letter later
    // leaves it alone.
    if (drive + 1 > FileSystem.LastDrive)
        FileSystem.LastDrive = static_cast<uint8_t>(drive + 1);
}

bool FsDriveMapped(uint8_t drive) {
    return drive < DriveCount && !FileSystem.Drives[drive].Folder.empty();
}

bool FsMapDrivesFromList(const std::string& list, std::string* error) {
    bool named[DriveCount] = {};
    size_t start = 0;
    // The bound includes the list's end, where substr yields an empty item; an empty list or a
    // trailing semicolon is therefore accepted.
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string item = list.substr(start, end - start);
        start = end + 1;
        if (item.empty())
            continue;
        const char letter = UpperCaseAscii(item[0]);
        // The length is tested first, which protects item[1] and demands at least one character of
        // folder.
        if (item.size() < 3 || letter < 'A' || letter > 'Z' || item[1] != '=') {
            *error = "DOSDRIVES entry \"" + item + "\" is not of the form X=/folder";
            return false;
        }
        const uint8_t drive = static_cast<uint8_t>(letter - 'A');
        if (named[drive]) {
            *error = std::string("DOSDRIVES names drive ") + letter + " more than once";
            return false;
        }
        named[drive] = true;
        // Entries are mapped as they are read, so those before a bad one stay mapped when the call
        // returns false.
        FsMapDrive(drive, item.substr(2));
    }
    return true;
}

std::string FsDosPathOfHostPath(const std::string& hostPath, int preferredDrive) {
    char real[PATH_MAX];
    if (realpath(hostPath.c_str(), real) == nullptr)
        return "";
    const std::string resolved(real);
    // The first pass tries only the preferred drive, the second the others in letter order; this
    // settles which letter wins when roots nest or coincide.
    for (int pass = 0; pass < 2; ++pass) {
        for (int drive = 0; drive < DriveCount; ++drive) {
            if ((pass == 0) != (drive == preferredDrive))
                continue;
            const std::string& root = FileSystem.Drives[drive].Root;
            if (root.empty())
                continue;
            const bool atRoot = resolved == root;
            // A bare prefix is not enough: root /home/a must not claim /home/ab, so a slash has to
            // follow. Root "/" already ends in one.
            if (!atRoot &&
                !(resolved.size() > root.size() && resolved.compare(0, root.size(), root) == 0 &&
                  (root == "/" || resolved[root.size()] == '/')))
                continue;
            // With root /home/c on drive C, /home/c/dos/x skips 8 characters and becomes C:\DOS\X.
            const size_t skip = atRoot ? resolved.size() : root.size() + (root == "/" ? 0 : 1);
            std::string converted;
            if (!Utf8TextToCp437(resolved.substr(skip), &converted))
                return "";
            for (char& c : converted)
                c = c == '/' ? '\\' : UpperCaseAscii(c);
            return std::string(1, static_cast<char>('A' + drive)) + ":\\" + converted;
        }
    }
    return "";
}

// A question of the host's, not a DOS call: no critical error is raised.
std::string FsHostCurrentDirectory(uint8_t drive) {
    if (!FsDriveMapped(drive) || !MediumPresent(drive))
        return "";
    const FsDrive& d = FileSystem.Drives[drive];
    return JoinHost(d.Root, d.Current);
}

// ---- the current drive and the drives' figures ---------------------------------------------

uint8_t FsSelectDisk(uint8_t drive) {
    // An unmapped drive leaves the current one unchanged, and the return value does not tell;
    // FsCurrentDisk does.
    if (FsDriveMapped(drive))
        FileSystem.CurrentDrive = drive;
    return FileSystem.LastDrive;
}

uint8_t FsCurrentDisk() {
    return FileSystem.CurrentDrive;
}

// The 0xFFFF answer set first is what the caller gets whenever the drive cannot be reached or
// measured.
void FsGetDiskFreeSpace(uint8_t drive, DiskFreeSpace* space) {
    *space = DiskFreeSpace{0xFFFF, 0, 0, 0};
    const uint8_t index = DriveOfRegister(drive);
    if (ReachDrive(index, false, AreaFat) != DosOk)
        return;
    const FsDrive& d = FileSystem.Drives[index];
    const DriveFaults& faults = FaultsOf(index);
    if (faults.FreeSpaceFixed) {
        *space = faults.FreeSpace;
        return;
    }
    AwaitDeletions(); // the room of the files just deleted counts as free
    struct statvfs info;
    if (statvfs(d.Root.c_str(), &info) != 0)
        return;
    uint64_t freeBytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    const uint64_t totalBytes = static_cast<uint64_t>(info.f_blocks) * info.f_frsize;
    if (faults.FreeBytesLimit >= 0)
        freeBytes = std::min<uint64_t>(freeBytes, static_cast<uint64_t>(faults.FreeBytesLimit));
    uint16_t spc, clusters;
    FiguresOf(freeBytes, &spc, &clusters);
    // The cluster size was chosen for the free space, so the total may not fit: a disk of
    // 1,000,000,000 bytes with 100,000,000 free has 488281 clusters of four sectors, reported as
    // 65535.
    const uint64_t totalClusters = totalBytes / (spc * 512u);
    space->SectorsPerCluster = spc;
    space->AvailableClusters = clusters;
    space->BytesPerSector = 512;
    space->TotalClusters = static_cast<uint16_t>(std::min<uint64_t>(totalClusters, 65535u));
}

DosError FsGetLogicalDriveMap(uint8_t drive, uint8_t* assigned) {
    *assigned = 0;
    const uint8_t index = DriveOfRegister(drive);
    if (index >= DriveCount)
        return DosErrorInvalidDrive;
    // A set answer comes before the mapping check, so it holds for an unmapped letter too. 0x10F
    // returns error 15; 0x003 succeeds with 3 assigned.
    const int answer = FaultsOf(index).IoctlAnswer;
    if (answer >= 0) {
        if (answer & 0x100)
            return static_cast<DosError>(answer & 0xFF);
        *assigned = static_cast<uint8_t>(answer & 0xFF);
        return DosOk;
    }
    if (!FsDriveMapped(index))
        return DosErrorInvalidDrive;
    return DosOk;
}
