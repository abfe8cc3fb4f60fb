/*
 * Calls the platform layer in a fixed order and writes each answer, error codes included, as a
 * line of text through one shared report handle. The directory check comes first because it
 * creates SUB and moves into it, where the later checks work. The file check leaves A.DAT, B.DAT
 * and R.DAT there for the search, and the memory check reads A.DAT again. Answers that depend on
 * the machine, such as segments or free space, are reduced to yes or no.
 */
#include "tests/dos/check/PlatformCheck.h"

#include "base/Format.h"
#include "base/Text.h"
#include "platform/Platform.h"

namespace {

// Opened before the first Line call. The handle stays valid when the current directory changes, so
// the report remains where the run started.
DosHandle Report;

void Line(const char* format, const FormatArg* args, int count) {
    char text[160];
    // Two bytes are held back for the CR LF, which is written over the terminating zero; the text
    // goes out by length.
    const size_t length = FormatMessage(text, sizeof text - 2, format, args, count);
    text[length] = '\r';
    text[length + 1] = '\n';
    uint16_t done;
    DosWriteFile(Report, text, static_cast<uint16_t>(length + 2), &done);
}

void Line(const char* label, int32_t value) {
    const FormatArg args[] = {TextArg(label), LongArg(value)};
    Line("%s %ld", args, 2);
}

void CheckFiles() {
    DosHandle file = 0;
    Line("create A.DAT", DosCreateFile("A.DAT", FileAttrNormal, &file));
    uint16_t done = 0;
    Line("write", DosWriteFile(file, "0123456789", 10, &done));
    Line("written", done);
    uint32_t position = 0;
    Line("seek end", DosSeekFile(file, SeekFromEnd, 0, &position));
    Line("position", static_cast<int32_t>(position));
    // Seven back from the end of the ten bytes gives position 3.
    Line("seek back", DosSeekFile(file, SeekFromCurrent, -7, &position));
    Line("position", static_cast<int32_t>(position));
    // Zeroed and longer than the four bytes read below, so "3456" is still terminated when it is
    // reported as text.
    char bytes[8] = {};
    Line("read on a write handle", DosReadFile(file, bytes, 4, &done));
    Line("close", DosCloseFile(file));
    Line("close again", DosCloseFile(file));

    Line("open A.DAT", DosOpenFile("A.DAT", OpenRead, &file));
    Line("seek start", DosSeekFile(file, SeekFromStart, 3, &position));
    Line("read", DosReadFile(file, bytes, 4, &done));
    Line("read count", done);
    const FormatArg text = TextArg(bytes);
    Line("read text %s", &text, 1);
    // The position is 7 by now, so eight bytes are asked for and only three are left: a short
    // read.
    Line("read at the end", DosReadFile(file, bytes, 8, &done));
    Line("read count", done);
    Line("write on a read handle", DosWriteFile(file, "x", 1, &done));
    DosCloseFile(file);

    Line("open missing", DosOpenFile("MISSING.DAT", OpenRead, &file));
    Line("open in missing folder", DosOpenFile("NOWHERE\\A.DAT", OpenRead, &file));
    Line("create new over A.DAT", DosCreateNewFile("A.DAT", FileAttrNormal, &file));
    Line("create new B.DAT", DosCreateNewFile("B.DAT", FileAttrNormal, &file));
    DosCloseFile(file);

    // DOS appends a name of its own to this path, so the buffer needs spare room. The name varies,
    // hence only its length is reported and the file is deleted before the search. The path also
    // requires SUB to lie in the root of C:.
    char unique[80] = "C:\\SUB\\";
    Line("create unique", DosCreateUniqueFile(unique, FileAttrNormal, &file));
    Line("unique name length", static_cast<int32_t>(TextLength(unique)));
    DosCloseFile(file);
    Line("delete unique", DosDeleteFile(unique));
    Line("delete missing", DosDeleteFile("MISSING.DAT"));

    Line("create read-only R.DAT", DosCreateFile("R.DAT", FileAttrReadOnly, &file));
    DosCloseFile(file);
    Line("open read-only for writing", DosOpenFile("R.DAT", OpenWrite, &file));
}

void CheckFind() {
    DosFindData found;
    DosError error = DosFindFirst("*.DAT", FileAttrNormal, &found);
    Line("find first", error);
    // The error that ends the loop is reported too, so the way a search runs out is compared as
    // well.
    while (error == DosOk) {
        const FormatArg args[] = {TextArg(found.Name), LongArg(found.Size),
                                  IntArg(found.Attributes)};
        Line("found %s %ld %d", args, 3);
        error = DosFindNext(&found);
    }
    Line("find end", error);
    Line("find none", DosFindFirst("*.XYZ", FileAttrNormal, &found));
    Line("find in missing folder", DosFindFirst("NOWHERE\\*.*", FileAttrNormal, &found));
}

void CheckMemory() {
    // Memory is counted in paragraphs of 16 bytes: 4096 make 64 KiB, while 0xFFFF would be nearly
    // 1 MiB.
    const FarBlock block = DosAllocateMemory(4096);
    Line("allocate 64 KiB", block != 0);
    Line("allocate too much", DosAllocateMemory(0xFFFF) != 0);
    DosHandle file = 0;
    DosOpenFile("A.DAT", OpenRead, &file);
    uint16_t done = 0;
    // The ten digits land at 0xFFF0 to 0xFFF9, near the top of the segment, so digit n is at
    // 0xFFF0 + n and the byte at 0xFFF9 is '9', reported as 57.
    Line("read far", DosReadFileFar(file, block, 0xFFF0, 10, &done));
    Line("read far count", done);
    DosCloseFile(file);
    Line("far byte", FarReadByte(block, 0xFFF9));
    char near[4] = {};
    FarCopyToNear(near, block, 0xFFF2, 3);
    const FormatArg text = TextArg(near);
    Line("far copy %s", &text, 1);
    const char written[] = "xyz";
    FarCopyFromNear(block, 0xFFF5, written, 3);
    FarCopyToNear(near, block, 0xFFF5, 3);
    Line("far write %s", &text, 1);
    DosCreateFile("FAR.DAT", FileAttrNormal, &file);
    // Six bytes from 0xFFF4 take in the patch made above, so FAR.DAT holds "4xyz89".
    Line("write far", DosWriteFileFar(file, block, 0xFFF4, 6, &done));
    Line("write far count", done);
    DosCloseFile(file);
    DosFreeMemory(block);
}

void CheckDirectories() {
    Line("current disk", DosCurrentDisk());
    Line("make SUB", DosMakeDirectory("SUB"));
    Line("make SUB again", DosMakeDirectory("SUB"));
    Line("make in missing folder", DosMakeDirectory("NOWHERE\\SUB"));
    Line("change to missing", DosChangeDirectory("NOWHERE"));
    Line("change to SUB", DosChangeDirectory("SUB"));
    DiskFreeSpace space;
    // Drive 0 is the current one and 1 is A:, so 25 below is Y:. DOS answers 0xFFFF sectors per
    // cluster for an invalid drive.
    DosGetDiskFreeSpace(0, &space);
    Line("free space known", space.SectorsPerCluster != 0xFFFF && space.BytesPerSector != 0);
    DosGetDiskFreeSpace(25, &space);
    Line("free space of Y:", space.SectorsPerCluster);
    // A preset value, so that a call which leaves it alone shows up as 238.
    uint8_t assigned = 0xEE;
    Line("drive map of C:", DosGetLogicalDriveMap(3, &assigned));
    Line("drive map answer", assigned);
}

} // namespace

void RunPlatformCheck() {
    // Without a report there is nowhere to write answers, so the run ends silently and the missing
    // file is the only sign.
    if (DosCreateFile("REPORT.TXT", FileAttrNormal, &Report) != DosOk)
        return;
    CheckDirectories();
    CheckFiles();
    CheckFind();
    CheckMemory();
    Line("video mode", BiosGetVideoMode());
    // Leaves SUB again so that the caller goes on from the root; the answer must be written before
    // the report is closed.
    Line("change to root", DosChangeDirectory("\\"));
    DosCloseFile(Report);
}
