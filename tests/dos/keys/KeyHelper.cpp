// KEYS.COM, a resident test tool for DOSBox runs (not part of the installer).
//
//   KEYS script.key      loads a key script and stays resident
//   KEYS /W capture.bin  writes the screens it took to a file, then leaves memory
//
// The script is a list of 16-bit words: a key as INT 16h answers it (scan code high, character
// low), FFFFh for "copy the screen now", or FFFEh and a word with two drive letters (the drive
// high, the other low) for "change the disk in that drive for the one in the other". Each
// blocking key read (INT 16h 00h/10h, which the DOS console reads through) carries out the
// marks before the next key and then gets that key, so the program sees each key exactly when
// it waits for one; status polls go to the BIOS and see only real keys, so a program that
// empties the keyboard buffer first loses nothing. When the script has run out the screen is
// copied once more and every read gets Esc.
//
// A disk change is how a folder mounted as a drive can change its contents while a program
// runs (DOSBox cannot mount another folder then): the files in the drive's root are deleted
// and every file in the other drive's root is copied there, through DOS, so that its caches
// stay right. It runs on the helper's own stack, PSP and disk transfer area. A real DOS would
// not take these calls from inside its own console read; DOSBox's DOS runs as host code and
// takes them nested, and the helper is a DOSBox test tool.
//
// The capture file: the words 434Bh, 2, the count of screens, the script length, the keys
// used, the blocking reads, the reads past the end, the disk changes that failed; then per
// screen the 4000 bytes of B800:0000 and the words at 40:50h (cursor column, row) and 40:60h
// (cursor end, start line). Its last screen is the one on display when /W runs.
#include "platform/Platform.h"
#include "platform/dos/DosCall.h"

extern "C" {
constexpr uint16_t KeyScriptMax = 2048;
constexpr uint16_t ScreenRecordSize = 4004;
constexpr uint16_t ScreenSlotsMax = 16;
uint16_t KeyScript[KeyScriptMax];
uint16_t KeyCount;
uint16_t KeyNext;
uint16_t KeyReads;
uint16_t KeyExhausted;
uint16_t ScreenSegment;
uint16_t ScreenSlots;
uint16_t ScreensTaken;
uint16_t OldInt16[2];
uint16_t DiskChangesFailed;
void KeyInt16();
void KeyChangeDisk(uint32_t drives);
extern uint16_t DosProgramParagraphs;
}

asm(R"(
    .pushsection .text.key_int16, "ax"
    .code16
    .globl KeyInt16
KeyInt16:
    cmpb $0x00, %ah
    je 1f
    cmpb $0x10, %ah
    je 1f
    cmpw $0xee4b, %ax
    je 5f
    ljmp *%cs:OldInt16
5:  movw $0x4b48, %ax
    movw %cs, %bx
    iret
1:  pushw %ds
    pushw %es
    pushw %si
    pushw %di
    pushw %cx
    pushw %bx
    pushw %dx
    movw %cs, %bx
    movw %bx, %ds
2:  movw KeyNext, %si
    cmpw KeyCount, %si
    jae 3f
    incw KeyNext
    shlw $1, %si
    movw KeyScript(%si), %ax
    cmpw $0xffff, %ax
    jne 7f
    call KeySnapshot
    jmp 2b
7:  cmpw $0xfffe, %ax
    jne 4f
    movw KeyNext, %si
    cmpw KeyCount, %si
    jae 3f
    incw KeyNext
    shlw $1, %si
    movw KeyScript(%si), %ax
    call KeyDisk
    jmp 2b
3:  cmpw $0, KeyExhausted
    jne 6f
    call KeySnapshot
6:  incw KeyExhausted
    movw $0x011b, %ax
4:  incw KeyReads
    popw %dx
    popw %bx
    popw %cx
    popw %di
    popw %si
    popw %es
    popw %ds
    iret

KeySnapshot:
    movw ScreensTaken, %ax
    cmpw ScreenSlots, %ax
    jae 9f
    movw $4004, %cx
    mulw %cx
    movw %ax, %di
    movw ScreenSegment, %es
    pushw %ds
    movw $0xb800, %si
    movw %si, %ds
    xorw %si, %si
    movw $2000, %cx
    cld
    rep movsw
    movw $0x40, %si
    movw %si, %ds
    movw 0x50, %ax
    stosw
    movw 0x60, %ax
    stosw
    popw %ds
    incw ScreensTaken
9:  ret

// The disk change for the drives in AX, in C++ on the helper's own stack (the one it had before
// it went resident), with every register of the interrupted program kept.
KeyDisk:
    pushal
    pushw %es
    pushw %fs
    pushw %gs
    movw %ss, %cs:DiskSavedSs
    movl %esp, %cs:DiskSavedEsp
    movw %cs, %bx
    cli
    movw %bx, %ss
    movl $__stack_top, %esp
    sti
    movw %bx, %es
    cld
    movzwl %ax, %eax
    pushl %eax
    calll KeyChangeDisk
    cli
    movw %cs:DiskSavedSs, %ss
    movl %cs:DiskSavedEsp, %esp
    sti
    popw %gs
    popw %fs
    popw %es
    popal
    ret
DiskSavedSs: .word 0
DiskSavedEsp: .long 0
    .code16gcc
    .popsection
)");

namespace {

constexpr uint16_t CaptureMagic = 0x434B;
constexpr uint16_t CaptureVersion = 2;
constexpr uint16_t ScriptScreenWord = 0xFFFF;
constexpr uint16_t ScriptDiskWord = 0xFFFE;
constexpr uint16_t CopyPieceSize = 2048;

uint8_t CopyBuffer[CopyPieceSize];

uint16_t CurrentPsp() {
    uint16_t ax = 0x5100, bx = 0;
    asm volatile("int $0x21" : "+a"(ax), "+b"(bx) : : "memory", "cc");
    return bx;
}

void SetPsp(uint16_t segment) {
    uint16_t ax = 0x5000;
    asm volatile("int $0x21" : "+a"(ax) : "b"(segment) : "memory", "cc");
}

// A DOS call that answers a far pointer in ES:BX; ES is the program's own again afterwards.
void FarPointerCall(uint16_t ax, uint16_t* offset, uint16_t* segment) {
    uint16_t bx = 0, es = 0;
    asm volatile("pushw %%es\n\t"
                 "int $0x21\n\t"
                 "mov %%es, %w[es]\n\t"
                 "popw %%es"
                 : "+a"(ax), "+b"(bx), [es] "=S"(es)
                 :
                 : "memory", "cc");
    *offset = bx;
    *segment = es;
}

void GetTransferArea(uint16_t* offset, uint16_t* segment) {
    FarPointerCall(0x2F00, offset, segment);
}

void SetTransferArea(uint16_t offset, uint16_t segment) {
    uint16_t ax = 0x1A00;
    asm volatile("pushw %%ds\n\t"
                 "mov %w[segment], %%ds\n\t"
                 "int $0x21\n\t"
                 "popw %%ds"
                 : "+a"(ax)
                 : "d"(offset), [segment] "S"(segment)
                 : "memory", "cc");
}

// "X:\" and a name, or the pattern of every file in the root.
void RootPath(char* path, char drive, const char* name) {
    path[0] = drive;
    path[1] = ':';
    path[2] = '\\';
    int i = 3;
    for (; *name != '\0' && i < 15; ++name)
        path[i++] = *name;
    path[i] = '\0';
}

bool CopyFile(const char* from, const char* to) {
    DosHandle in, out;
    if (DosOpenFile(from, OpenRead, &in) != DosOk)
        return false;
    if (DosCreateFile(to, FileAttrNormal, &out) != DosOk) {
        DosCloseFile(in);
        return false;
    }
    bool copied = true;
    for (;;) {
        uint16_t done = 0, written = 0;
        if (DosReadFile(in, CopyBuffer, CopyPieceSize, &done) != DosOk) {
            copied = false;
            break;
        }
        if (done == 0)
            break;
        if (DosWriteFile(out, CopyBuffer, done, &written) != DosOk || written != done) {
            copied = false;
            break;
        }
    }
    DosCloseFile(in);
    return DosCloseFile(out) == DosOk && copied;
}

// Empties the root of `target` of files, then copies every file of the root of `source` there.
bool ChangeDisk(char target, char source) {
    char pattern[16], from[16], to[16];
    DosFindData found;
    RootPath(pattern, target, "*.*");
    constexpr uint16_t AnyFile = FileAttrReadOnly | FileAttrHidden | FileAttrSystem;
    // The search starts again after each deletion: what a deletion does to an open search is
    // up to the DOS.
    for (int left = 256; DosFindFirst(pattern, AnyFile, &found) == DosOk; --left) {
        RootPath(to, target, found.Name);
        if (left == 0 || DosDeleteFile(to) != DosOk)
            return false;
    }
    RootPath(pattern, source, "*.*");
    for (DosError error = DosFindFirst(pattern, AnyFile, &found); error == DosOk;
         error = DosFindNext(&found)) {
        RootPath(from, source, found.Name);
        RootPath(to, target, found.Name);
        if (!CopyFile(from, to))
            return false;
    }
    return true;
}

} // namespace

// Called from the keyboard hook with the two drive letters of a disk change.
void KeyChangeDisk(uint32_t drives) {
    const uint16_t psp = CurrentPsp();
    SetPsp(DosPspSegment);
    uint16_t areaOffset, areaSegment;
    GetTransferArea(&areaOffset, &areaSegment);
    const bool changed = ChangeDisk(static_cast<char>(drives >> 8), static_cast<char>(drives));
    SetTransferArea(areaOffset, areaSegment);
    SetPsp(psp);
    if (!changed)
        ++DiskChangesFailed;
}

namespace {
constexpr uint16_t ResidentAnswer = 0x4B48;

void Say(const char* text) {
    uint16_t length = 0;
    while (text[length] != '\0')
        ++length;
    uint16_t done;
    DosWriteFile(DosStdout, text, length, &done);
}

bool IsWriteSwitch(const char* argument) {
    return argument[0] == '/' && (argument[1] == 'W' || argument[1] == 'w') && argument[2] == '\0';
}

void GetVector(uint8_t number, uint16_t* offset, uint16_t* segment) {
    FarPointerCall(static_cast<uint16_t>(0x3500 | number), offset, segment);
}

void SetVector(uint8_t number, uint16_t offset, uint16_t segment) {
    uint16_t ax = static_cast<uint16_t>(0x2500 | number);
    asm volatile("pushw %%ds\n\t"
                 "mov %w[segment], %%ds\n\t"
                 "int $0x21\n\t"
                 "popw %%ds"
                 : "+a"(ax)
                 : "d"(offset), [segment] "S"(segment)
                 : "memory", "cc");
}

uint16_t ResidentSegment() {
    uint16_t ax = 0xEE4B, bx = 0;
    asm volatile("push %%bp\n\t"
                 "int $0x16\n\t"
                 "pop %%bp"
                 : "+a"(ax), "+b"(bx)
                 :
                 : "memory", "cc", "ecx", "edx", "esi", "edi");
    return ax == ResidentAnswer ? bx : 0;
}

uint16_t ResidentWord(uint16_t segment, const void* variable) {
    return FarPeekWord(segment, NearOffset(variable));
}

int LoadScript(const char* path) {
    if (ResidentSegment() != 0) {
        Say("KEYS: already resident\r\n");
        return 1;
    }
    DosHandle handle;
    if (DosOpenFile(path, OpenRead, &handle) != DosOk) {
        Say("KEYS: cannot open the script\r\n");
        return 2;
    }
    uint16_t done = 0;
    const DosError error = DosReadFile(handle, KeyScript, sizeof KeyScript, &done);
    DosCloseFile(handle);
    if (error != DosOk || done == sizeof KeyScript) {
        Say("KEYS: the script cannot be read or is too long\r\n");
        return 2;
    }
    KeyCount = static_cast<uint16_t>(done / 2);
    ScreenSlots = 1; // the screen where the script runs out
    for (uint16_t i = 0; i < KeyCount; ++i) {
        if (KeyScript[i] == ScriptScreenWord)
            ++ScreenSlots;
        if (KeyScript[i] == ScriptDiskWord)
            ++i; // its drives
    }
    if (ScreenSlots > ScreenSlotsMax) {
        Say("KEYS: too many screens in the script\r\n");
        return 2;
    }
    ScreenSegment = static_cast<uint16_t>(
        DosAllocateMemory(static_cast<uint16_t>((ScreenSlots * ScreenRecordSize + 15) / 16)));
    if (ScreenSegment == 0) {
        Say("KEYS: not enough memory\r\n");
        return 3;
    }
    GetVector(0x16, &OldInt16[0], &OldInt16[1]);
    SetVector(0x16, NearOffset(reinterpret_cast<const void*>(&KeyInt16)), DosDataSegment);
    // 31h keeps the PSP block at the size the start-up gave it, and the screen block.
    const uint16_t ax = 0x3100;
    asm volatile("int $0x21" : : "a"(ax), "d"(DosProgramParagraphs));
    return 0;
}

bool WriteAll(DosHandle handle, FarBlock block, uint16_t count) {
    uint16_t done = 0;
    return DosWriteFileFar(handle, block, 0, count, &done) == DosOk && done == count;
}

int WriteCaptures(const char* path) {
    const uint16_t resident = ResidentSegment();
    if (resident == 0 || resident == DosDataSegment) {
        Say("KEYS: not resident\r\n");
        return 4;
    }
    DosHandle handle;
    if (DosCreateFile(path, FileAttrNormal, &handle) != DosOk) {
        Say("KEYS: cannot create the capture file\r\n");
        return 2;
    }
    const uint16_t taken = ResidentWord(resident, &ScreensTaken);
    const uint16_t screens = ResidentWord(resident, &ScreenSegment);
    const uint16_t header[8] = {CaptureMagic,
                                CaptureVersion,
                                static_cast<uint16_t>(taken + 1),
                                ResidentWord(resident, &KeyCount),
                                ResidentWord(resident, &KeyNext),
                                ResidentWord(resident, &KeyReads),
                                ResidentWord(resident, &KeyExhausted),
                                ResidentWord(resident, &DiskChangesFailed)};
    uint16_t done = 0;
    uint16_t cursor[2] = {FarPeekWord(0x40, 0x50), FarPeekWord(0x40, 0x60)};
    bool written =
        DosWriteFile(handle, header, sizeof header, &done) == DosOk && done == sizeof header;
    for (uint16_t k = 0; written && k < taken; ++k) {
        uint16_t offset = static_cast<uint16_t>(k * ScreenRecordSize);
        written = DosWriteFileFar(handle, screens, offset, ScreenRecordSize, &done) == DosOk &&
                  done == ScreenRecordSize;
    }
    written = written && WriteAll(handle, 0xB800, 4000) &&
              DosWriteFile(handle, cursor, sizeof cursor, &done) == DosOk && done == sizeof cursor;
    DosCloseFile(handle);

    // Leave memory, unless something hooked the keyboard after us.
    uint16_t offset, segment;
    GetVector(0x16, &offset, &segment);
    if (segment == resident && offset == NearOffset(reinterpret_cast<const void*>(&KeyInt16))) {
        SetVector(0x16, ResidentWord(resident, &OldInt16[0]), ResidentWord(resident, &OldInt16[1]));
        DosFreeMemory(screens);
        DosFreeMemory(FarPeekWord(resident, 0x2C));
        DosFreeMemory(resident);
    }
    if (!written) {
        Say("KEYS: the capture file could not be written\r\n");
        return 2;
    }
    return 0;
}

} // namespace

int InstallerMain(int argc, char** argv) {
    if (argc == 2 && !IsWriteSwitch(argv[1]))
        return LoadScript(argv[1]);
    if (argc == 3 && IsWriteSwitch(argv[1]))
        return WriteCaptures(argv[2]);
    Say("usage: KEYS script.key | KEYS /W capture.bin\r\n");
    return 1;
}
