/*
 * Runs the shared unpacking rules inside the simulated machine by giving them an UnpackSystem
 * whose functions make the machine's DOS calls. A command that matches UnpackCommand resets the
 * one System object, opens the log and the archive and hands both to RunUnpacker. An entry or list
 * is first written under a temporary name and stays open in System until a Keep function renames
 * it to its target or a Drop function deletes it. The open flags tell the two endings apart, so a
 * Drop after a Keep does nothing.
 */
#include "tests/support/SimUnpacker.h"

#include "base/JournalRecord.h"
#include "engine/Extraction.h"
#include "platform/Platform.h"
#include "platform/common/FileSystemInternals.h"
#include "platform/sim/SimMachine.h"
#include "tests/tools/unpacker/ZipWriter.h"
#include "tools/unpacker/common/Message.h"
#include "tools/unpacker/common/UnpackSystem.h"
#include "tools/unpacker/common/Unpacking.h"
#include "tools/unpacker/dos/DosJournal.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <strings.h>

struct UnpackSystem {
    DosHandle Archive = 0;
    uint32_t Size = 0;
    // Indexed by NameSet; maps a name to the number AddName gave it.
    std::map<std::string, uint32_t> Names[2];
    DosHandle Log = 0;
    DosHandle File = 0;
    // True from the creation of the temporary file until Keep or Drop ends it; File and FileName
    // mean something only meanwhile.
    bool FileOpen = false;
    char FileName[160] = {};
    DosHandle List = 0;
    bool ListOpen = false;
    char ListName[160] = {};
    DosJournalFile Journal;
};

namespace {

std::string DosPath(const char* target) {
    std::string path = target;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// Makes a new file and leaves its name in `name` for the later rename or deletion. A given name
// must not exist yet. Without one, DOS adds a name of its own to the folder path in the buffer,
// which therefore ends in a backslash: "SUB" becomes "SUB\" and an empty folder ".\".
bool Create(const char* given, const std::string& folder, char* name, DosHandle* handle) {
    if (given != nullptr) {
        std::strcpy(name, DosPath(given).c_str());
        return DosCreateNewFile(name, FileAttrNormal, handle) == DosOk;
    }
    std::strcpy(name, (folder.empty() ? std::string(".\\") : folder + "\\").c_str());
    return DosCreateUniqueFile(name, FileAttrNormal, handle) == DosOk;
}

void Drop(DosHandle handle, bool* open, const char* name) {
    if (!*open)
        return;
    // Closed first, so that no handle is left on the file when it is deleted.
    DosCloseFile(handle);
    *open = false;
    DosDeleteFile(name);
}

// Clears the flag before anything can fail: whatever the result, the temporary file has been dealt
// with here and a later Drop must not touch the handle again.
bool Keep(DosHandle handle, bool* open, const char* temporary, const char* target) {
    *open = false;
    const std::string path = DosPath(target);
    if (DosCloseFile(handle) == DosOk) {
        DosFindData found;
        // A DOS rename does not replace an existing file, so an old target goes first. The search
        // includes hidden and system files but not folders.
        if (DosFindFirst(path.c_str(), FileAttrHidden | FileAttrSystem, &found) == DosOk)
            DosDeleteFile(path.c_str());
        if (DosRenameFile(temporary, path.c_str()) == DosOk)
            return true;
    }
    DosDeleteFile(temporary);
    return false;
}

bool WriteAll(DosHandle handle, const uint8_t* bytes, size_t count) {
    while (count > 0) {
        // DOS takes a 16-bit count, so 70000 bytes go out as 32768, 32768 and 4464.
        const uint16_t piece = static_cast<uint16_t>(count < 32768 ? count : 32768);
        uint16_t done = 0;
        // DOS reports a full disk as a successful write of fewer bytes, so the count must be
        // compared too.
        if (DosWriteFile(handle, bytes, piece, &done) != DosOk || done != piece)
            return false;
        bytes += piece;
        count -= piece;
    }
    return true;
}

UnpackSystem System;

} // namespace

uint32_t ArchiveSize(UnpackSystem& system) {
    return system.Size;
}

bool ReadArchive(UnpackSystem& system, uint32_t offset, void* buffer, uint16_t count) {
    uint32_t at;
    uint16_t done = 0;
    // Seeks from the start each time, so reads may come in any order. A short read counts as a
    // failure.
    return DosSeekFile(system.Archive, SeekFromStart, static_cast<int32_t>(offset), &at) == DosOk &&
           DosReadFile(system.Archive, buffer, count, &done) == DosOk && done == count;
}

const char* ProgramPath(UnpackSystem&) {
    return "temp.exe";
}

const char* OwnName(UnpackSystem&) {
    return "TEMP.EXE";
}

uint16_t FolderRoom(UnpackSystem&) {
    return 0xFFFF;
}

// The number passed in is not used, because the maps grow as names are added.
bool PrepareNames(UnpackSystem& system, uint32_t) {
    system.Names[0].clear();
    system.Names[1].clear();
    return true;
}

uint32_t AddName(UnpackSystem& system, NameSet set, const char* key, bool* added) {
    auto& names = system.Names[set];
    // The size is taken before the insertion, so names are numbered 0, 1, 2 in order of arrival. A
    // repeated name inserts nothing and gives back its first number.
    const auto [at, inserted] = names.emplace(key, static_cast<uint32_t>(names.size()));
    *added = inserted;
    return at->second;
}

bool HasName(UnpackSystem& system, NameSet set, const char* key) {
    return system.Names[set].count(key) != 0;
}

bool TargetExists(UnpackSystem&, const char* target) {
    DosFindData found;
    return DosFindFirst(DosPath(target).c_str(),
                        FileAttrHidden | FileAttrSystem | FileAttrDirectory, &found) == DosOk;
}

// The drives' folders tell cases apart, as the Linux program's directory does: the host names
// of the parts that are there.
void TargetOnDisk(UnpackSystem&, const char* target, char* path) {
    // The given spelling is the answer unless a matching one is found below.
    std::strcpy(path, target);
    std::string host;
    std::vector<std::string> names;
    if (ResolveText(DosPath(target).c_str(), Want::Creatable, &host, false, nullptr, &names) !=
        DosOk)
        return;
    std::string onDisk;
    // Collects names from the end, one more than the target has slashes, because the resolved path
    // may begin with folders above the target. "SUB/A.TXT" has one slash, so from GAME, sub, a.txt
    // it takes a.txt, then sub, giving "sub/a.txt".
    for (size_t part = 0, slashes = std::count(target, target + std::strlen(target), '/');
         part <= slashes && part < names.size(); ++part)
        onDisk = names[names.size() - 1 - part] + (onDisk.empty() ? "" : "/") + onDisk;
    // Accepts only a difference in case, which also keeps the length the same as the target's.
    if (strcasecmp(onDisk.c_str(), target) == 0)
        std::strcpy(path, onDisk.c_str());
}

// A folder that is already there counts as made. The attribute is checked because a DOS search for
// folders finds ordinary files as well.
bool MakeFolder(UnpackSystem& system, const char* target) {
    DosFindData found;
    return DosMakeDirectory(DosPath(target).c_str()) == DosOk ||
           (TargetExists(system, target) &&
            DosFindFirst(DosPath(target).c_str(), FileAttrDirectory, &found) == DosOk &&
            (found.Attributes & FileAttrDirectory) != 0);
}

WriteOutcome WriteEntryFile(UnpackSystem& system, const FileToWrite& file, uint32_t* crc,
                            uint32_t* produced) {
    *crc = 0;
    *produced = 0;
    // The temporary file is made in the target's own folder, so that keeping it is a rename within
    // that folder.
    const std::string folder = DosPath(std::string(file.Target, file.FolderLength).c_str());
    if (!Create(file.Temporary, folder, system.FileName, &system.File))
        return WriteFailed;
    system.FileOpen = true;
    std::string stored(file.CompressedSize, '\0');
    for (uint32_t at = 0; at < file.CompressedSize;) {
        const uint16_t piece = static_cast<uint16_t>(
            file.CompressedSize - at < 32768 ? file.CompressedSize - at : 32768);
        // Failures from here on leave the temporary file open for DropEntryFile.
        if (!ReadArchive(system, file.DataOffset + at, stored.data() + at, piece))
            return WriteReadFailed;
        at += piece;
    }
    std::string data;
    if (!file.Deflated) {
        data = stored;
    } else {
        data.assign(file.Size + 1, '\0'); // one byte past the declared size tells one that goes on
        z_stream z{};
        // Negative window bits mean raw deflate data without a zlib header, as ZIP archives hold
        // it.
        inflateInit2(&z, -MAX_WBITS);
        z.next_in = reinterpret_cast<Bytef*>(stored.data());
        z.avail_in = static_cast<uInt>(stored.size());
        z.next_out = reinterpret_cast<Bytef*>(data.data());
        z.avail_out = static_cast<uInt>(data.size());
        const int result = inflate(&z, Z_FINISH);
        data.resize(z.total_out);
        inflateEnd(&z);
        // With a declared size of 10 the buffer has 11 bytes. A stream that goes on past them
        // stops with 11 produced and is too large; one that breaks off after 5 is damaged.
        if (result != Z_STREAM_END)
            return data.size() > file.Size ? WriteTooLarge : WriteDamaged;
    }
    // Catches stored data longer than declared, and a stream that ends exactly on the extra byte.
    // Shorter data passes; the caller can tell from `produced`.
    if (data.size() > file.Size)
        return WriteTooLarge;
    *crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    *produced = static_cast<uint32_t>(data.size());
    return WriteAll(system.File, reinterpret_cast<const uint8_t*>(data.data()), data.size())
               ? WriteDone
               : WriteFailed;
}

bool KeepEntryFile(UnpackSystem& system, const FileToWrite& file) {
    // Set after the last write and before Keep closes the handle, since a later write would change
    // the time again.
    DosSetFileTime(system.File, file.DosTime, file.DosDate);
    return Keep(system.File, &system.FileOpen, system.FileName, file.Target);
}

void DropEntryFile(UnpackSystem& system) {
    Drop(system.File, &system.FileOpen, system.FileName);
}

bool OpenList(UnpackSystem& system, const char* temporary) {
    system.ListOpen = Create(temporary, "", system.ListName, &system.List);
    return system.ListOpen;
}

bool AddToList(UnpackSystem& system, const char* text, uint16_t length) {
    return WriteAll(system.List, reinterpret_cast<const uint8_t*>(text), length);
}

bool KeepList(UnpackSystem& system, const char* listName) {
    return Keep(system.List, &system.ListOpen, system.ListName, listName);
}

void DropList(UnpackSystem& system) {
    Drop(system.List, &system.ListOpen, system.ListName);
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

// Both output streams end up in the log, and a failed write is ignored.
void Print(UnpackSystem& system, OutputStream, const char* text, uint16_t length) {
    WriteAll(system.Log, reinterpret_cast<const uint8_t*>(text), length);
}

bool OutputIsTerminal(UnpackSystem&) {
    return false;
}

void AppendFailure(UnpackSystem&, Message&) {}

std::string MakeUnpackingMember(int number,
                                const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<ZipItem> items;
    // The archive's items keep the order of `files`.
    for (const auto& [name, data] : files)
        items.push_back(ZipItem{name, data});
    return MakeZipMember("MZ the unpacking program's stub", items,
                         "ZIP" + std::to_string(number) + ".VER");
}

void InstallSimUnpacker() {
    // The handler captures nothing and works on the global System, so it stays usable after this
    // function returns.
    Sim.OnCommand = [](const SimCommand& command) {
        if (command.Line != UnpackCommand)
            return;
        // The interpreter's redirection makes temp.log, then the program opens its own file.
        System = UnpackSystem{};
        if (DosCreateFile("temp.log", FileAttrNormal, &System.Log) != DosOk)
            return;
        if (DosOpenFile("temp.exe", OpenRead, &System.Archive) == DosOk) {
            // Seeking to the end yields the archive's size; ReadArchive sets its own position
            // afterwards.
            DosSeekFile(System.Archive, SeekFromEnd, 0, &System.Size);
            char program[] = "temp.exe", folders[] = "-d", overwrite[] = "-o";
            char* argv[] = {program, folders, overwrite, nullptr};
            RunUnpacker(System, 3, argv);
            // Cleans up whatever the run left open, such as an entry whose data could not be read.
            // After a finished entry or list these do nothing.
            DropEntryFile(System);
            DropList(System);
            DosCloseFile(System.Archive);
        }
        // Also reached when temp.exe could not be opened, which leaves an empty temp.log.
        CloseDosJournal(System.Journal);
        DosCloseFile(System.Log);
    };
}
