#include "tools/unpacker/common/Journal.h"

#include "tools/unpacker/common/EntryNames.h"
#include "tools/unpacker/common/Message.h"
#include "tools/unpacker/common/UnpackSystem.h"
#include "tools/unpacker/common/Unpacking.h"

int FindJournal(UnpackSystem& system, UnpackJournal& journal, Message& error) {
    uint8_t bytes[JournalRecordSize];
    uint32_t size = 0;
    const JournalOpening opening = OpenJournal(system, bytes, &size);
    journal.Active = opening != JournalMissing;
    journal.Next = size / JournalRecordSize;
    if (!journal.Active || (opening != JournalUnreadable && size % JournalRecordSize == 0 &&
                            IsJournalStart(bytes, &journal.Run)))
        return UnpackDone;
    // The installer makes the backup folder before its journal: a file of that name without it
    // is the player's, and no journal.
    if (!TargetExists(system, BackupFolderName)) {
        journal.Active = false;
        return UnpackDone;
    }
    // Records go at whole places after whole records: anything else is a journal that no later
    // record could be trusted after.
    JournalFailure(system, error);
    return UnpackDamaged;
}

void JournalFailure(UnpackSystem& system, Message& error) {
    Append(error, "cannot write the rollback journal ");
    Append(error, JournalName);
    AppendFailure(system, error);
}

// The three names differ in their extensions only.
bool IsJournalWorkingName(const char* key) {
    constexpr uint16_t Base = sizeof JournalName - 4; // "ROLLBACK."
    for (uint16_t i = 0; i < Base; ++i)
        if (key[i] != JournalName[i])
            return false;
    const char* extension = key + Base;
    if (extension[3] != '\0' && extension[3] != '/')
        return false;
    static const char* const Names[] = {JournalName, JournalEndedName, BackupFolderName};
    for (const char* name : Names)
        if (extension[0] == name[Base] && extension[1] == name[Base + 1] &&
            extension[2] == name[Base + 2])
            return true;
    return false;
}

bool InstallerReaches(const char* target) {
    for (; *target != '\0'; ++target)
        if (*target != '/' && !IsJournalTargetCharacter(*target))
            return false;
    return true;
}

bool RecordChange(UnpackSystem& system, UnpackJournal& journal, uint8_t kind, const char* target) {
    // A replaced file is recorded under its own name, which the installer gives it back.
    const bool replaces = kind == JournalFile && TargetExists(system, target);
    char onDisk[TargetMax + 1];
    if (replaces)
        TargetOnDisk(system, target, onDisk);
    uint8_t bytes[JournalRecordSize];
    EncodeJournalFields(bytes, kind, replaces, journal.Next, journal.Run, 0,
                        replaces ? onDisk : target);
    if (!AppendJournal(system, bytes))
        return false;
    ++journal.Next;
    return true;
}

bool RecordFolder(UnpackSystem& system, UnpackJournal& journal, const char* path) {
    return !journal.Active || TargetExists(system, path) ||
           (RecordChange(system, journal, JournalFolder, path) && FlushJournal(system));
}

const char* JournalTemporary(const UnpackJournal& journal, uint32_t record,
                             char name[BackupNameSize]) {
    if (!journal.Active)
        return nullptr;
    BackupName(record, false, '/', name);
    return name;
}

bool MoveAside(UnpackSystem& system, const UnpackJournal& journal, uint32_t record,
               const char* target, char* kept) {
    uint16_t i = 0;
    for (; target[i] != '\0'; ++i)
        kept[i] = target[i];
    kept[i] = '\0';
    if (!journal.Active || !TargetExists(system, target))
        return true;
    TargetOnDisk(system, target, kept);
    char backup[BackupNameSize];
    BackupName(record, true, '/', backup);
    return MoveFile(system, kept, backup);
}
