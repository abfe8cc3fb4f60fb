// The rollback journal's record: what it keeps reads back, and every kind of damage, misplaced
// record or unsafe target is told from a whole one.
#include "base/JournalRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A whole file record for place 7 of run 0xCAFE. The tests decode with these same two values
// unless the place or run is what they test, so a refusal comes from the one thing they changed.
// The target must fit record.Target with its terminator.
JournalRecord FileRecord(const char* target, uint32_t index = 7) {
    JournalRecord record;
    record.Kind = JournalFile;
    record.Replaces = true;
    record.Index = index;
    record.Run = 0xCAFE;
    std::strcpy(record.Target, target);
    return record;
}

TEST(JournalRecords, ReadBackAsWritten) {
    const JournalRecord records[] = {FileRecord("DATA\\MAPS\\LEVEL1.MAP"),
                                     FileRecord(std::string(98, 'A').c_str())};
    for (const JournalRecord& written : records) {
        uint8_t bytes[JournalRecordSize];
        EncodeJournalRecord(written, bytes);
        JournalRecord read;
        ASSERT_TRUE(DecodeJournalRecord(bytes, written.Index, written.Run, &read));
        EXPECT_EQ(read.Kind, JournalFile);
        EXPECT_TRUE(read.Replaces);
        EXPECT_STREQ(read.Target, written.Target);
    }
    // Left at its defaults, this is a start record for place 0, as the checks below show.
    JournalRecord first;
    first.Run = 99;
    first.MadeFolders = 0b110;
    uint8_t bytes[JournalRecordSize];
    EncodeJournalRecord(first, bytes);
    JournalRecord read;
    // The run passed in, 12345, differs from the record's 99 and is not held against it: at place
    // 0 the record supplies the run.
    ASSERT_TRUE(DecodeJournalRecord(bytes, 0, 12345, &read)) << "the first record sets the run";
    EXPECT_EQ(read.Run, 99u);
    EXPECT_EQ(read.MadeFolders, 0b110u);
    uint32_t run = 0;
    EXPECT_TRUE(IsJournalStart(bytes, &run));
    EXPECT_EQ(run, 99u);
}

TEST(JournalRecords, EveryChangedByteIsDamage) {
    uint8_t whole[JournalRecordSize];
    EncodeJournalRecord(FileRecord("GAME.EXE"), whole);
    for (uint16_t at = 0; at < JournalRecordSize; ++at) {
        uint8_t bytes[JournalRecordSize];
        // A fresh copy each time, so exactly one bit differs from the whole record.
        std::memcpy(bytes, whole, sizeof bytes);
        bytes[at] ^= 0x01;
        JournalRecord read;
        EXPECT_FALSE(DecodeJournalRecord(bytes, 7, 0xCAFE, &read)) << "byte " << at;
    }
}

TEST(JournalRecords, AWholeRecordOfAnotherPlaceOrRunIsNotTaken) {
    uint8_t bytes[JournalRecordSize];
    EncodeJournalRecord(FileRecord("GAME.EXE"), bytes);
    JournalRecord read;
    EXPECT_FALSE(DecodeJournalRecord(bytes, 8, 0xCAFE, &read));
    EXPECT_FALSE(DecodeJournalRecord(bytes, 7, 0xBEEF, &read));
    // The run matches here, yet a file record is refused at place 0, which only a start record may
    // hold.
    EXPECT_FALSE(DecodeJournalRecord(bytes, 0, 0xCAFE, &read)) << "the first is the run's own";
    uint32_t run;
    EXPECT_FALSE(IsJournalStart(bytes, &run));
}

TEST(JournalRecords, TargetsStayInsideTheInstallDirectory) {
    // Covers rooted, drive and parent paths, empty parts, parts of only dots and blanks,
    // characters refused in names, and the journal's own files in either case.
    for (const char* target :
         {"", "\\AUTOEXEC.BAT", "C:GAME.EXE", "..\\GAME.EXE", "DATA\\..\\..\\X", "DATA\\\\X",
          "DATA\\", ".\\X", "...\\X", ". .\\X", "A\\...\\X", "A\\ \\X", "*.TXT", "SAVES\\?OTES.TXT",
          "A+B.TXT", "DATA;1\\X", "ROLLBACK.JNL", "rollback.bak\\00000001.OLD", "Rollback.End"}) {
        SCOPED_TRACE(target);
        EXPECT_FALSE(IsJournalTarget(target));
        uint8_t bytes[JournalRecordSize];
        EncodeJournalRecord(FileRecord(target), bytes);
        JournalRecord read;
        // The record is undamaged and its place and run match, so the refusal comes from its
        // target.
        EXPECT_FALSE(DecodeJournalRecord(bytes, 7, 0xCAFE, &read));
    }
    EXPECT_FALSE(IsJournalTarget("DATA/X")) << "the record writes an unpacking program's / as \\";
    // The journal's names are reserved only at the top of the install directory, so
    // DATA\ROLLBACK.JNL passes, and only as full names, so ROLLBACK.TXT does too.
    for (const char* target : {"GAME.EXE", "DATA\\ROLLBACK.JNL", "A\\B\\C.D", "ROLLBACK.TXT"})
        EXPECT_TRUE(IsJournalTarget(target)) << target;
}

TEST(JournalRecords, BackupsAreNamedByTheirRecordsPlace) {
    char name[BackupNameSize];
    // The place becomes eight upper-case hex digits with leading zeros, so every name is 25
    // characters long and needs 26 bytes. The flag chooses OLD or NEW, and the caller chooses the
    // separator.
    BackupName(0x2A, true, '\\', name);
    EXPECT_STREQ(name, "ROLLBACK.BAK\\0000002A.OLD");
    BackupName(0xFFFFFFFF, false, '/', name);
    EXPECT_STREQ(name, "ROLLBACK.BAK/FFFFFFFF.NEW");
}

} // namespace
