// UNPACKER.EXE: the unpacking program of the distribution toolchain, built for DOS. It behaves
// as the host one does: run as "temp -d -o" in a directory, it unpacks the ZIP archive appended
// to its own file there, checks each file's size and CRC, writes the verification list
// ZIP<n>.VER that the archive's comment names, and prints what it unpacks. Every entry is
// checked before anything is written; each file and the list are written under a temporary
// name and renamed only when complete. An .EXE, because DOS loads only the image its header
// names and leaves the archive on disk.
#include "base/Format.h"
#include "base/Text.h"
#include "platform/Platform.h"
#include "platform/dos/DosCall.h"
#include "tools/unpacker/dos/Inflate.h"

namespace {

// What InstallerMain returns. UnpackDamaged also covers lack of memory and files that cannot be
// created or written. UnpackRefused comes only from CheckEntries, so nothing has been written when
// it is returned.
constexpr int UnpackDone = 0;
constexpr int UnpackDamaged = 1;
constexpr int UnpackUsage = 2;
constexpr int UnpackRefused = 3;

constexpr uint16_t NameMax = 80; // a target and its terminator, one slot of the tables
// 800 slots of 80 bytes make 64,000 bytes, so a full table fits in one DOS block and each slot's
// offset fits in 16 bits.
constexpr uint16_t EntriesMax = 800;
constexpr uint16_t MethodStored = 0;
constexpr uint16_t MethodDeflated = 8;

struct Options {
    bool Directories = false;
    bool Overwrite = false;
};

// One central header as ReadCentral decodes it. Name takes up to 255 characters and its zero; an
// entry with a longer name cannot be read.
struct CentralEntry {
    uint16_t MadeBy, Flags, Method, Time, Date;
    uint32_t Crc, CompressedSize, Size, ExternalAttributes, LocalOffset;
    uint32_t Next; // offset of the next central header
    char Name[256];
};

// File stays open through the checking and the unpacking, and both move its position, so reads
// seek first. ListName has room for 12 characters, the longest name ListNumber accepts, and the
// zero.
struct Archive {
    DosHandle File;
    uint16_t Entries;
    uint32_t DirectoryOffset;
    char ListName[13];
};

// The reason for a failure, set where it is found and printed by InstallerMain at the end. A later
// SetError replaces an earlier one.
char Error[200];
char OwnName[13];
uint16_t TableSlots; // of each name table: enough for the archive's entries and their parents

// The outcome is not looked at, so this is for messages. The list is written through ListLine,
// which checks each write.
void Write(DosHandle handle, const char* text) {
    uint16_t done;
    DosWriteFile(handle, text, static_cast<uint16_t>(TextLength(text)), &done);
}

void SetError(const char* format, const FormatArg* args, int count) {
    FormatMessage(Error, sizeof Error, format, args, count);
}

void SetError(const char* format, const char* text) {
    const FormatArg arg = TextArg(text);
    SetError(format, &arg, 1);
}

// ZIP numbers are little-endian and may stand at odd offsets, so they are put together from bytes:
// 0x50, 0x4B gives 0x4B50.
uint16_t Word(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t Long(const uint8_t* p) {
    return static_cast<uint32_t>(Word(p)) | static_cast<uint32_t>(Word(p + 2)) << 16;
}

// True only when all `count` bytes were read. The file is then placed just past them, which
// ReadCentral relies on to read the name next.
bool ReadAt(DosHandle file, uint32_t offset, void* buffer, uint16_t count) {
    uint32_t at;
    uint16_t done = 0;
    return DosSeekFile(file, SeekFromStart, static_cast<int32_t>(offset), &at) == DosOk &&
           at == offset && DosReadFile(file, buffer, count, &done) == DosOk && done == count;
}

char Upper(char c) {
    return UpperCase(c);
}

bool SameName(const char* a, const char* b) {
    return EqualIgnoringCase(a, b);
}

// "ZIP3.VER" gives 3; anything else 0.
uint16_t ListNumber(const char* comment, uint16_t length) {
    // The length is tested first, so that the fixed indexes stay inside the comment: 8 characters
    // leave one digit, 12 leave five. A leading zero is refused, so each number has just one
    // spelling.
    if (length < 8 || length > 12 || Upper(comment[0]) != 'Z' || Upper(comment[1]) != 'I' ||
        Upper(comment[2]) != 'P' || comment[length - 4] != '.' ||
        Upper(comment[length - 3]) != 'V' || Upper(comment[length - 2]) != 'E' ||
        Upper(comment[length - 1]) != 'R' || comment[3] == '0')
        return 0;
    uint32_t number = 0;
    // "ZIP12.VER" has 9 characters, so `i` takes 3 and 4: first 1, then 1 * 10 + 2 = 12.
    for (uint16_t i = 3; i < length - 4; ++i) {
        if (!IsAsciiDigit(comment[i]))
            return 0;
        number = number * 10 + static_cast<uint32_t>(comment[i] - '0');
    }
    // Five digits can reach 99,999, which does not fit the result; above 65,535 the comment counts
    // as naming no list.
    return number <= 0xFFFF ? static_cast<uint16_t>(number) : 0;
}

// The end-of-central-directory record: the last 22 bytes, or further back by a comment.
bool OpenArchive(const char* path, Archive* archive) {
    if (DosOpenFile(path, OpenRead, &archive->File) != DosOk) {
        SetError("no archive found at the end of %s (missing, cut short or damaged)", path);
        return false;
    }
    uint32_t size = 0;
    DosSeekFile(archive->File, SeekFromEnd, 0, &size);
    // The fixed 22 bytes and up to 256 of comment, well over the 12 characters a list name can
    // have. A record further back than that is not found.
    static uint8_t tail[22 + 256];
    const uint16_t have = size < sizeof tail ? static_cast<uint16_t>(size) : sizeof tail;
    // 0xFFFF stands for "not found"; a real position is at most 256.
    uint16_t at = 0xFFFF;
    // Goes backwards from the last place a record could start. A signature counts only if its
    // comment ends exactly at the end of the file, which passes over the same four bytes standing
    // elsewhere by chance. With the comment "ZIP3.VER" the record starts at have - 30, and 22 + 8
    // more bytes reach the end.
    if (have >= 22 && ReadAt(archive->File, size - have, tail, have))
        for (int i = have - 22; i >= 0 && at == 0xFFFF; --i)
            if (Long(tail + i) == 0x06054B50 && i + 22u + Word(tail + i + 20) == have)
                at = static_cast<uint16_t>(i);
    if (at == 0xFFFF) {
        SetError("no archive found at the end of %s (missing, cut short or damaged)", path);
        return false;
    }
    const uint8_t* end = tail + at;
    archive->Entries = Word(end + 10);
    const uint32_t directorySize = Long(end + 12);
    archive->DirectoryOffset = Long(end + 16);
    // `at` counts within the tail; this is the same place in the whole file. With a size of
    // 100,000, 278 bytes read and `at` 248 it is 99,970.
    const uint32_t endOffset = size - have + at;
    // Only an archive on a single disk passes: both disk numbers are 0 and the entries on this
    // disk are all there are. The offset is compared before the subtraction, which would otherwise
    // wrap around.
    if (Word(end + 4) != 0 || Word(end + 6) != 0 || Word(end + 8) != archive->Entries ||
        archive->DirectoryOffset > endOffset ||
        directorySize > endOffset - archive->DirectoryOffset) {
        SetError("the archive in %s is damaged: its directory is not where it says", path);
        return false;
    }
    const uint16_t number = ListNumber(reinterpret_cast<const char*>(end + 22), Word(end + 20));
    if (number == 0) {
        SetError("the archive does not name its verification list (its comment must be "
                 "ZIP<n>.VER)",
                 nullptr, 0);
        return false;
    }
    const FormatArg arg = IntArg(static_cast<int16_t>(number));
    FormatMessage(archive->ListName, sizeof archive->ListName, "ZIP%u.VER", &arg, 1);
    return true;
}

// Gives false for a header that cannot be read, has the wrong signature or has too long a name.
// The caller walks the directory by passing Next as the following offset.
bool ReadCentral(const Archive& archive, uint32_t offset, CentralEntry* entry) {
    uint8_t header[46];
    if (!ReadAt(archive.File, offset, header, sizeof header) || Long(header) != 0x02014B50)
        return false;
    const uint16_t nameLength = Word(header + 28);
    entry->MadeBy = Word(header + 4);
    entry->Flags = Word(header + 8);
    entry->Method = Word(header + 10);
    entry->Time = Word(header + 12);
    entry->Date = Word(header + 14);
    entry->Crc = Long(header + 16);
    entry->CompressedSize = Long(header + 20);
    entry->Size = Long(header + 24);
    entry->ExternalAttributes = Long(header + 38);
    entry->LocalOffset = Long(header + 42);
    // The name, the extra field and the comment stand between this header and the next. With a
    // 9-byte name and neither of the others, Next is 55 bytes on.
    entry->Next = offset + 46 + nameLength + Word(header + 30) + Word(header + 32);
    if (nameLength >= sizeof entry->Name)
        return false;
    // Continues where ReadAt stopped, as the name follows the fixed 46 bytes directly.
    uint16_t done = 0;
    if (DosReadFile(archive.File, entry->Name, nameLength, &done) != DosOk || done != nameLength)
        return false;
    entry->Name[nameLength] = '\0';
    return true;
}

// Where an entry lands, with '/' between folders; or why it must not land anywhere.
bool EntryTarget(const char* name, bool keepDirectories, char* target, bool* directory,
                 const char** reason) {
    // The checks cover the whole stored name, even when only its last part will be used.
    // CheckEntries and UnpackAll both call this with the same options, so both arrive at the same
    // target.
    const size_t length = TextLength(name);
    if (length == 0) {
        *reason = "has no name";
        return false;
    }
    if (name[0] == '/' || name[0] == '\\') {
        *reason = "has an absolute path";
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        // "C:X" does not start with a slash and so passes the test above, yet it would land on
        // another drive.
        if (name[i] == ':') {
            *reason = "names a drive or a device";
            return false;
        }
        // A line end in a name would make the list name other files than those unpacked.
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F) {
            *reason = "has a control character in its name";
            return false;
        }
    }
    *directory = name[length - 1] == '/' || name[length - 1] == '\\';
    // A folder's closing slash is left out, or it would count as an empty last part below.
    const size_t end = *directory ? length - 1 : length;
    size_t out = 0, partStart = 0, lastPart = 0;
    // Runs up to `end` itself, so that the last part is checked like the others. "A/../B" fails on
    // its second part, and "A//B" on an empty one.
    for (size_t i = 0; i <= end; ++i) {
        if (i < end && name[i] != '/' && name[i] != '\\')
            continue;
        const size_t partLength = i - partStart;
        if (partLength == 2 && name[partStart] == '.' && name[partStart + 1] == '.') {
            *reason = "would land outside the directory";
            return false;
        }
        if (partLength == 0 || (partLength == 1 && name[partStart] == '.')) {
            *reason = "is not a plain relative name";
            return false;
        }
        lastPart = partStart;
        partStart = i + 1;
    }
    // Without the folders only the last part is copied: "SUB/READ.ME" starts at 4 and gives
    // "READ.ME".
    const size_t from = keepDirectories ? 0 : lastPart;
    for (size_t i = from; i < end; ++i) {
        // Keeps a byte for the zero, so 79 characters are the longest target. A longer one is
        // refused, not cut, as a cut name could land on another file.
        if (out + 1 >= NameMax) {
            *reason = "has a name too long for DOS";
            return false;
        }
        target[out++] = name[i] == '\\' ? '/' : name[i];
    }
    target[out] = '\0';
    return true;
}

// Links and devices are refused; the kind comes from the Unix mode or the DOS attributes.
bool ReadKind(const CentralEntry& entry, bool* directory, const char** reason) {
    // The high byte of MadeBy tells the system, 3 for Unix, whose file mode is in the upper 16
    // bits of the attributes. A type of 0 says nothing about the kind and is let through.
    // `directory` is only ever set to true here, so this must run after EntryTarget, which assigns
    // it from the name's closing slash.
    if ((entry.MadeBy >> 8) == 3) {
        const uint32_t type = (entry.ExternalAttributes >> 16) & 0170000;
        if (type == 0120000) {
            *reason = "is a symbolic link";
            return false;
        }
        if (type != 0 && type != 0100000 && type != 0040000) {
            *reason = "is not a file or a folder";
            return false;
        }
        if (type == 0040000)
            *directory = true;
    } else if (entry.ExternalAttributes & FileAttrDirectory) {
        *directory = true;
    }
    return true;
}

// Targets in a DOS block, NameMax bytes each, upper-cased for comparison.
struct NameTable {
    // Block is used as a segment, with the slots from offset 0. Names are added at the end and
    // none is removed, so Count is also the next free slot.
    FarBlock Block = 0;
    uint16_t Count = 0;
};

void TableName(const NameTable& table, uint16_t index, char* name) {
    FarCopyToNear(name, table.Block, static_cast<uint16_t>(index * NameMax), NameMax);
}

// Copies slot after slot out of the far block until one matches. Checking an archive therefore
// takes time that grows with the square of its entries.
bool TableHas(const NameTable& table, const char* name) {
    char held[NameMax];
    for (uint16_t i = 0; i < table.Count; ++i) {
        TableName(table, i, held);
        if (SameName(held, name))
            return true;
    }
    return false;
}

// Callers ask TableHas first, so no name stands in a table twice. `name` must be shorter than
// NameMax, so that its zero falls inside the slot.
void TableAdd(NameTable& table, const char* name) {
    const uint16_t base = static_cast<uint16_t>(table.Count * NameMax);
    const uint16_t segment = static_cast<uint16_t>(table.Block);
    for (uint16_t i = 0; i < NameMax; ++i) {
        const uint8_t c = static_cast<uint8_t>(Upper(name[i]));
        // The block lies outside the data segment that plain pointers reach, so the byte goes
        // through FS. FS is loaded for every byte, so nothing depends on what it held before.
        asm volatile("mov %w0, %%fs\n\t"
                     "movb %b1, %%fs:(%k2)"
                     :
                     : "r"(segment), "q"(c), "r"(static_cast<uint32_t>(base + i))
                     : "memory");
        // The rest of the slot keeps whatever it held. TableName copies that too, but a comparison
        // ends at the zero.
        if (c == 0)
            break;
    }
    ++table.Count;
}

// The path is as long as the target, so a buffer of NameMax bytes is enough.
void DosPath(const char* target, char* path) {
    size_t i = 0;
    for (; target[i] != '\0'; ++i)
        path[i] = target[i] == '/' ? '\\' : target[i];
    path[i] = '\0';
}

// Asks for hidden and system files and folders too, which a plain search passes over. A folder
// with the target's name therefore counts as existing.
bool Exists(const char* target) {
    char path[NameMax];
    DosPath(target, path);
    DosFindData found;
    return DosFindFirst(path, FileAttrHidden | FileAttrSystem | FileAttrDirectory, &found) == DosOk;
}

// DOS function 56h does not replace a file: it fails when the new name is taken. Callers delete
// the old file first.
DosError Rename(const char* from, const char* to) {
    DosRegisters r;
    r.Ax = 0x5600;
    r.Dx = NearOffset(from);
    r.Di = NearOffset(to); // ES:DI, and ES is the data segment
    return DosResult(CallDos(r), r);
}

// The folder part of a DOS path with its backslash ("" for the current directory).
void FolderOf(const char* path, char* folder) {
    // `cut` ends up just past the last backslash: "SUB\A.TXT" gives 4 and the folder "SUB\".
    size_t cut = 0;
    for (size_t i = 0; path[i] != '\0'; ++i)
        if (path[i] == '\\')
            cut = i + 1;
    for (size_t i = 0; i < cut; ++i)
        folder[i] = path[i];
    folder[cut] = '\0';
    if (cut == 0) // an empty path would make DOS create the file in the root
        CopyText(folder, 3, ".\\");
}

// The first of two walks over the directory. It writes nothing to disk, only fills the two tables
// and stops at the first entry that must not be unpacked. UnpackAll runs only when this gives
// UnpackDone.
int CheckEntries(const Archive& archive, Options options, NameTable& files, NameTable& folders) {
    CentralEntry entry;
    uint32_t offset = archive.DirectoryOffset;
    // The step reads entry.Next, which ReadCentral has filled by then, also for the entries that
    // `continue` skips.
    for (uint16_t i = 0; i < archive.Entries; ++i, offset = entry.Next) {
        if (!ReadCentral(archive, offset, &entry)) {
            SetError("the archive is damaged: its directory cannot be read", nullptr, 0);
            return UnpackDamaged;
        }
        char target[NameMax];
        bool directory = false;
        const char* reason = nullptr;
        if (!EntryTarget(entry.Name, options.Directories, target, &directory, &reason) ||
            !ReadKind(entry, &directory, &reason)) {
            const FormatArg args[] = {TextArg(entry.Name), TextArg(reason)};
            SetError("refused entry \"%s\": it %s", args, 2);
            return UnpackRefused;
        }
        // A folder entry's data is never unpacked, so encryption and method matter only for files.
        if (!directory) {
            if (entry.Flags & 1) {
                SetError("refused entry \"%s\": it is encrypted", entry.Name);
                return UnpackRefused;
            }
            if (entry.Method != MethodStored && entry.Method != MethodDeflated) {
                SetError("the archive is damaged: entry \"%s\" cannot be unpacked", entry.Name);
                return UnpackDamaged;
            }
        }
        if (!options.Directories && directory)
            continue;
        // Compared with the target, not the stored name: without -d, "SUB/ZIP3.VER" would land on
        // the list just as "ZIP3.VER" would.
        const bool isOwn = OwnName[0] != '\0' && SameName(target, OwnName);
        if (SameName(target, archive.ListName) || isOwn) {
            const FormatArg args[] = {TextArg(entry.Name),
                                      TextArg(isOwn ? "this program" : archive.ListName)};
            SetError("refused entry \"%s\": it would replace %s", args, 2);
            return UnpackRefused;
        }
        if (files.Count == TableSlots || folders.Count + 8 > TableSlots) {
            SetError("the archive has more entries than DOS can unpack", nullptr, 0);
            return UnpackDamaged;
        }
        // Cuts the target at each slash in turn to note the folders above it: "A/B/C.TXT" gives
        // "A" and then "A/B". The slash is put back, as the next round and the code below need the
        // whole target.
        for (size_t k = 0; target[k] != '\0'; ++k)
            if (target[k] == '/') {
                target[k] = '\0';
                if (!TableHas(folders, target))
                    TableAdd(folders, target);
                target[k] = '/';
            }
        // A folder may be met again, since an earlier entry inside it has already noted it. Two
        // files on one target are refused, as the second would replace the first: without -d,
        // "A/X.TXT" and "B/X.TXT" both land on "X.TXT".
        if (directory) {
            if (!TableHas(folders, target))
                TableAdd(folders, target);
        } else if (TableHas(files, target)) {
            const FormatArg args[] = {TextArg(entry.Name), TextArg(target)};
            SetError("refused entry \"%s\": another entry lands on %s", args, 2);
            return UnpackRefused;
        } else {
            TableAdd(files, target);
        }
    }
    char name[NameMax];
    // Waits until both tables are complete, because a file "A" may come before or after "A/B.TXT"
    // in the directory. The names come back upper-cased, which makes no difference to DOS.
    for (uint16_t i = 0; i < files.Count; ++i) {
        TableName(files, i, name);
        if (TableHas(folders, name)) {
            SetError("the archive is damaged: %s is both a file and a folder", name);
            return UnpackDamaged;
        }
        if (!options.Overwrite && Exists(name)) {
            SetError("%s exists already; -o replaces existing files", name);
            return UnpackRefused;
        }
    }
    return UnpackDone;
}

// What UnpackAll carries from entry to entry: the list, open under its temporary name, the counts
// for the closing message and the folders dealt with so far.
struct Listing {
    DosHandle File;
    char TemporaryName[NameMax];
    uint16_t Folders = 0, Files = 0;
    NameTable Made;
};

bool ListLine(Listing& list, const char* name, bool folder) {
    uint16_t done;
    const uint16_t length = static_cast<uint16_t>(TextLength(name));
    // The count is tested as well as the result, because DOS reports a full disk as a success with
    // fewer bytes written.
    return DosWriteFile(list.File, name, length, &done) == DosOk && done == length &&
           (!folder || (DosWriteFile(list.File, "/", 1, &done) == DosOk && done == 1)) &&
           DosWriteFile(list.File, "\r\n", 2, &done) == DosOk && done == 2;
}

bool MakeFolder(Listing& list, const char* folder) {
    // Each entry names its folders again; this keeps a folder to one message and one line in the
    // list.
    if (TableHas(list.Made, folder))
        return true;
    char path[NameMax];
    DosPath(folder, path);
    const DosError error = DosMakeDirectory(path);
    DosFindData found;
    // A failure to create is accepted when a folder of that name is there already, but not when a
    // file is.
    if (error != DosOk &&
        (DosFindFirst(path, FileAttrDirectory | FileAttrHidden | FileAttrSystem, &found) != DosOk ||
         !(found.Attributes & FileAttrDirectory))) {
        SetError("cannot create folder %s", folder);
        return false;
    }
    // A folder that existed before the run is noted, counted and listed like a new one.
    TableAdd(list.Made, folder);
    ++list.Folders;
    const FormatArg arg = TextArg(folder);
    char line[NameMax + 16];
    FormatMessage(line, sizeof line, "creating %s/\r\n", &arg, 1);
    Write(DosStdout, line);
    if (!ListLine(list, folder, true)) {
        SetError("cannot write the list", nullptr, 0);
        return false;
    }
    return true;
}

// Works from the outermost folder inwards, as DOS creates one level at a time: "A/B/C.TXT" makes
// "A" and then "A/B". `includeLast` is for folder entries, whose last part is a folder too.
bool MakeFolders(Listing& list, char* target, bool includeLast) {
    for (size_t k = 0;; ++k) {
        const bool end = target[k] == '\0';
        if (target[k] == '/' || (end && includeLast)) {
            const char kept = target[k];
            target[k] = '\0';
            const bool made = MakeFolder(list, target);
            // Put back before the result is looked at, so the caller gets its target whole after a
            // failure as well.
            target[k] = kept;
            if (!made)
                return false;
        }
        if (end)
            return true;
    }
}

int UnpackFile(const Archive& archive, const CentralEntry& entry, const char* target,
               Options options, FarBlock window) {
    uint8_t local[30];
    if (!ReadAt(archive.File, entry.LocalOffset, local, sizeof local) ||
        Long(local) != 0x04034B50) {
        SetError("\"%s\" cannot be read: its local header is damaged", entry.Name);
        return UnpackDamaged;
    }
    // The lengths are the local header's own, as its extra field may differ from the central one.
    // A header at 1000 with a 9-byte name and no extra field puts the data at 1039.
    const uint32_t data = entry.LocalOffset + 30 + Word(local + 26) + Word(local + 28);
    uint32_t at;
    // InflateEntry reads from wherever the file stands, so it must stand at the data.
    if (DosSeekFile(archive.File, SeekFromStart, static_cast<int32_t>(data), &at) != DosOk) {
        SetError("\"%s\" cannot be read", entry.Name);
        return UnpackDamaged;
    }
    // `temporary` starts as the target's folder, and DOS appends a unique name to it, hence the 16
    // bytes more. Being in the same folder, the file can be renamed into place without copying.
    char path[NameMax], temporary[NameMax + 16];
    DosPath(target, path);
    FolderOf(path, temporary);
    DosHandle output;
    if (DosCreateUniqueFile(temporary, FileAttrNormal, &output) != DosOk) {
        SetError("cannot create a file for %s", target);
        return UnpackDamaged;
    }
    InflateStream stream{archive.File, entry.CompressedSize, output, window, 0, 0};
    const int result = InflateEntry(&stream, entry.Method == MethodStored);
    // Decoding without an error is not enough: the size and the CRC must also be those in the
    // central header.
    bool good = result == InflateDone && stream.Produced == entry.Size && stream.Crc == entry.Crc;
    // The time is set through the handle, so this has to come before the close.
    if (good)
        DosSetFileTime(output, entry.Time, entry.Date);
    // The close stands first in the condition, so that it happens for a bad file too.
    good = DosCloseFile(output) == DosOk && good;
    // The old file goes only once the new one is checked and closed, and it has to go because
    // Rename does not replace.
    if (good && options.Overwrite && Exists(target))
        DosDeleteFile(path);
    if (good && Rename(temporary, path) == DosOk)
        return UnpackDone;
    DosDeleteFile(temporary);
    // When the data checked out and the file still did not reach its name, the close or the rename
    // failed. That is reported as a write error, not as damage to the archive.
    if (result == InflateWriteFailed ||
        (result == InflateDone && stream.Produced == entry.Size && stream.Crc == entry.Crc))
        SetError("cannot write %s", target);
    else if (result == InflateReadFailed)
        SetError("\"%s\" cannot be read", entry.Name);
    else
        SetError("\"%s\" is damaged: its CRC or size does not match", entry.Name);
    return UnpackDamaged;
}

int UnpackAll(const Archive& archive, Options options, Listing& list) {
    // 0x800 paragraphs of 16 bytes are the 32 KiB that InflateEntry needs. One block serves all
    // entries in turn.
    const FarBlock window = DosAllocateMemory(0x800);
    if (window == 0) {
        SetError("not enough memory", nullptr, 0);
        return UnpackDamaged;
    }
    CentralEntry entry;
    uint32_t offset = archive.DirectoryOffset;
    int result = UnpackDone;
    for (uint16_t i = 0; i < archive.Entries && result == UnpackDone; ++i, offset = entry.Next) {
        char target[NameMax];
        bool directory = false;
        const char* reason;
        // The entries are read and their targets worked out again, since the tables hold only
        // upper-cased names. The same checks passed before, so a failure here means that the
        // directory no longer reads as it did.
        if (!ReadCentral(archive, offset, &entry) ||
            !EntryTarget(entry.Name, options.Directories, target, &directory, &reason) ||
            !ReadKind(entry, &directory, &reason)) {
            SetError("the archive is damaged: its directory cannot be read", nullptr, 0);
            result = UnpackDamaged;
            break;
        }
        if (directory && !options.Directories)
            continue;
        // The folders must exist before UnpackFile creates its temporary file in them. Without -d
        // a target has no slash, and nothing is made.
        if (!MakeFolders(list, target, directory)) {
            result = UnpackDamaged;
            break;
        }
        if (directory)
            continue;
        const FormatArg args[] = {TextArg(target), LongArg(entry.Size)};
        char line[NameMax + 40];
        FormatMessage(line, sizeof line, "unpacking %s (%lu bytes)\r\n", args, 2);
        Write(DosStdout, line);
        result = UnpackFile(archive, entry, target, options, window);
        // A file enters the list only after it has been checked and renamed.
        if (result == UnpackDone && !ListLine(list, target, false)) {
            SetError("cannot write the list", nullptr, 0);
            result = UnpackDamaged;
        }
        ++list.Files;
    }
    DosFreeMemory(window);
    return result;
}

int Unpack(const char* ownPath, Options options) {
    // The program's own name, which no entry may replace.
    size_t start = 0;
    // Takes what follows the last backslash, or the colon in a path such as "C:X.EXE".
    for (size_t i = 0; ownPath[i] != '\0'; ++i)
        if (ownPath[i] == '\\' || ownPath[i] == ':')
            start = i + 1;
    CopyText(OwnName, sizeof OwnName, ownPath + start);

    Archive archive{};
    if (!OpenArchive(ownPath, &archive))
        return UnpackDamaged;
    NameTable files, folders;
    Listing list;
    // Two slots for each entry and 16 more, up to the limit: 10 entries give 36 slots, or 36 * 80
    // / 16 = 180 paragraphs for each table. From 392 entries on it is 800.
    const uint32_t wanted = 2u * archive.Entries + 16;
    TableSlots = wanted < EntriesMax ? static_cast<uint16_t>(wanted) : EntriesMax;
    const uint16_t paragraphs = static_cast<uint16_t>(TableSlots * NameMax / 16);
    files.Block = DosAllocateMemory(paragraphs);
    folders.Block = DosAllocateMemory(paragraphs);
    list.Made.Block = DosAllocateMemory(paragraphs);
    int result = UnpackDamaged;
    // `result` keeps UnpackDamaged when a block is missing; otherwise the second condition assigns
    // it, so a refusal by CheckEntries passes through unchanged.
    if (files.Block == 0 || folders.Block == 0 || list.Made.Block == 0) {
        SetError("not enough memory", nullptr, 0);
    } else if ((result = CheckEntries(archive, options, files, folders)) == UnpackDone) {
        CopyText(list.TemporaryName, sizeof list.TemporaryName, ".\\");
        if (DosCreateUniqueFile(list.TemporaryName, FileAttrNormal, &list.File) != DosOk) {
            SetError("cannot create %s", archive.ListName);
            result = UnpackDamaged;
        } else {
            result = UnpackAll(archive, options, list);
            // Closed whatever the result, as the file has to be closed before it is renamed or
            // deleted.
            const bool closed = DosCloseFile(list.File) == DosOk;
            if (result == UnpackDone) {
                // An old list of this name is replaced even without -o. The result is not looked
                // at, since usually there is no such file.
                DosDeleteFile(archive.ListName);
                if (!closed || Rename(list.TemporaryName, archive.ListName) != DosOk) {
                    SetError("cannot write %s", archive.ListName);
                    result = UnpackDamaged;
                }
            }
            // Files already unpacked stay where they are; only the unfinished list is removed.
            if (result != UnpackDone)
                DosDeleteFile(list.TemporaryName);
        }
    }
    DosCloseFile(archive.File);
    DosFreeMemory(files.Block);
    DosFreeMemory(folders.Block);
    DosFreeMemory(list.Made.Block);
    if (result == UnpackDone) {
        const FormatArg args[] = {
            TextArg(archive.ListName), IntArg(static_cast<int16_t>(list.Files)),
            TextArg(list.Files == 1 ? "" : "s"), IntArg(static_cast<int16_t>(list.Folders)),
            TextArg(list.Folders == 1 ? "" : "s")};
        char line[80];
        FormatMessage(line, sizeof line, "%s: %u file%s, %u folder%s\r\n", args, 5);
        Write(DosStdout, line);
    }
    return result;
}

void Usage(DosHandle handle) {
    Write(handle, "usage: temp [-d] [-o]\r\n"
                  "Unpacks the archive appended to this program into the current directory, "
                  "checks\r\nevery file's CRC and writes the list ZIP<n>.VER of what it "
                  "unpacked.\r\n"
                  "  -d  recreate the folders stored in the archive; without it every file "
                  "lands\r\n      in the current directory under its own name and folders are "
                  "skipped\r\n"
                  "  -o  replace existing files; without it an existing file stops the "
                  "unpacking\r\n      before anything is written\r\n");
}

// True when standard output is the console rather than a file.
bool OutputIsConsole() {
    DosRegisters r;
    // Bit 7 of the device information is set for a device and clear for a file, so any device
    // counts as the console. A call that fails counts as a file.
    r.Ax = 0x4400;
    r.Bx = DosStdout;
    return !CallDos(r) && (r.Dx & 0x80) != 0;
}

} // namespace

int InstallerMain(int argc, char** argv) {
    Options options;
    // Letters may be joined and in either case: "-DO" means "-d -o". A request for help is
    // answered as soon as it is met, before the archive is opened.
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (EqualIgnoringCase(argument, "-h") || EqualIgnoringCase(argument, "--help") ||
            EqualIgnoringCase(argument, "/?")) {
            Usage(DosStdout);
            return UnpackDone;
        }
        bool good = argument[0] == '-' && argument[1] != '\0';
        for (const char* p = argument + 1; good && *p != '\0'; ++p) {
            const char flag = Upper(*p);
            if (flag == 'D')
                options.Directories = true;
            else if (flag == 'O')
                options.Overwrite = true;
            else
                good = false;
        }
        if (!good) {
            Write(DosStderr, "temp: unknown argument ");
            Write(DosStderr, argument);
            Write(DosStderr, "\r\n");
            Usage(DosStderr);
            return UnpackUsage;
        }
    }
    const int result = Unpack(argv[0], options);
    if (result != UnpackDone) {
        // Under the installer the standard output goes to the log, which then tells why.
        Write(DosStdout, "temp: ");
        Write(DosStdout, Error);
        Write(DosStdout, "\r\n");
        // With the output redirected, the message goes to the standard error as well; on the
        // console that would show it twice.
        if (!OutputIsConsole()) {
            Write(DosStderr, "temp: ");
            Write(DosStderr, Error);
            Write(DosStderr, "\r\n");
        }
    }
    return result;
}
