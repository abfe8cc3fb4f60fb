// KEYS.COM, the key feeder: types a script's keys into a DOS program exactly when it waits for
// one, copies the screen at the script's marks and changes a disk on request. The project's DOS
// tests run every program under it; the script format is in docs/man/game-installer-keys.7.
//
//   KEYS script.key      reads the script and stays resident
//   KEYS /W capture.bin  writes the screens it copied to a file, then leaves memory
//
// Blocking key reads are answered from the script both where DOS reads the console (INT 21h
// 07h and 08h, and 0Ch with either) and at the BIOS (INT 16h 00h and 10h): DOSBox 0.74's console
// device reads its key through the INT 16h vector, DOSBox-X's takes it from the keyboard buffer
// without calling INT 16h, so a feeder on INT 16h alone types nothing there. Status polls (INT
// 21h 0Bh, INT 16h 01h) go on to DOS and the BIOS and see only real keys, so a program that
// empties the keyboard buffer first loses nothing. Once the script has run out, or a wait has
// failed, every read gets Esc.
//
// A disk change makes a folder mounted as a drive change its contents while a program runs:
// the files in the drive's root are deleted and every file in the other drive's root is copied
// there, through DOS, so that its caches stay right, on the feeder's own stack, PSP and disk
// transfer area.
//
// The capture file: the words 434Bh, 3, the count of screens, the script's words, the words used,
// the blocking reads, the reads past the end, the disk changes that failed, the line of the wait
// that failed (0 for none); then per screen the 4000 bytes of B800:0000 and the words at 40:50h
// (cursor column, row) and 40:60h (cursor end, start line). Its last screen is the one on display
// when /W runs.
#include "platform/Platform.h"
#include "platform/dos/DosCall.h"
#include "tools/keyfeeder/KeyScript.h"

extern "C" {
KeyScript Script;
uint16_t KeyNext;
uint16_t KeyReads;
uint16_t KeyExhausted;
uint16_t ScreenSegment;
uint16_t ScreenSlots;
uint16_t ScreensTaken;
uint16_t OldInt16[2];
uint16_t OldInt21[2];
uint16_t DiskChangesFailed;
uint16_t FailedWaitLine;
uint16_t WaitTicks = KeyScriptDefaultWaitSeconds * 182 / 10;
void KeyInt16();
void KeyInt21();
uint16_t FeedKey();
extern uint16_t DosProgramParagraphs;
}

// The hooks call FeedKey on the feeder's own stack (the one it had before it went resident) and
// segments, with every register of the interrupted program kept but AX, which carries the key.
// DOS's 07h gives an extended key as 0 and then its scan code, which the next read or a status
// poll finds waiting.
asm(R"(
    .pushsection .text.key_hooks, "ax"
    .code16
    .globl KeyInt16
KeyInt16:
    cmpb $0x00, %ah
    je 1f
    cmpb $0x10, %ah
    je 1f
    cmpw $0xee4b, %ax
    je 2f
    ljmp *%cs:OldInt16
1:  call FeedFromHook
    iret
2:  movw $0x4b48, %ax
    movw %cs, %bx
    iret

    .globl KeyInt21
KeyInt21:
    cmpb $0x07, %ah
    je 3f
    cmpb $0x08, %ah
    je 3f
    cmpb $0x0b, %ah
    je 5f
    cmpb $0x0c, %ah
    jne 6f
    cmpb $0x07, %al
    je 3f
    cmpb $0x08, %al
    je 3f
6:  ljmp *%cs:OldInt21
3:  movb %ah, %cs:HookFunction
    cmpb $0, %cs:PendingScan
    je 4f
    movb %cs:PendingScan, %al
    movb $0, %cs:PendingScan
    movb %cs:HookFunction, %ah
    iret
4:  call FeedFromHook
    cmpb $0, %al
    jne 7f
    movb %ah, %cs:PendingScan
7:  movb %cs:HookFunction, %ah
    iret
5:  cmpb $0, %cs:PendingScan
    je 6b
    movb $0xff, %al
    iret

FeedFromHook:
    pushal
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    movw %ss, %cs:HookSavedSs
    movl %esp, %cs:HookSavedEsp
    movw %cs, %bx
    cli
    movw %bx, %ss
    movl $__stack_top, %esp
    sti
    movw %bx, %ds
    movw %bx, %es
    cld
    calll FeedKey
    movw %ax, %cs:HookAnswer
    cli
    movw %cs:HookSavedSs, %ss
    movl %cs:HookSavedEsp, %esp
    sti
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popal
    movw %cs:HookAnswer, %ax
    ret
HookSavedSs: .word 0
HookSavedEsp: .long 0
HookAnswer: .word 0
HookFunction: .byte 0
PendingScan: .byte 0
    .code16gcc
    .popsection
)");

namespace {

constexpr uint16_t CaptureMagic = 0x434B;
constexpr uint16_t CaptureVersion = 3;
constexpr uint16_t ScreenBytes = 4000;
constexpr uint16_t ScreenRecordSize = ScreenBytes + 4;
constexpr uint16_t ScreenSlotsMax = 16;
constexpr uint16_t TextSegment = 0xB800;
constexpr uint16_t EscWord = 0x011B;
constexpr uint16_t CopyPieceSize = 2048;
constexpr uint16_t ScriptFileMax = 8192;

uint8_t CopyBuffer[CopyPieceSize];
uint8_t ScreenBuffer[ScreenRecordSize];
char ScriptFile[ScriptFileMax];

void Snapshot() {
    if (ScreensTaken >= ScreenSlots)
        return;
    FarCopyToNear(ScreenBuffer, TextSegment, 0, ScreenBytes);
    const uint16_t cursor[2] = {FarPeekWord(0x40, 0x50), FarPeekWord(0x40, 0x60)};
    for (int i = 0; i < 4; ++i)
        ScreenBuffer[ScreenBytes + i] = reinterpret_cast<const uint8_t*>(cursor)[i];
    FarCopyFromNear(ScreenSegment, static_cast<uint16_t>(ScreensTaken * ScreenRecordSize),
                    ScreenBuffer, ScreenRecordSize);
    ++ScreensTaken;
}

// The characters of the text screen, row after row, hold `text` somewhere.
bool ScreenShows(const char* text) {
    for (uint16_t start = 0; start < ScreenBytes / 2; ++start) {
        uint16_t k = 0;
        while (text[k] != '\0' && start + k < ScreenBytes / 2 &&
               FarPeek(TextSegment, static_cast<uint16_t>(2 * (start + k))) ==
                   static_cast<uint8_t>(text[k]))
            ++k;
        if (text[k] == '\0')
            return true;
    }
    return false;
}

// Waits, the processor halted between timer ticks, until the screen shows the text or the
// wait's time is up: a program that draws from an interrupt or polls for keys gets its time.
bool WaitForText(const char* text) {
    const uint32_t start = BiosReadTickCount();
    for (;;) {
        if (ScreenShows(text))
            return true;
        // Past midnight the count starts again from 0; the difference still grows.
        if (BiosReadTickCount() - start > WaitTicks)
            return false;
        asm volatile("sti\n\thlt");
    }
}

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

// DOS calls that take a far pointer in DS:DX (the transfer area, a vector).
void DsDxCall(uint16_t ax, uint16_t offset, uint16_t segment) {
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

void ChangeDiskOfDrives(uint16_t drives) {
    const uint16_t psp = CurrentPsp();
    SetPsp(DosPspSegment);
    uint16_t areaOffset, areaSegment;
    FarPointerCall(0x2F00, &areaOffset, &areaSegment);
    const bool changed = ChangeDisk(static_cast<char>(drives >> 8), static_cast<char>(drives));
    DsDxCall(0x1A00, areaOffset, areaSegment);
    SetPsp(psp);
    if (!changed)
        ++DiskChangesFailed;
}

} // namespace

// The next key for a blocking read, after the marks before it.
uint16_t FeedKey() {
    ++KeyReads;
    while (FailedWaitLine == 0 && KeyNext < Script.WordCount) {
        const uint16_t word = Script.Words[KeyNext];
        const uint16_t* operands = Script.Words + KeyNext + 1;
        KeyNext = static_cast<uint16_t>(KeyNext + ScriptWordLength(word));
        switch (word) {
        case ScriptWordScreen:
            Snapshot();
            break;
        case ScriptWordDisk:
            ChangeDiskOfDrives(operands[0]);
            break;
        case ScriptWordTimeout:
            WaitTicks = operands[0];
            break;
        case ScriptWordWait:
            if (!WaitForText(Script.Texts + operands[1])) {
                FailedWaitLine = operands[0];
                KeyNext = static_cast<uint16_t>(KeyNext - 3);
            }
            Snapshot();
            break;
        default:
            return word;
        }
    }
    if (KeyExhausted++ == 0 && FailedWaitLine == 0)
        Snapshot();
    return EscWord;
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

void SayNumber(uint16_t value) {
    char digits[6];
    int i = 5;
    digits[i] = '\0';
    do {
        digits[--i] = static_cast<char>('0' + value % 10);
        value = static_cast<uint16_t>(value / 10);
    } while (value != 0);
    Say(digits + i);
}

bool IsWriteSwitch(const char* argument) {
    return argument[0] == '/' && (argument[1] == 'W' || argument[1] == 'w') && argument[2] == '\0';
}

void GetVector(uint8_t number, uint16_t* vector) {
    FarPointerCall(static_cast<uint16_t>(0x3500 | number), &vector[0], &vector[1]);
}

void SetVector(uint8_t number, uint16_t offset, uint16_t segment) {
    DsDxCall(static_cast<uint16_t>(0x2500 | number), offset, segment);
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

uint16_t HookOffset(void (*hook)()) {
    return NearOffset(reinterpret_cast<const void*>(hook));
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
    const DosError error = DosReadFile(handle, ScriptFile, sizeof ScriptFile, &done);
    DosCloseFile(handle);
    if (error != DosOk || done == sizeof ScriptFile) {
        Say("KEYS: the script cannot be read or is too long\r\n");
        return 2;
    }
    uint16_t line = 0;
    const KeyScriptError parsed = ParseKeyScript(ScriptFile, done, &Script, &line);
    if (parsed != KeyScriptOk) {
        Say("KEYS: line ");
        SayNumber(line);
        Say(": ");
        Say(KeyScriptErrorText(parsed));
        Say("\r\n");
        return 2;
    }
    ScreenSlots = 1; // the screen where the script runs out
    for (uint16_t i = 0; i < Script.WordCount;
         i = static_cast<uint16_t>(i + ScriptWordLength(Script.Words[i])))
        if (Script.Words[i] == ScriptWordScreen || Script.Words[i] == ScriptWordWait)
            ++ScreenSlots;
    if (ScreenSlots > ScreenSlotsMax) {
        Say("KEYS: more than 15 screens in the script\r\n");
        return 2;
    }
    ScreenSegment = static_cast<uint16_t>(
        DosAllocateMemory(static_cast<uint16_t>((ScreenSlots * ScreenRecordSize + 15) / 16)));
    if (ScreenSegment == 0) {
        Say("KEYS: not enough memory\r\n");
        return 3;
    }
    GetVector(0x16, OldInt16);
    GetVector(0x21, OldInt21);
    SetVector(0x16, HookOffset(&KeyInt16), DosDataSegment);
    SetVector(0x21, HookOffset(&KeyInt21), DosDataSegment);
    // 31h keeps the PSP block at the size the start-up gave it, and the screen block.
    const uint16_t ax = 0x3100;
    asm volatile("int $0x21" : : "a"(ax), "d"(DosProgramParagraphs));
    return 0;
}

bool WriteAll(DosHandle handle, FarBlock block, uint16_t count) {
    uint16_t done = 0;
    return DosWriteFileFar(handle, block, 0, count, &done) == DosOk && done == count;
}

// Puts a vector back unless something hooked it after the feeder.
bool Unhook(uint8_t number, uint16_t resident, void (*hook)(), const uint16_t* old) {
    uint16_t vector[2];
    GetVector(number, vector);
    if (vector[1] != resident || vector[0] != HookOffset(hook))
        return false;
    SetVector(number, ResidentWord(resident, &old[0]), ResidentWord(resident, &old[1]));
    return true;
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
    const uint16_t header[9] = {CaptureMagic,
                                CaptureVersion,
                                static_cast<uint16_t>(taken + 1),
                                ResidentWord(resident, &Script.WordCount),
                                ResidentWord(resident, &KeyNext),
                                ResidentWord(resident, &KeyReads),
                                ResidentWord(resident, &KeyExhausted),
                                ResidentWord(resident, &DiskChangesFailed),
                                ResidentWord(resident, &FailedWaitLine)};
    uint16_t done = 0;
    uint16_t cursor[2] = {FarPeekWord(0x40, 0x50), FarPeekWord(0x40, 0x60)};
    bool written =
        DosWriteFile(handle, header, sizeof header, &done) == DosOk && done == sizeof header;
    for (uint16_t k = 0; written && k < taken; ++k) {
        uint16_t offset = static_cast<uint16_t>(k * ScreenRecordSize);
        written = DosWriteFileFar(handle, screens, offset, ScreenRecordSize, &done) == DosOk &&
                  done == ScreenRecordSize;
    }
    written = written && WriteAll(handle, TextSegment, ScreenBytes) &&
              DosWriteFile(handle, cursor, sizeof cursor, &done) == DosOk && done == sizeof cursor;
    DosCloseFile(handle);

    // Leave memory only when both vectors could be given back.
    const bool keyboard = Unhook(0x16, resident, &KeyInt16, OldInt16);
    if (Unhook(0x21, resident, &KeyInt21, OldInt21) && keyboard) {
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
