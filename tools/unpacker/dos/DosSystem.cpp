// UNPACKER.EXE, the unpacking program for DOS members: the shared unpacking over DOS, with its
// own inflate and its name sets in DOS memory blocks.
#include "platform/Platform.h"
#include "platform/dos/DosCall.h"
#include "tools/unpacker/common/EntryNames.h"
#include "tools/unpacker/common/Message.h"
#include "tools/unpacker/common/UnpackSystem.h"
#include "tools/unpacker/common/Unpacking.h"
#include "tools/unpacker/dos/DosJournal.h"
#include "tools/unpacker/dos/FarMemory.h"
#include "tools/unpacker/dos/Inflate.h"

namespace {

constexpr uint16_t PathMax = TargetMax + 16; // a target, or a folder and DOS's unique name
constexpr uint16_t DirectoryPathMax = 64;    // DOS's longest directory path, from its root
constexpr uint16_t TableMax = 0x1000;        // paragraphs: 64 KiB, all a block's offsets reach

// A set of names one after another in a DOS block, each ending in a zero byte.
struct NameTable {
    FarBlock Block = 0;
    uint16_t Size = 0; // bytes
    uint16_t Used = 0;
    uint32_t Count = 0;
};

} // namespace

struct UnpackSystem {
    const char* Path = nullptr;
    char Own[13] = {};
    DosHandle Archive = 0;
    bool ArchiveOpen = false;
    uint32_t Size = 0;
    uint16_t FolderRoom = 0;
    NameTable Names[2];
    FarBlock Window = 0;
    DosHandle File = 0;
    bool FileOpen = false;
    char FileName[PathMax] = {};
    DosHandle List = 0;
    bool ListOpen = false;
    char ListName[PathMax] = {};
    DosJournalFile Journal;
};

namespace {

UnpackSystem System;

void DosPath(const char* target, char* path) {
    uint16_t i = 0;
    for (; target[i] != '\0'; ++i)
        path[i] = target[i] == '/' ? '\\' : target[i];
    path[i] = '\0';
}

// The current directory's length, from the root of its drive (47h).
uint16_t CurrentDirectoryLength() {
    char path[DirectoryPathMax];
    DosRegisters r;
    r.Ax = 0x4700;
    r.Dx = 0;
    r.Si = NearOffset(path);
    if (CallDos(r))
        return 0;
    uint16_t length = 0;
    while (length < sizeof path && path[length] != '\0')
        ++length;
    return length;
}

// The folders of a DOS path (its first `folderLength` characters) and their backslash, or the
// current directory: what DOS makes a unique name in.
void FolderOf(const char* path, uint16_t folderLength, char* folder) {
    uint16_t at = 0;
    if (folderLength == 0) // an empty path would make DOS create the file in the root
        folder[at++] = '.';
    for (; at < folderLength; ++at)
        folder[at] = path[at];
    folder[at++] = '\\';
    folder[at] = '\0';
}

bool TableName(const NameTable& table, uint16_t at, const char* key) {
    const uint16_t segment = static_cast<uint16_t>(table.Block);
    for (;; ++at, ++key) {
        const char held = static_cast<char>(FarPeek(segment, at));
        if (held != *key)
            return false;
        if (held == '\0')
            return true;
    }
}

// The place of `key` in the table, or NameNoRoom when it is not there.
uint32_t FindName(const NameTable& table, const char* key) {
    const uint16_t segment = static_cast<uint16_t>(table.Block);
    uint32_t place = 0;
    for (uint16_t at = 0; at < table.Used; ++place) {
        if (TableName(table, at, key))
            return place;
        while (FarPeek(segment, at) != 0)
            ++at;
        ++at;
    }
    return NameNoRoom;
}

void CloseFile(DosHandle handle, bool* open, const char* name) {
    if (!*open)
        return;
    DosCloseFile(handle);
    *open = false;
    DosDeleteFile(name);
}

// A new file named `given`, or one DOS names in the folder `name` holds (then its whole name).
bool CreateTemporary(const char* given, char* name, DosHandle* handle) {
    if (given == nullptr)
        return DosCreateUniqueFile(name, FileAttrNormal, handle) == DosOk;
    DosPath(given, name);
    return DosCreateNewFile(name, FileAttrNormal, handle) == DosOk;
}

// Closes a temporary file and gives it `name` in place of a file there; on failure removes it.
bool KeepFile(DosHandle handle, bool* open, const char* temporary, const char* name) {
    *open = false;
    if (DosCloseFile(handle) == DosOk) {
        DosFindData found;
        if (DosFindFirst(name, FileAttrHidden | FileAttrSystem, &found) == DosOk)
            DosDeleteFile(name);
        if (DosRenameFile(temporary, name) == DosOk)
            return true;
    }
    DosDeleteFile(temporary);
    return false;
}

} // namespace

uint32_t ArchiveSize(UnpackSystem& system) {
    return system.Size;
}

bool ReadArchive(UnpackSystem& system, uint32_t offset, void* buffer, uint16_t count) {
    uint32_t at;
    uint16_t done = 0;
    return system.ArchiveOpen &&
           DosSeekFile(system.Archive, SeekFromStart, static_cast<int32_t>(offset), &at) == DosOk &&
           at == offset && DosReadFile(system.Archive, buffer, count, &done) == DosOk &&
           done == count;
}

const char* ProgramPath(UnpackSystem& system) {
    return system.Path;
}

const char* OwnName(UnpackSystem& system) {
    return system.Own;
}

uint16_t FolderRoom(UnpackSystem& system) {
    return system.FolderRoom;
}

bool PrepareNames(UnpackSystem& system, uint32_t directorySize) {
    // The files' names take fewer bytes than their central headers; the folders on their way
    // may take more: twice that, up to a block's reach.
    const uint16_t paragraphs =
        directorySize < 0x7F00 ? static_cast<uint16_t>(directorySize / 8 + 16) : TableMax;
    for (NameTable& table : system.Names) {
        table.Block = DosAllocateMemory(paragraphs);
        if (table.Block == 0)
            return false;
        table.Size =
            paragraphs == TableMax ? DosNameSetBytes : static_cast<uint16_t>(paragraphs * 16);
    }
    system.Window = DosAllocateMemory(0x800); // 32 KiB for the inflate
    return system.Window != 0;
}

uint32_t AddName(UnpackSystem& system, NameSet set, const char* key, bool* added) {
    NameTable& table = system.Names[set];
    *added = false;
    const uint32_t place = FindName(table, key);
    if (place != NameNoRoom)
        return place;
    uint16_t length = 0;
    while (key[length] != '\0')
        ++length;
    if (length + 1u > static_cast<uint32_t>(table.Size - table.Used))
        return NameNoRoom;
    const uint16_t segment = static_cast<uint16_t>(table.Block);
    for (uint16_t i = 0; i <= length; ++i)
        FarPoke(segment, static_cast<uint16_t>(table.Used + i), static_cast<uint8_t>(key[i]));
    table.Used = static_cast<uint16_t>(table.Used + length + 1);
    *added = true;
    return table.Count++;
}

bool HasName(UnpackSystem& system, NameSet set, const char* key) {
    return FindName(system.Names[set], key) != NameNoRoom;
}

bool TargetExists(UnpackSystem&, const char* target) {
    char path[PathMax];
    DosPath(target, path);
    DosFindData found;
    return DosFindFirst(path, FileAttrHidden | FileAttrSystem | FileAttrDirectory, &found) == DosOk;
}

void TargetOnDisk(UnpackSystem&, const char* target, char* path) {
    while ((*path++ = *target++) != '\0') { // DOS has one case
    }
}

bool MakeFolder(UnpackSystem&, const char* target) {
    char path[PathMax];
    DosPath(target, path);
    DosFindData found;
    return DosMakeDirectory(path) == DosOk ||
           (DosFindFirst(path, FileAttrDirectory | FileAttrHidden | FileAttrSystem, &found) ==
                DosOk &&
            (found.Attributes & FileAttrDirectory));
}

WriteOutcome WriteEntryFile(UnpackSystem& system, const FileToWrite& file, uint32_t* crc,
                            uint32_t* produced) {
    *crc = 0;
    *produced = 0;
    char path[PathMax];
    DosPath(file.Target, path);
    FolderOf(path, file.FolderLength, system.FileName);
    if (!CreateTemporary(file.Temporary, system.FileName, &system.File))
        return WriteFailed;
    system.FileOpen = true;
    uint32_t at;
    if (DosSeekFile(system.Archive, SeekFromStart, static_cast<int32_t>(file.DataOffset), &at) !=
        DosOk)
        return WriteReadFailed;
    InflateStream stream{
        system.Archive, file.CompressedSize, system.File, system.Window, file.Size, 0, 0};
    const int result = InflateEntry(&stream, !file.Deflated);
    *crc = stream.Crc;
    *produced = stream.Produced;
    return static_cast<WriteOutcome>(result);
}

bool KeepEntryFile(UnpackSystem& system, const FileToWrite& file) {
    char path[PathMax];
    DosPath(file.Target, path);
    DosSetFileTime(system.File, file.DosTime, file.DosDate);
    return KeepFile(system.File, &system.FileOpen, system.FileName, path);
}

void DropEntryFile(UnpackSystem& system) {
    CloseFile(system.File, &system.FileOpen, system.FileName);
}

bool OpenList(UnpackSystem& system, const char* temporary) {
    FolderOf("", 0, system.ListName);
    system.ListOpen = CreateTemporary(temporary, system.ListName, &system.List);
    return system.ListOpen;
}

bool AddToList(UnpackSystem& system, const char* text, uint16_t length) {
    uint16_t done = 0;
    return DosWriteFile(system.List, text, length, &done) == DosOk && done == length;
}

bool KeepList(UnpackSystem& system, const char* listName) {
    return KeepFile(system.List, &system.ListOpen, system.ListName, listName);
}

void DropList(UnpackSystem& system) {
    CloseFile(system.List, &system.ListOpen, system.ListName);
}

JournalOpening OpenJournal(UnpackSystem& system, uint8_t* first, uint32_t* size) {
    return OpenDosJournal(system.Journal, first, size);
}

bool AppendJournal(UnpackSystem& system, const uint8_t* record) {
    return AppendDosJournal(system.Journal, record);
}

bool FlushJournal(UnpackSystem& system) {
    return FlushDosJournal(system.Journal);
}

bool MoveFile(UnpackSystem&, const char* from, const char* to) {
    return MoveDosFile(from, to);
}

void Print(UnpackSystem&, OutputStream stream, const char* text, uint16_t length) {
    const DosHandle handle = stream == StandardOutput ? DosStdout : DosStderr;
    uint16_t done;
    while (length > 0) {
        uint16_t line = 0;
        while (line < length && text[line] != '\n')
            ++line;
        DosWriteFile(handle, text, line, &done);
        if (line == length)
            return;
        DosWriteFile(handle, "\r\n", 2, &done);
        text += line + 1;
        length = static_cast<uint16_t>(length - line - 1);
    }
}

bool OutputIsTerminal(UnpackSystem&) {
    DosRegisters r;
    r.Ax = 0x4400; // the device information of the standard output: bit 7 for a device
    r.Bx = DosStdout;
    return !CallDos(r) && (r.Dx & 0x80) != 0;
}

void AppendFailure(UnpackSystem&, Message&) {}

int InstallerMain(int argc, char** argv) {
    UnpackSystem& system = System;
    system.Path = argv[0];
    // The program's own name, which no entry may replace: DOS runs it from the current
    // directory, as the installer does.
    const char* name = argv[0];
    for (const char* p = argv[0]; *p != '\0'; ++p)
        if (*p == '\\' || *p == ':')
            name = p + 1;
    uint16_t length = 0;
    while (name[length] != '\0')
        ++length;
    if (length < sizeof system.Own)
        UpperCopy(name, system.Own);
    const uint16_t current = CurrentDirectoryLength();
    // "\" + the current directory + "\" + the folders
    const uint16_t taken = current == 0 ? 1 : static_cast<uint16_t>(current + 2);
    system.FolderRoom =
        taken < DirectoryPathMax ? static_cast<uint16_t>(DirectoryPathMax - taken) : 0;
    if (DosOpenFile(argv[0], OpenRead, &system.Archive) == DosOk) {
        system.ArchiveOpen = true;
        DosSeekFile(system.Archive, SeekFromEnd, 0, &system.Size);
    }
    const int result = RunUnpacker(system, argc, argv);
    DropEntryFile(system);
    DropList(system);
    CloseDosJournal(system.Journal);
    if (system.ArchiveOpen)
        DosCloseFile(system.Archive);
    for (NameTable& table : system.Names)
        if (table.Block != 0)
            DosFreeMemory(table.Block);
    if (system.Window != 0)
        DosFreeMemory(system.Window);
    return result;
}
