#include "tools/unpacker/common/Journal.h"

#include "tools/unpacker/common/EntryNames.h"
#include "tools/unpacker/common/Message.h"
#include "tools/unpacker/common/UnpackSystem.h"
#include "tools/unpacker/common/Unpacking.h"

namespace {

// A target as the journal keeps it: '\' between folders, as the installer's DOS calls take it.
void JournalForm(const char* target, char form[JournalTargetSize]) {
    uint16_t i = 0;
    for (; i + 1 < JournalTargetSize && target[i] != '\0'; ++i)
        form[i] = target[i] == '/' ? '\\' : target[i];
    form[i] = '\0';
}

bool Record(UnpackSystem& system, UnpackJournal& journal, uint8_t kind, const char* target,
            bool replaces) {
    JournalRecord record;
    record.Kind = kind;
    record.Replaces = replaces;
    record.Index = journal.Next;
    record.Run = journal.Run;
    JournalForm(target, record.Target);
    uint8_t bytes[JournalRecordSize];
    EncodeJournalRecord(record, bytes);
    if (!WriteJournal(system, record.Index, bytes))
        return false;
    ++journal.Next;
    return true;
}

} // namespace

void JournalFailure(UnpackSystem& system, Message& error) {
    Append(error, "cannot write the installer's rollback journal ");
    Append(error, JournalName);
    AppendFailure(system, error);
}

int FindJournal(UnpackSystem& system, UnpackJournal& journal, Message& error) {
    journal = UnpackJournal{};
    uint8_t bytes[JournalRecordSize];
    uint32_t size = 0;
    const JournalOpening opening = OpenJournal(system, bytes, &size);
    if (opening == JournalMissing)
        return UnpackDone;
    // Records go at whole places after whole records: anything else is a journal that no later
    // record could be trusted after.
    if (opening == JournalUnreadable || size % JournalRecordSize != 0 ||
        !IsJournalStart(bytes, &journal.Run)) {
        JournalFailure(system, error);
        return UnpackDamaged;
    }
    journal.Active = true;
    journal.Next = size / JournalRecordSize;
    return UnpackDone;
}

// The entry's name has passed the rules of every entry (EntryNames.h): only its first part can
// still be one the journal's own.
const char* JournalRefuses(UnpackSystem& system, const char* target, bool folder) {
    uint16_t first = 0;
    while (target[first] != '\0' && target[first] != '/')
        ++first;
    if (IsJournalName(target, first))
        return "has a name the installer's rollback keeps for itself";
    if (!folder && TargetIsFolder(system, target))
        return "would replace a folder";
    return nullptr;
}

bool RecordFolder(UnpackSystem& system, UnpackJournal& journal, const char* target) {
    return Record(system, journal, JournalFolder, target, false);
}

bool RecordFile(UnpackSystem& system, UnpackJournal& journal, const char* target) {
    return Record(system, journal, JournalFile, target, TargetExists(system, target));
}

void JournalTemporary(uint32_t record, char name[BackupNameSize]) {
    BackupName(record, false, '/', name);
}

bool MoveAside(UnpackSystem& system, uint32_t record, const char* target) {
    if (!TargetExists(system, target))
        return true;
    char backup[BackupNameSize];
    BackupName(record, true, '/', backup);
    return MoveFile(system, target, backup);
}
