/*
 * Carries out the shared unpacking's system calls on Linux. OpenSystem fills an UnpackSystem with
 * the open directory and archive, the unpacking then calls back into the functions here, and
 * CloseSystem releases what is left. An entry goes to a temporary file through WriteEntryFile and
 * gets its real name only in KeepEntryFile, or is removed by DropEntryFile; the list works the
 * same way. Failed calls leave their error number in LastError, from which AppendFailure words the
 * message.
 */
#include "tools/unpacker/host/LinuxSystem.h"

#include "base/JournalRecord.h"
#include "base/Text.h"
#include "tools/unpacker/common/EntryNames.h"
#include "tools/unpacker/common/Message.h"
#include "tools/unpacker/common/UnpackSystem.h"
#include "tools/unpacker/host/CaseMatch.h"
#include "tools/unpacker/host/LinuxCalls.h"
#include "tools/unpacker/host/NameTable.h"

#include <zlib.h>

namespace {

constexpr uint32_t InputSize = 65536;
constexpr uint32_t OutputSize = 65536;
constexpr uint16_t PathMax = 512;
constexpr uint16_t TemporaryMax = TargetMax + 24; // the target's folders and ".unpack-XXXXXXXX"
constexpr unsigned DefaultMode = 0644;
// The file type bits of a mode, and their value for a directory.
constexpr unsigned TypeMask = 0170000, TypeFolder = 0040000;

} // namespace

// A descriptor of -1 means not open. The drop and close functions rely on that, so whatever closes
// a file that stays in this structure must set its field back to -1.
struct UnpackSystem {
    int Archive = -1;
    uint32_t Size = 0;
    int Folder = -1;
    int Output = 1;
    int Errors = 2;
    char Path[PathMax] = {};
    char Own[PathMax] = {};
    unsigned Mask = 022;
    long LastError = 0; // the error number of the last failed call
    int File = -1;      // the entry file being written
    char FileName[TemporaryMax] = {};
    int List = -1;
    char ListName[TemporaryMax] = {};
    int Journal = -1;
    NameTable Names[2];
    z_stream Inflater = {};
    bool InflaterReady = false;
};

namespace {

// Both buffers are shared by all entries, so only one entry can be written at a time.
uint8_t Input[InputSize];
uint8_t Output[OutputSize];

// Keeps the error number as a positive value, -EACCES as 13, and leaves LastError untouched on
// success, so an earlier error stays until something replaces or clears it.
bool Failed(UnpackSystem& system, long result) {
    if (result >= 0)
        return false;
    system.LastError = -result;
    return true;
}

// The folders of a target (its first `folderLength` characters) and their '/', then ".unpack-"
// and eight random letters.
void TemporaryName(const char* target, uint16_t folderLength, char* name) {
    // `folderLength` leaves out the separator: for "DOC/A.TXT" it is 3, `cut` is 4 and the name
    // starts "DOC/.unpack-". Staying in the target's own folder lets the later rename replace the
    // target directly.
    const uint16_t cut = folderLength == 0 ? 0 : static_cast<uint16_t>(folderLength + 1);
    for (uint16_t i = 0; i < cut; ++i)
        name[i] = target[i];
    CopyBytes(name + cut, ".unpack-", sizeof ".unpack-");
    uint8_t random[8];
    if (LinuxRandom(random, sizeof random) != sizeof random) {
        const uint64_t fallback = static_cast<uint64_t>(LinuxProcessId()) * 2654435761u +
                                  reinterpret_cast<uintptr_t>(name);
        for (uint8_t i = 0; i < sizeof random; ++i)
            random[i] = static_cast<uint8_t>(fallback >> (8 * i));
    }
    char* letters = name + cut + 8;
    // 32 letters divide the 256 byte values evenly, eight to each letter.
    for (uint8_t i = 0; i < sizeof random; ++i)
        letters[i] = "abcdefghijklmnopqrstuvwxyz012345"[random[i] & 31];
    letters[sizeof random] = '\0';
}

// A new file under a temporary name beside `target`, or under `given`.
int CreateTemporary(UnpackSystem& system, const char* target, uint16_t folderLength,
                    const char* given, char* name) {
    // O_EXCL makes the call fail on a name already taken, a link included, so an existing file is
    // never opened and overwritten. The mode 0600 keeps the unfinished file to its owner until the
    // final mode is set.
    constexpr int Flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    if (given != nullptr) {
        // A given name is tried once, with no other to fall back on.
        CopyBytes(name, given, TextLength(given) + 1);
        const long file = LinuxOpenAt(system.Folder, name, Flags, 0600);
        return Failed(system, file) ? -1 : static_cast<int>(file);
    }
    for (int attempt = 0;; ++attempt) {
        TemporaryName(target, folderLength, name);
        const long file = LinuxOpenAt(system.Folder, name, Flags, 0600);
        if (file >= 0)
            return static_cast<int>(file);
        // Only a name already taken is worth another try; any other error would come back.
        // Attempts run from 0 to 100, so at most 101 names are tried.
        if (file != -EEXIST || attempt == 100) {
            Failed(system, file);
            return -1;
        }
    }
}

// A write may store only part of the bytes, so this goes on from where it stopped: 65536 bytes of
// which 40000 are stored leave 25536 for the next round.
bool WriteAll(UnpackSystem& system, int file, const void* bytes, size_t count) {
    const uint8_t* at = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        const long written = LinuxWrite(file, at, count);
        if (written == -EINTR)
            continue;
        if (written == 0)
            system.LastError = ENOSPC; // a write that stores nothing and says nothing
        if (written <= 0) {
            // For a result of zero this records nothing, so the ENOSPC set above stands.
            Failed(system, written);
            return false;
        }
        at += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

// Closes a temporary file and gives it `name`; on failure removes it.
bool KeepTemporary(UnpackSystem& system, int* file, const char* temporary, const char* name) {
    // The descriptor is given up whatever the answer, since Linux releases it even when close
    // reports an error. Such an error can mean that earlier writes were lost, so the rename
    // happens only after a good close.
    const long closed = LinuxClose(*file);
    *file = -1;
    if (!Failed(system, closed) && !Failed(system, LinuxRenameAt(system.Folder, temporary, name)))
        return true;
    // The result is not recorded, so LastError still names the failure that led here.
    LinuxUnlinkAt(system.Folder, temporary);
    return false;
}

// Does nothing once the file is kept or dropped, which lets CloseSystem call it without knowing
// how the unpacking ended.
void DropTemporary(UnpackSystem& system, int* file, const char* temporary) {
    if (*file < 0)
        return;
    LinuxClose(*file);
    *file = -1;
    LinuxUnlinkAt(system.Folder, temporary);
}

// Seconds since 1970 of a DOS date and time, which carry no zone: taken as UTC.
int64_t DosSeconds(uint16_t time, uint16_t date) {
    // The date holds years since 1980 in its top seven bits, the month in four and the day in
    // five: 0x5A21 gives 45, 1 and 1, which is 2025-01-01.
    const int64_t year = 1980 + (date >> 9);
    const int64_t month = (date >> 5) & 15, day = date & 31;
    // The fields can hold values no calendar has, such as month 0 or 15, and a zero date is one of
    // them.
    if (month < 1 || month > 12 || day < 1)
        return 315532800; // 1980-01-01, the earliest a DOS date can say
    // days from 1970-01-01 of a date in the proleptic Gregorian calendar
    const int64_t y = month <= 2 ? year - 1 : year;
    // Years are counted from March, which puts the leap day at a year's end. For 1980-01-01, y is
    // 1979, era 4, yearOfEra 379, dayOfYear 306 and dayOfEra 138732, so days is 3652, and times
    // 86400 that is 315532800.
    const int64_t era = y / 400, yearOfEra = y - era * 400;
    const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const int64_t days = era * 146097 + dayOfEra - 719468;
    // Hours take the top five bits, minutes six, and the last five count steps of two seconds.
    return days * 86400 + (time >> 11) * 3600 + ((time >> 5) & 63) * 60 + (time & 31) * 2;
}

// Reads the next stretch of the entry's stored bytes into Input; answers how many, 0 when the
// file ends or the read fails.
uint32_t Refill(UnpackSystem& system, uint32_t* at, uint32_t* left) {
    // A short read does no harm: offset and remainder move by what arrived, and the next call
    // takes the rest.
    const uint32_t count = *left < InputSize ? *left : InputSize;
    long done;
    do
        done = LinuxReadAt(system.Archive, Input, count, *at);
    while (done == -EINTR);
    // Cleared so that an archive that simply ends too early is not reported with the error of some
    // earlier call.
    system.LastError = 0;
    if (done <= 0) {
        Failed(system, done);
        return 0;
    }
    *at += static_cast<uint32_t>(done);
    *left -= static_cast<uint32_t>(done);
    return static_cast<uint32_t>(done);
}

// Decompresses one entry into the open temporary file. The CRC and the byte count go back through
// the pointers for the caller to compare, since WriteDone says only that the stream reached its
// end.
WriteOutcome Inflate(UnpackSystem& system, const FileToWrite& file, uint32_t* crc,
                     uint32_t* produced) {
    z_stream& stream = system.Inflater;
    if (!system.InflaterReady) {
        // Negative window bits select raw DEFLATE data, without the zlib header and checksum. The
        // state is set up once and reset for later entries, which saves allocating it again.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
            system.LastError = ENOMEM;
            return WriteFailed;
        }
        system.InflaterReady = true;
    } else {
        inflateReset(&stream);
    }
    uint32_t at = file.DataOffset, left = file.CompressedSize;
    stream.avail_in = 0;
    for (;;) {
        // Input is refilled only when used up, because zlib still points into the buffer until
        // then.
        if (stream.avail_in == 0 && left > 0) {
            stream.next_in = Input;
            stream.avail_in = Refill(system, &at, &left);
            if (stream.avail_in == 0)
                return WriteReadFailed;
        }
        // room for one byte past the declared size, which tells a stream that goes on
        const uint32_t room = file.Size - *produced;
        stream.next_out = Output;
        // With 10 bytes left to come, 11 are offered, and a count of 11 proves the stream too
        // long. With none left, one byte of room still lets inflate reach the stream's end.
        stream.avail_out = room < OutputSize ? room + 1 : OutputSize;
        const uInt offered = stream.avail_out;
        const int result = inflate(&stream, Z_NO_FLUSH);
        const uint32_t count = offered - stream.avail_out;
        // Z_BUF_ERROR only says that no progress was possible this time; whether that is damage is
        // decided below, once the input is known to be exhausted.
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
            return WriteDamaged;
        // Tested before the CRC and the write, so no byte past the declared size reaches the file,
        // and the subtraction that gives `room` cannot wrap.
        if (count > room)
            return WriteTooLarge;
        *crc = static_cast<uint32_t>(crc32_z(*crc, Output, count));
        *produced += count;
        if (count > 0 && !WriteAll(system, system.File, Output, count))
            return WriteFailed;
        if (result == Z_STREAM_END)
            return WriteDone;
        if (result == Z_BUF_ERROR && stream.avail_in == 0 && left == 0)
            return WriteDamaged; // the data ended before its stream did
    }
}

// Copies exactly file.Size bytes, and an entry of size zero leaves an empty file. An archive that
// ends sooner gives WriteReadFailed.
WriteOutcome CopyStored(UnpackSystem& system, const FileToWrite& file, uint32_t* crc,
                        uint32_t* produced) {
    uint32_t at = file.DataOffset, left = file.Size;
    while (left > 0) {
        const uint32_t count = Refill(system, &at, &left);
        if (count == 0)
            return WriteReadFailed;
        *crc = static_cast<uint32_t>(crc32_z(*crc, Input, count));
        *produced += count;
        if (!WriteAll(system, system.File, Input, count))
            return WriteFailed;
    }
    return WriteDone;
}

// Inode numbers are unique only within one file system, so the device has to match too.
bool SameFile(const struct statx& a, const struct statx& b) {
    return a.stx_ino == b.stx_ino && a.stx_dev_major == b.stx_dev_major &&
           a.stx_dev_minor == b.stx_dev_minor;
}

// The program's name when it lies in the directory it unpacks into.
void FindOwnName(UnpackSystem& system, const char* ownPath) {
    system.Own[0] = '\0';
    uint16_t cut = 0, length = static_cast<uint16_t>(TextLength(ownPath));
    if (length == 0 || length >= PathMax)
        return;
    // Leaves `cut` just after the last '/': "/tmp/UNPACK" gives 5, so the folder is "/tmp/" and
    // the name "UNPACK". Without a '/' the folder is the current directory.
    for (uint16_t i = 0; i < length; ++i)
        if (ownPath[i] == '/')
            cut = static_cast<uint16_t>(i + 1);
    char folder[PathMax];
    for (uint16_t i = 0; i < cut; ++i)
        folder[i] = ownPath[i];
    folder[cut] = '\0';
    struct statx own = {}, target = {};
    // Compares the folders themselves and not their spelling, so a path through a link still
    // matches. Own stays empty when they differ.
    if (LinuxStatusAt(AT_FDCWD, cut == 0 ? "." : folder, 0, &own) == 0 &&
        LinuxStatusAt(system.Folder, "", AT_EMPTY_PATH, &target) == 0 && SameFile(own, target))
        UpperCopy(ownPath + cut, system.Own);
}

// Fails only when the directory cannot be opened. An archive that cannot be opened, or is larger
// than 32-bit offsets reach, leaves Size at 0 and still answers true.
bool OpenSystem(UnpackSystem& system, const char* archivePath, const char* directory,
                const char* ownPath) {
    // The mask can be read only by replacing it, so it is put back at once.
    system.Mask = LinuxSetMask(0);
    LinuxSetMask(system.Mask);
    const char* shown = ownPath[0] != '\0' ? ownPath : archivePath;
    if (TextLength(shown) < PathMax)
        CopyBytes(system.Path, shown, TextLength(shown) + 1);
    const long folder = LinuxOpenAt(AT_FDCWD, directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Failed(system, folder))
        return false;
    system.Folder = static_cast<int>(folder);
    FindOwnName(system, ownPath);
    const long archive = LinuxOpenAt(AT_FDCWD, archivePath, O_RDONLY | O_CLOEXEC);
    struct statx status = {};
    if (archive >= 0) {
        system.Archive = static_cast<int>(archive);
        if (LinuxStatusAt(system.Archive, "", AT_EMPTY_PATH, &status) == 0 &&
            status.stx_size <= 0xFFFFFFFFu)
            system.Size = static_cast<uint32_t>(status.stx_size);
    }
    return true;
}

// The temporary files go first, since removing them needs the directory still open. It also copes
// with a system that was only partly opened.
void CloseSystem(UnpackSystem& system) {
    DropTemporary(system, &system.File, system.FileName);
    DropTemporary(system, &system.List, system.ListName);
    if (system.Journal >= 0)
        LinuxClose(system.Journal);
    if (system.InflaterReady)
        inflateEnd(&system.Inflater);
    for (NameTable& table : system.Names)
        FreeNames(table);
    if (system.Archive >= 0)
        LinuxClose(system.Archive);
    if (system.Folder >= 0)
        LinuxClose(system.Folder);
}

// Holds its own wording because the x86-64 program runs without a C library to ask; for other
// errors AppendFailure shows the number.
const char* ErrorText(long error) {
    switch (error) {
    case ENOSPC:
        return "No space left on device";
    case EDQUOT:
        return "Disk quota exceeded";
    case EFBIG:
        return "File too large";
    case EACCES:
        return "Permission denied";
    case EPERM:
        return "Operation not permitted";
    case EROFS:
        return "Read-only file system";
    case EIO:
        return "Input/output error";
    case ENOENT:
        return "No such file or directory";
    case EEXIST:
        return "File exists";
    case ENOTDIR:
        return "Not a directory";
    case EISDIR:
        return "Is a directory";
    case ENAMETOOLONG:
        return "File name too long";
    case ELOOP:
        return "Too many levels of symbolic links";
    case EMFILE:
        return "Too many open files";
    case ENOMEM:
        return "Cannot allocate memory";
    default:
        return nullptr;
    }
}

} // namespace

uint32_t ArchiveSize(UnpackSystem& system) {
    return system.Size;
}

// Succeeds only with all `count` bytes; reaching the archive's end before that is a failure.
bool ReadArchive(UnpackSystem& system, uint32_t offset, void* buffer, uint16_t count) {
    uint8_t* at = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        const long done = LinuxReadAt(system.Archive, at, count, offset);
        if (done == -EINTR)
            continue;
        if (done <= 0)
            return false;
        at += done;
        offset += static_cast<uint32_t>(done);
        count = static_cast<uint16_t>(count - done);
    }
    return true;
}

const char* ProgramPath(UnpackSystem& system) {
    return system.Path;
}

const char* OwnName(UnpackSystem& system) {
    return system.Own;
}

// The largest value the type holds, since there is no limit here like that on a DOS directory
// path.
uint16_t FolderRoom(UnpackSystem&) {
    return 0xFFFF;
}

bool PrepareNames(UnpackSystem&, uint32_t) {
    return true;
}

uint32_t AddName(UnpackSystem& system, NameSet set, const char* key, bool* added) {
    return AddToNames(system.Names[set], key, added);
}

bool HasName(UnpackSystem& system, NameSet set, const char* key) {
    return NamesHold(system.Names[set], key);
}

bool TargetExists(UnpackSystem& system, const char* target) {
    char path[TargetMax + 1];
    OnDisk(system.Folder, target, path);
    struct statx status = {};
    // Links are not followed, so one that points nowhere still counts as there.
    return LinuxStatusAt(system.Folder, path, AT_SYMLINK_NOFOLLOW, &status) == 0;
}

void TargetOnDisk(UnpackSystem& system, const char* target, char* path) {
    OnDisk(system.Folder, target, path);
}

bool MakeFolder(UnpackSystem& system, const char* target) {
    char path[TargetMax + 1];
    OnDisk(system.Folder, target, path);
    const long made = LinuxMakeFolderAt(system.Folder, path, 0777);
    if (made == 0)
        return true;
    struct statx status = {};
    // An existing name is fine only if it is a real directory. A file, or a link even to a
    // directory, makes this fail with the EEXIST of the first call.
    if (made == -EEXIST && LinuxStatusAt(system.Folder, path, AT_SYMLINK_NOFOLLOW, &status) == 0 &&
        (status.stx_mode & TypeMask) == TypeFolder)
        return true;
    Failed(system, made);
    return false;
}

WriteOutcome WriteEntryFile(UnpackSystem& system, const FileToWrite& file, uint32_t* crc,
                            uint32_t* produced) {
    *crc = 0;
    *produced = 0;
    char path[TargetMax + 1];
    // A name resolved to another case keeps its length, so file.FolderLength fits this path as
    // well.
    OnDisk(system.Folder, file.Target, path);
    system.File = CreateTemporary(system, path, file.FolderLength, file.Temporary, system.FileName);
    // Later failures leave the temporary file open, for DropEntryFile or CloseSystem to remove.
    if (system.File < 0)
        return WriteFailed;
    return file.Deflated ? Inflate(system, file, crc, produced)
                         : CopyStored(system, file, crc, produced);
}

bool KeepEntryFile(UnpackSystem& system, const FileToWrite& file) {
    // fchmod does not apply the process's mask, so it is taken off here: 0666 with a mask of 022
    // gives 0644. A mode of 0 stands for none given.
    const unsigned mode = (file.Mode != 0 ? file.Mode : DefaultMode) & ~system.Mask;
    // The times are set after the last write, which would otherwise change them again; the rename
    // leaves the modification time as it is.
    if (Failed(system, LinuxChangeMode(system.File, mode)) ||
        Failed(system, LinuxSetTimes(system.File, DosSeconds(file.DosTime, file.DosDate)))) {
        DropTemporary(system, &system.File, system.FileName);
        return false;
    }
    char path[TargetMax + 1];
    // Renaming to the spelling on disk replaces a file there under another case, where the plain
    // target would add a second one.
    OnDisk(system.Folder, file.Target, path);
    return KeepTemporary(system, &system.File, system.FileName, path);
}

void DropEntryFile(UnpackSystem& system) {
    DropTemporary(system, &system.File, system.FileName);
}

bool OpenList(UnpackSystem& system, const char* temporary) {
    // An empty target puts the list's temporary file directly in the directory being unpacked
    // into.
    system.List = CreateTemporary(system, "", 0, temporary, system.ListName);
    return system.List >= 0;
}

bool AddToList(UnpackSystem& system, const char* text, uint16_t length) {
    return WriteAll(system, system.List, text, length);
}

bool KeepList(UnpackSystem& system, const char* listName) {
    if (Failed(system, LinuxChangeMode(system.List, 0666 & ~system.Mask))) {
        DropTemporary(system, &system.List, system.ListName);
        return false;
    }
    return KeepTemporary(system, &system.List, system.ListName, listName);
}

void DropList(UnpackSystem& system) {
    DropTemporary(system, &system.List, system.ListName);
}

// Opens an existing journal and never creates one. Appending mode sends every record to the end,
// while the first record is read by offset. A missing journal is an ordinary answer and leaves
// LastError alone.
JournalOpening OpenJournal(UnpackSystem& system, uint8_t* first, uint32_t* size) {
    const long journal =
        LinuxOpenAt(system.Folder, JournalName, O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (journal == -ENOENT)
        return JournalMissing;
    if (Failed(system, journal))
        return JournalUnreadable;
    // Stored before the checks, so CloseSystem closes the file even when the journal turns out
    // unreadable.
    system.Journal = static_cast<int>(journal);
    struct statx status = {};
    long read;
    do
        read = LinuxReadAt(system.Journal, first, JournalRecordSize, 0);
    while (read == -EINTR);
    // A journal shorter than one record counts as unreadable too.
    if (Failed(system, LinuxStatusAt(system.Journal, "", AT_EMPTY_PATH, &status)) ||
        Failed(system, read) || read != JournalRecordSize || status.stx_size > 0xFFFFFFFFu)
        return JournalUnreadable;
    *size = static_cast<uint32_t>(status.stx_size);
    return JournalThere;
}

bool AppendJournal(UnpackSystem& system, const uint8_t* record) {
    return WriteAll(system, system.Journal, record, JournalRecordSize);
}

bool FlushJournal(UnpackSystem& system) {
    long synced;
    do
        synced = LinuxDataSync(system.Journal);
    while (synced == -EINTR);
    return !Failed(system, synced);
}

bool MoveFile(UnpackSystem& system, const char* from, const char* to) {
    char path[TargetMax + 1];
    // Only the source is matched to the disk's spelling; `to` is used exactly as given.
    OnDisk(system.Folder, from, path);
    struct statx status = {};
    if (Failed(system, LinuxStatusAt(system.Folder, path, AT_SYMLINK_NOFOLLOW, &status)))
        return false;
    // A rename would take a folder along with all it holds, so only other kinds of file are moved.
    if ((status.stx_mode & TypeMask) == TypeFolder) {
        system.LastError = EISDIR;
        return false;
    }
    return !Failed(system, LinuxRenameAt(system.Folder, path, to));
}

// A failed write is not reported to the caller, though it does set LastError.
void Print(UnpackSystem& system, OutputStream stream, const char* text, uint16_t length) {
    WriteAll(system, stream == StandardOutput ? system.Output : system.Errors, text, length);
}

bool OutputIsTerminal(UnpackSystem& system) {
    return LinuxIsTerminal(system.Output);
}

void AppendFailure(UnpackSystem& system, Message& message) {
    if (system.LastError == 0)
        return;
    Append(message, ": ");
    const char* text = ErrorText(system.LastError);
    if (text != nullptr) {
        Append(message, text);
    } else {
        Append(message, "error ");
        AppendNumber(message, static_cast<uint32_t>(system.LastError));
    }
}

int UnpackArchiveFile(const char* archivePath, const char* directory, const char* ownPath,
                      UnpackOptions options, int output, Message& error) {
    // Static, so calls must not overlap; the assignment clears what an earlier call left behind.
    static UnpackSystem system;
    system = UnpackSystem{};
    system.Output = output;
    int result = UnpackDamaged;
    if (!OpenSystem(system, archivePath, directory, ownPath)) {
        Append(error, "cannot open the directory ");
        AppendShown(error, directory);
        AppendFailure(system, error);
    } else {
        result = Unpack(system, options, error);
    }
    // Runs on both paths, after the message has taken what it needs from LastError.
    CloseSystem(system);
    return result;
}

int UnpackerMain(int argc, char** argv) {
    // The installer may run a copy of the member from memory, so the archive is read through
    // the link to the running program itself rather than through a name.
    static char own[PathMax];
    const long length = LinuxReadLink("/proc/self/exe", own, sizeof own - 1);
    // The link's text comes without an ending zero, hence the byte kept free in `own`. If it
    // cannot be read the name is empty, and ProgramPath then gives the archive's path.
    own[length > 0 ? length : 0] = '\0';
    static UnpackSystem system;
    if (!OpenSystem(system, "/proc/self/exe", ".", own)) {
        Message error;
        Append(error, "temp: cannot open the current directory");
        AppendFailure(system, error);
        Append(error, "\n");
        Print(system, StandardError, error.Text, error.Length);
        return UnpackDamaged;
    }
    const int result = RunUnpacker(system, argc, argv);
    CloseSystem(system);
    return result;
}
