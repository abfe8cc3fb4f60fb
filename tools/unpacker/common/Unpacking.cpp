/*
 * Turns the command line into options, opens the archive at the end of the program's own file and
 * unpacks it in two passes over the same walk. The first pass writes no entry: it checks entries
 * and fills the name sets. Under a journal, a further walk then records the list and the files.
 * The last pass makes folders and files and adds them to the list, which takes its final name at
 * the end. The later passes rely on the first: the folder set's order tells which folders are new,
 * and a file's count gives its journal record. Failures travel back as an exit code, with the
 * reason in one `error` message.
 */
#include "tools/unpacker/common/Unpacking.h"

#include "tools/unpacker/common/EntryNames.h"
#include "tools/unpacker/common/Journal.h"
#include "tools/unpacker/common/Message.h"
#include "tools/unpacker/common/UnpackSystem.h"
#include "tools/unpacker/common/ZipArchive.h"

namespace {

void Say(UnpackSystem& system, OutputStream stream, const Message& message) {
    Print(system, stream, message.Text, message.Length);
}

// Ends the message itself with the line break, so a message is complete before it comes here and
// is not appended to afterwards.
void SayLine(UnpackSystem& system, Message& message) {
    Append(message, "\n");
    Say(system, StandardOutput, message);
}

// Starts the error only: callers may append an entry's name and the rest of the sentence after
// `what`.
void Damaged(Message& error, const char* what) {
    Append(error, "the archive is damaged: ");
    Append(error, what);
}

// `"name"`, shown safely.
void AppendQuoted(Message& message, const ZipEntry& entry) {
    Append(message, "\"");
    // NameLength is the length in the archive, while Name holds no more than StoredNameMax bytes
    // of it, so the length shown has to be capped or the read would run past the buffer.
    AppendShown(message, entry.Name,
                entry.NameLength < StoredNameMax ? entry.NameLength : StoredNameMax);
    if (entry.NameLength > StoredNameMax)
        Append(message, "...");
    Append(message, "\"");
}

void RefusedEntry(Message& error, const ZipEntry& entry) {
    Append(error, "refused entry ");
    AppendQuoted(error, entry);
    Append(error, ": ");
}

// `reason` is worded to follow "it ", as the answers of CheckEntryKind are. Answering the code
// lets a caller report and return in one statement.
int Refuse(Message& error, const ZipEntry& entry, const char* reason, const char* more = "") {
    RefusedEntry(error, entry);
    Append(error, "it ");
    Append(error, reason);
    Append(error, more);
    return UnpackRefused;
}

// An entry as both passes read it: its header, where it lands, its permission bits and where
// its data starts.
struct CheckedEntry {
    ZipEntry Entry;
    EntryTarget Target;
    uint16_t Mode = 0;
    // Where the compressed bytes start, past the local header; FindEntryData sets it, so it holds
    // for this entry only once CheckEntry has answered UnpackDone.
    uint32_t DataOffset = 0;
};

// Reads the central header at `offset` and checks what the entry alone can tell; answers
// UnpackDone or the code with `error` set.
int CheckEntry(UnpackSystem& system, const ZipArchive& archive, uint32_t offset,
               UnpackOptions options, CheckedEntry* checked, Message& error) {
    ZipEntry& entry = checked->Entry;
    if (!ReadZipEntry(archive, offset, &entry)) {
        Damaged(error, "its directory cannot be read");
        return UnpackDamaged;
    }
    EntryTarget& target = checked->Target;
    const char* reason = CheckEntryName(entry.Name, entry.NameLength, options.Folders, &target);
    // The attributes can still turn the target into a folder here, so the tests below that depend
    // on Directory have to come after this call.
    if (reason == nullptr)
        reason = CheckEntryKind(entry, &target.Directory, &checked->Mode);
    // A folder counts with its whole path, a file only with the folders before its name: the
    // folder "A/B" needs room for 3 characters. Without -d no folders are made, so the limit does
    // not matter.
    if (reason == nullptr && options.Folders &&
        (target.Directory ? target.Length : target.FolderLength) > FolderRoom(system))
        reason = "lies deeper than the paths of this system reach";
    if (reason != nullptr)
        return Refuse(error, entry, reason);
    // A folder has nothing to decode, so neither encryption nor the method is looked at for one;
    // its local header is still checked below.
    if (!target.Directory) {
        if (entry.Flags & FlagEncrypted)
            return Refuse(error, entry, "is encrypted");
        // Stored data is copied as it stands, so its two sizes must agree: a stored entry with 100
        // compressed bytes that declares 120 is damage.
        if ((entry.Method != MethodStored && entry.Method != MethodDeflated) ||
            (entry.Method == MethodStored && entry.CompressedSize != entry.Size)) {
            Damaged(error, "entry ");
            AppendQuoted(error, entry);
            Append(error, " cannot be unpacked");
            return UnpackDamaged;
        }
    }
    if (!FindEntryData(archive, entry, &checked->DataOffset)) {
        Damaged(error, "the local header of ");
        AppendQuoted(error, entry);
        Append(error, " does not match its directory");
        return UnpackDamaged;
    }
    return UnpackDone;
}

// One pass over the entries, as the check and the unpacking each make one: every entry read and
// checked on its own, and folders passed over where they are not recreated.
struct EntryWalk {
    // How many entries have been taken so far, counted before the entry is checked; 0 means that
    // the walk has not started.
    uint32_t Index = 0;
    // Holds the current entry and is overwritten by the next one. Its Entry.Next leads to the
    // following header, so callers must leave it as it is between two calls.
    CheckedEntry Checked;
    // NextEntry answers false both at the end and on a failure, so a caller has to look here after
    // its loop.
    int Result = UnpackDone;
};

// The next entry of the pass; false at the end, or when an entry is refused or damaged (Result
// says which, and `error` why).
bool NextEntry(UnpackSystem& system, const ZipArchive& archive, UnpackOptions options,
               EntryWalk& walk, Message& error) {
    while (walk.Index < archive.Entries) {
        // The first header stands at the start of the directory, each later one where the header
        // before it ended. The increment comes after the comparison, so only the first call sees
        // 0.
        const uint32_t offset =
            walk.Index++ == 0 ? archive.DirectoryOffset : walk.Checked.Entry.Next;
        walk.Result = CheckEntry(system, archive, offset, options, &walk.Checked, error);
        if (walk.Result != UnpackDone)
            return false;
        // A folder is passed over only after its check, so a bad folder entry stops the unpacking
        // even without -d.
        if (options.Folders || !walk.Checked.Target.Directory)
            return true;
    }
    return false;
}

// A name that is there already is no failure: the answer is true with `added` false. Only a full
// set gives false.
bool AddKnown(UnpackSystem& system, NameSet set, const char* key, bool* added, Message& error) {
    if (AddName(system, set, key, added) != NameNoRoom)
        return true;
    Append(error, "the archive has more entries than this program can hold");
    return false;
}

// A file and a folder of one name; kept to be told once no entry is refused.
void NoteConflict(Message& conflict, const char* key) {
    // Only the first conflict is kept; later ones leave the message as it is.
    if (conflict.Length == 0) {
        Damaged(conflict, "");
        AppendShown(conflict, key);
        Append(conflict, " is both a file and a folder");
    }
}

// Every entry before anything is written: its own checks, then the names they land on
// together, then (without -o) the files already there.
int CheckEntries(UnpackSystem& system, const ZipArchive& archive, UnpackOptions options,
                 const char* listName, const UnpackJournal& journal, Message& error) {
    if (!PrepareNames(system, archive.DirectoryEnd - archive.DirectoryOffset)) {
        Append(error, "not enough memory");
        return UnpackDamaged;
    }
    // Both are held back until the walk is over, so that a refused or damaged entry further on is
    // reported in their place.
    Message conflict, existing;
    // Room for the longest list name: "ZIP65535.VER" has 12 characters, and the terminator makes
    // 13.
    char upperList[13];
    UpperCopy(listName, upperList);
    EntryWalk walk;
    while (NextEntry(system, archive, options, walk, error)) {
        const CheckedEntry& checked = walk.Checked;
        const EntryTarget& target = checked.Target;
        char key[TargetMax + 1];
        UpperCopy(target.Path, key);
        const char* ownName = OwnName(system);
        const bool own = ownName[0] != '\0' && SameText(key, ownName);
        // The whole target is compared, folders included, so with -d a file of the list's name
        // inside a folder is not refused here.
        if (own || SameText(key, upperList))
            return Refuse(error, checked.Entry, "would replace ", own ? "this program" : listName);
        if (journal.Active && IsJournalWorkingName(key))
            return Refuse(error, checked.Entry, "has a name the rollback keeps for itself");
        if (journal.Active && !InstallerReaches(key))
            return Refuse(error, checked.Entry, "has a name the installer could not take back");
        bool added = false;
        // Enters each folder on the way, outermost first: "A/B/C.TXT" adds "A", then "A/B".
        // MakeFolders goes through them in the same order and depends on it.
        for (uint16_t k = 0; k < target.Length; ++k) {
            if (key[k] != '/')
                continue;
            key[k] = '\0';
            if (!AddKnown(system, NamesOfFolders, key, &added, error))
                return UnpackDamaged;
            // Only a new folder name needs the look among the files. Where the folder came first
            // and the file follows, the test after the entry's own name is added finds the
            // conflict, so either order is caught.
            if (added && HasName(system, NamesOfFiles, key))
                NoteConflict(conflict, key);
            key[k] = '/';
        }
        const NameSet set = target.Directory ? NamesOfFolders : NamesOfFiles;
        if (!AddKnown(system, set, key, &added, error))
            return UnpackDamaged;
        // Two files may not share a target, or the second would replace the first. Keys are
        // upper-cased, so "Read.me" and "README.ME" differ but "Read.me" and "READ.ME" collide. A
        // folder may come again, as an earlier entry's path may have entered it already.
        if (!added && !target.Directory) {
            RefusedEntry(error, checked.Entry);
            Append(error, "another entry lands on ");
            AppendShown(error, target.Path);
            return UnpackRefused;
        }
        if (added && HasName(system, target.Directory ? NamesOfFiles : NamesOfFolders, key))
            NoteConflict(conflict, key);
        // Once one existing file is noted, the disk is not asked about the others.
        if (!target.Directory && !options.Overwrite && existing.Length == 0 &&
            TargetExists(system, target.Path)) {
            AppendShown(existing, target.Path);
            Append(existing, " exists already; -o replaces existing files");
        }
    }
    if (walk.Result != UnpackDone)
        return walk.Result;
    if (conflict.Length != 0) {
        Append(error, conflict.Text);
        return UnpackDamaged;
    }
    if (existing.Length != 0) {
        Append(error, existing.Text);
        return UnpackRefused;
    }
    return UnpackDone;
}

// Both counts also steer the last pass: Folders is the place in the folder set of the next folder
// to make, Files the offset of the next file's record after the list's.
struct Counts {
    uint32_t Files = 0;
    uint32_t Folders = 0;
};

// Under a journal the list and each file are recorded, in the order they are written, and on
// the disk before the first is; each folder is recorded as it is made.
int RecordFiles(UnpackSystem& system, const ZipArchive& archive, UnpackOptions options,
                const char* listName, UnpackJournal& journal, Message& error) {
    // Taken before the list's record is added, as that moves Next on. The files follow without a
    // gap because folders are recorded only later, in the last pass.
    journal.ListRecord = journal.Next;
    bool recorded = RecordChange(system, journal, JournalFile, listName);
    EntryWalk walk;
    while (recorded && NextEntry(system, archive, options, walk, error))
        if (!walk.Checked.Target.Directory)
            recorded = RecordChange(system, journal, JournalFile, walk.Checked.Target.Path);
    // When a record could not be added, the walk itself still says UnpackDone, so that failure
    // falls through to the test below and `error` is filled only once.
    if (walk.Result != UnpackDone)
        return walk.Result;
    // One flush covers all these records; no file may be written or moved before it has succeeded.
    if (!recorded || !FlushJournal(system)) {
        JournalFailure(system, error);
        return UnpackDamaged;
    }
    return UnpackDone;
}

// To be called straight after the call that failed, since AppendFailure tells about the system's
// last failure.
void ListFailure(UnpackSystem& system, const char* listName, Message& error) {
    Append(error, "cannot write ");
    Append(error, listName);
    AppendFailure(system, error);
}

// Makes the folders on the way to `target`, and `target` itself when it is one, that no earlier
// entry made, and lists them. The check added the folders to their set in the order this pass
// meets them, so a folder is new exactly when its place there is the count made so far.
bool MakeFolders(UnpackSystem& system, const EntryTarget& target, const char* listName,
                 UnpackJournal& journal, Counts& counts, Message& error) {
    // The two extra characters let the longest target take "/", CR and LF as a line of the list,
    // which is written by length and needs no terminator.
    char path[TargetMax + 3], key[TargetMax + 1];
    UpperCopy(target.Path, key);
    for (uint16_t k = 0; k <= target.Length; ++k) {
        // Stops at each slash, and at the end only when the target is itself a folder: the file
        // "A/B/C.TXT" stops at 1 and 3, and so does the folder "A/B".
        if (k < target.Length ? target.Path[k] != '/' : !target.Directory)
            continue;
        // Copied afresh for each folder, because the list line of the one before has overwritten
        // the characters after its name.
        for (uint16_t i = 0; i < k; ++i)
            path[i] = target.Path[i];
        path[k] = key[k] = '\0';
        bool added = false;
        // With "A/X" and then "A/B/Y", the check gave A place 0 and A/B place 1. The first file
        // finds 0 < 0 false and makes A; the second finds 0 < 1 true and passes over A, then 1 < 1
        // false and makes A/B.
        const bool made = AddName(system, NamesOfFolders, key, &added) < counts.Folders;
        key[k] = '/';
        if (made)
            continue;
        if (!RecordFolder(system, journal, path)) {
            JournalFailure(system, error);
            return false;
        }
        if (!MakeFolder(system, path)) {
            Append(error, "cannot create folder ");
            AppendShown(error, path);
            AppendFailure(system, error);
            return false;
        }
        // Goes up only for a folder just made or found on the disk, one step per place in the set;
        // counting anywhere else would make later folders seem made already.
        ++counts.Folders;
        Message line;
        Append(line, "creating ");
        AppendShown(line, path);
        Append(line, "/");
        SayLine(system, line);
        path[k] = '/';
        path[k + 1] = '\r';
        path[k + 2] = '\n';
        if (!AddToList(system, path, static_cast<uint16_t>(k + 3))) {
            ListFailure(system, listName, error);
            return false;
        }
    }
    return true;
}

// Under a journal the file is written as its record's temporary, and a file at its target goes
// into the backup folder before it takes the name.
int UnpackFile(UnpackSystem& system, const CheckedEntry& checked, const UnpackJournal& journal,
               uint32_t record, Message& error) {
    const ZipEntry& entry = checked.Entry;
    // `file` only points to this name, so the buffer has to last as long as `file` does.
    char temporary[BackupNameSize];
    const FileToWrite file{checked.Target.Path,
                           JournalTemporary(journal, record, temporary),
                           checked.Target.FolderLength,
                           checked.DataOffset,
                           entry.CompressedSize,
                           entry.Size,
                           entry.Method == MethodDeflated,
                           entry.Time,
                           entry.Date,
                           checked.Mode};
    uint32_t crc = 0, produced = 0;
    const WriteOutcome outcome = WriteEntryFile(system, file, &crc, &produced);
    // The target is left alone until all three hold. The size is compared as well because data may
    // end early without giving more than was declared, which WriteTooLarge would not tell.
    if (outcome == WriteDone && produced == entry.Size && crc == entry.Crc) {
        FileToWrite kept = file;
        char name[TargetMax + 1];
        kept.Target = name;
        // The order matters: a file in the way has to be in the backup folder before the new one
        // takes its name, and MoveAside also fills `name`, which KeepEntryFile then uses.
        if (MoveAside(system, journal, record, file.Target, name) && KeepEntryFile(system, kept))
            return UnpackDone;
        Append(error, "cannot write ");
        AppendShown(error, file.Target);
        AppendFailure(system, error);
        return UnpackDamaged;
    }
    // A failed write is told with the target's name, as the disk is concerned; the other failures
    // name the entry as the archive stores it.
    if (outcome == WriteFailed) {
        Append(error, "cannot write ");
        AppendShown(error, file.Target);
        AppendFailure(system, error);
    } else {
        AppendQuoted(error, entry);
        if (outcome == WriteReadFailed) {
            Append(error, " cannot be read");
            AppendFailure(system, error);
        } else if (outcome == WriteTooLarge) {
            Append(error, " is damaged: it holds more than the ");
            AppendNumber(error, entry.Size);
            Append(error, " bytes it declares");
        } else {
            // Reached for invalid deflate data and also for data that was written in full but has
            // another CRC or length than the entry declares.
            Append(error, " is damaged: its CRC or size does not match");
        }
    }
    // Comes after AppendFailure, as dropping the file makes calls of its own that could change the
    // reason the system gives.
    DropEntryFile(system);
    return UnpackDamaged;
}

int UnpackEntries(UnpackSystem& system, const ZipArchive& archive, UnpackOptions options,
                  const char* listName, UnpackJournal& journal, Counts& counts, Message& error) {
    EntryWalk walk;
    // Reads and checks the headers again, so no entry's data has to be kept in memory from the
    // first pass.
    while (NextEntry(system, archive, options, walk, error)) {
        const CheckedEntry& checked = walk.Checked;
        const EntryTarget& target = checked.Target;
        if (!MakeFolders(system, target, listName, journal, counts, error))
            return UnpackDamaged;
        if (target.Directory)
            continue;
        Message line;
        Append(line, "unpacking ");
        AppendShown(line, target.Path);
        Append(line, " (");
        AppendNumber(line, checked.Entry.Size);
        Append(line, " bytes)");
        SayLine(system, line);
        // Files are counted only once finished, so the count is this file's place among the files:
        // with the list's record at 4, the first file has record 5 and the third 7.
        const int unpacked =
            UnpackFile(system, checked, journal, journal.ListRecord + 1 + counts.Files, error);
        if (unpacked != UnpackDone)
            return unpacked;
        // Added after the file has its final name, so the list names no file that failed.
        if (!AddToList(system, target.Path, target.Length) || !AddToList(system, "\r\n", 2)) {
            ListFailure(system, listName, error);
            return UnpackDamaged;
        }
        ++counts.Files;
    }
    return walk.Result;
}

void AppendCounted(Message& message, uint32_t count, const char* thing) {
    AppendNumber(message, count);
    Append(message, " ");
    Append(message, thing);
    if (count != 1)
        Append(message, "s");
}

bool SameIgnoringCase(const char* a, const char* b) {
    // Stops at the first difference or at the end of `a`; the strings are the same only if both
    // have ended there, so "-h" does not match "--help" and a mere beginning does not match
    // either.
    for (; *a != '\0' && UpperAscii(*a) == UpperAscii(*b); ++a, ++b) {
    }
    return *a == *b;
}

void Usage(UnpackSystem& system, OutputStream stream) {
    static const char text[] =
        "usage: temp [-d] [-o]\n"
        "Unpacks the archive appended to this program into the current directory, checks\n"
        "every file's CRC and writes the list ZIP<n>.VER of what it unpacked.\n"
        "  -d  recreate the folders stored in the archive; without it every file lands\n"
        "      in the current directory under its own name and folders are skipped\n"
        "  -o  replace existing files; without it an existing file stops the unpacking\n"
        "      before anything is written\n"
        "  -h, --help  show this text\n";
    // Leaves out the terminator that sizeof counts.
    Print(system, stream, text, sizeof text - 1);
}

// Fits ReadArchive to the reader ZipSource asks for; `system` is the Owner that Unpack sets.
bool ReadOwnFile(void* system, uint32_t offset, void* buffer, uint16_t count) {
    return ReadArchive(*static_cast<UnpackSystem*>(system), offset, buffer, count);
}

} // namespace

int Unpack(UnpackSystem& system, UnpackOptions options, Message& error) {
    ZipArchive archive;
    archive.Source.Size = ArchiveSize(system);
    archive.Source.Read = ReadOwnFile;
    archive.Source.Owner = &system;
    const ZipFound found = OpenZip(&archive);
    if (found == ZipMissing) {
        Append(error, "no archive found at the end of ");
        AppendShown(error, ProgramPath(system));
        Append(error, " (missing, cut short or damaged)");
        return UnpackDamaged;
    }
    if (found == ZipDamaged) {
        Damaged(error, "its directory is not where it says");
        return UnpackDamaged;
    }
    if (archive.ListNumber == 0) {
        Append(error, "the archive does not name its verification list (its comment must be "
                      "ZIP<n>.VER)");
        return UnpackDamaged;
    }
    char listName[13];
    ListName(archive.ListNumber, listName);
    UnpackJournal journal;
    // Has to come before the check, which refuses further names when a journal is active.
    int result = FindJournal(system, journal, error);
    if (result == UnpackDone)
        result = CheckEntries(system, archive, options, listName, journal, error);
    if (result == UnpackDone && journal.Active)
        result = RecordFiles(system, archive, options, listName, journal, error);
    if (result != UnpackDone)
        return result;
    char listTemporary[BackupNameSize];
    // Opened only after all checks and records have succeeded, so a refused archive leaves no list
    // behind, not even a temporary one.
    if (!OpenList(system, JournalTemporary(journal, journal.ListRecord, listTemporary))) {
        Append(error, "cannot create ");
        Append(error, listName);
        AppendFailure(system, error);
        return UnpackDamaged;
    }
    Counts counts;
    result = UnpackEntries(system, archive, options, listName, journal, counts, error);
    if (result != UnpackDone) {
        // Only the list is dropped here; files finished before the failure stay in place.
        DropList(system);
        return result;
    }
    char kept[TargetMax + 1];
    // The list takes its name last, when all entries are unpacked; under a journal an earlier list
    // of that name is moved to the backup folder first.
    if (!MoveAside(system, journal, journal.ListRecord, listName, kept) ||
        !KeepList(system, listName)) {
        ListFailure(system, listName, error);
        return UnpackDamaged;
    }
    Message line;
    Append(line, listName);
    Append(line, ": ");
    AppendCounted(line, counts.Files, "file");
    Append(line, ", ");
    AppendCounted(line, counts.Folders, "folder");
    SayLine(system, line);
    return UnpackDone;
}

int RunUnpacker(UnpackSystem& system, int argc, char** argv) {
    UnpackOptions options;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        static const char* const helps[] = {"-H", "--HELP", "/?"};
        for (const char* help : helps) {
            // Tested before the flags, where "-h" and "--help" would count as unknown letters.
            // Arguments are taken in order, so help after a malformed argument is not reached.
            if (SameIgnoringCase(argument, help)) {
                Usage(system, StandardOutput);
                return UnpackDone;
            }
        }
        bool good = argument[0] == '-' && argument[1] != '\0';
        // Letters can be joined: "-do" sets both options. An empty argument is not good from the
        // start, so the loop never reads past its terminator.
        for (const char* flag = argument + 1; good && *flag != '\0'; ++flag) {
            const char upper = UpperAscii(*flag);
            if (upper == 'D')
                options.Folders = true;
            else if (upper == 'O')
                options.Overwrite = true;
            else
                good = false;
        }
        if (!good) {
            Message line;
            Append(line, "temp: unknown argument ");
            AppendShown(line, argument);
            Append(line, "\n");
            Say(system, StandardError, line);
            Usage(system, StandardError);
            return UnpackUsage;
        }
    }
    Message error;
    const int result = Unpack(system, options, error);
    if (result != UnpackDone) {
        // Under the installer the standard output goes to the log, which then tells why.
        const OutputStream streams[] = {StandardOutput, StandardError};
        for (const OutputStream stream : streams) {
            // On a terminal the line on the standard error is enough; writing it here too could
            // show it twice.
            if (stream == StandardOutput && OutputIsTerminal(system))
                continue;
            // The program's name and the line end are printed apart from the message, so that one
            // which fills its buffer still gets both.
            Print(system, stream, "temp: ", 6);
            Say(system, stream, error);
            Print(system, stream, "\n", 1);
        }
    }
    return result;
}
