// Program entry for a .COM image: DOS jumps to offset 100h with every segment register on the
// PSP and hands the program all free memory. The start-up shrinks that to what the image, its
// data and its stack need, so that blocks can be allocated and programs started.
#include "platform/Platform.h"
#include "platform/dos/DosCall.h"

extern "C" {
uint16_t DosPspSegment;
uint16_t DosDataSegment;
uint16_t DosProgramParagraphs;
[[noreturn]] void DosStart();
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
}

// The processor comes first, in 8086 instructions only (gas refuses any other here): the whole
// program is 386 code, which an 8086 or a 286 runs as something else, and hangs. Bits 12 to 15
// of the flags stay set on an 8086 and 80186, and stay clear in real mode on a 286. A processor
// below a 386 gets a line on the standard output and exit code 4 (ProcessorRefused below).
//
// Then DS=ES=SS=CS as gcc assumes, the full ESP with its upper half 0 (the 32-bit code addresses
// the stack through ESP), the direction flag clear, .bss zeroed because DOS leaves whatever was
// in memory. A machine with less memory than the program needs ends with error 8.
asm(R"(
    .pushsection .startup, "ax"
    .code16
    .arch i8086
    .globl _start
_start:
    pushf
    pop %ax
    mov %ax, %cx
    and $0x0fff, %ax
    push %ax
    popf
    pushf
    pop %ax
    push %cx
    popf
    and $0xf000, %ax
    cmp $0xf000, %ax
    je 2f
    mov %cx, %ax
    or $0xf000, %ax
    push %ax
    popf
    pushf
    pop %ax
    push %cx
    popf
    test $0xf000, %ax
    jnz 3f
2:  jmp ProcessorRefused
3:
    .arch i386
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movw 2, %dx
    subw %ax, %dx
    cmpw $__memory_paragraphs, %dx
    jb 1f
    cli
    movw %ax, %ss
    movl $__stack_top, %esp
    sti
    cld
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    movw %cs, DosPspSegment
    movw %cs, DosDataSegment
    movw $__memory_paragraphs, %bx
    movw %bx, DosProgramParagraphs
    movb $0x4a, %ah
    int $0x21
    xorl %eax, %eax
    xorl %ebx, %ebx
    xorl %ecx, %ecx
    xorl %edx, %edx
    xorl %esi, %esi
    xorl %edi, %edi
    xorl %ebp, %ebp
    calll DosStart
1:  movw $0x4c08, %ax
    int $0x21
    .code16gcc
    .popsection
)");

// The refusal of an older processor, still in 8086 instructions. A program with a catalogue
// (StartupProcessorMessage names its message) reads the text from the catalogue as the
// installer's start-up would find it: INST<code>.DIP for the first argument when it is one of
// the five codes, else INSTENG.DIP, on the drive of the program's path, in that drive's current
// directory; the fixed English line stands in when there is no catalogue or no text. The stack
// area, unused yet, holds the name and the text. Nothing is changed: no drive is selected, no
// memory given back.
asm(R"(
    .pushsection .text.processor_refused, "ax"
    .code16
    .arch i8086
ProcessorRefused:
    push %cs
    pop %ds
    push %cs
    pop %es
    cld
    cmpw $0xffff, StartupProcessorMessage
    je 30f
    mov $0x81, %si
10: lodsb
    cmp $0x20, %al
    je 10b
    cmp $0x09, %al
    je 10b
    dec %si
    mov $LanguageCodes, %dx
    mov $5, %cx
11: push %cx
    push %si
    mov %dx, %di
    mov $3, %cx
12: lodsb
    cmp $0x61, %al
    jb 13f
    cmp $0x7a, %al
    ja 13f
    sub $0x20, %al
13: scasb
    jne 14f
    loop 12b
    lodsb
    cmp $0x20, %al
    je 15f
    cmp $0x09, %al
    je 15f
    cmp $0x0d, %al
    je 15f
14: pop %si
    pop %cx
    add $3, %dx
    loop 11b
    mov $LanguageCodes, %dx
    jmp 16f
15: pop %si
    pop %cx
16: mov %dx, %bx
17: mov $__stack_bottom, %di
    call ProgramDriveLetter
    test %al, %al
    jz 18f
    stosb
    mov $0x3a, %al
    stosb
18: mov $CatalogueHead, %si
    movsw
    movsw
    mov %bx, %si
    movsb
    movsb
    movsb
    mov $CatalogueTail, %si
    movsw
    movsw
    movsb
    mov $__stack_bottom, %dx
    mov $0x3d00, %ax
    int $0x21
    jnc 19f
    cmp $LanguageCodes, %bx
    je 30f
    mov $LanguageCodes, %bx
    jmp 17b
19: mov %ax, %bx
    mov StartupProcessorMessage, %dx
    shl $1, %dx
    xor %cx, %cx
    mov $0x4200, %ax
    int $0x21
    jc 29f
    mov $__stack_bottom + 32, %dx
    mov $2, %cx
    mov $0x3f, %ah
    int $0x21
    jc 29f
    cmp $2, %ax
    jne 29f
    mov __stack_bottom + 32, %dx
    xor %cx, %cx
    mov $0x4200, %ax
    int $0x21
    jc 29f
    mov $__stack_bottom + 32, %dx
    mov $200, %cx
    mov $0x3f, %ah
    int $0x21
    jc 29f
    mov %ax, %cx
    mov $__stack_bottom + 32, %si
    xor %dx, %dx
20: jcxz 21f
    cmpb $0, (%si)
    je 21f
    inc %si
    inc %dx
    dec %cx
    jmp 20b
21: test %dx, %dx
    jz 29f
    push %bx
    mov %dx, %cx
    mov $1, %bx
    mov $__stack_bottom + 32, %dx
    mov $0x40, %ah
    int $0x21
    mov $LineEnd, %dx
    mov $2, %cx
    mov $0x40, %ah
    int $0x21
    pop %bx
    mov $0x3e, %ah
    int $0x21
    jmp 31f
29: mov $0x3e, %ah
    int $0x21
30: mov $ProcessorLine, %dx
    mov $0x09, %ah
    int $0x21
31: mov $0x4c04, %ax
    int $0x21

// AL: the drive letter that the program's path starts with, when a colon follows it; else 0.
ProgramDriveLetter:
    push %ds
    push %si
    mov 0x2c, %ax
    test %ax, %ax
    jz 42f
    mov %ax, %ds
    xor %si, %si
40: cmp $0x8000, %si
    jae 42f
    cmpb $0, (%si)
    je 41f
43: lodsb
    test %al, %al
    jnz 43b
    jmp 40b
41: inc %si
    lodsw
    test %ax, %ax
    jz 42f
    lodsb
    cmpb $0x3a, (%si)
    je 44f
42: xor %al, %al
44: pop %si
    pop %ds
    ret

LanguageCodes: .ascii "ENGFREGERITASPA"
CatalogueHead: .ascii "INST"
CatalogueTail: .asciz ".DIP"
LineEnd: .ascii "\r\n"
ProcessorLine: .ascii "This program needs a 386 processor or later.\r\n$"
    .arch i386
    .code16gcc
    .popsection
)");

// A program without a catalogue shows the fixed line.
extern "C" __attribute__((weak)) const uint16_t StartupProcessorMessage = 0xFFFF;

namespace {

constexpr int ArgumentMax = 16;
constexpr uint16_t EnvironmentMax = 0x8000;

char ProgramPath[128];
char CommandTail[128];
char* Arguments[ArgumentMax + 1];

// Offset of the first string after the variables, or EnvironmentMax when the block is broken.
uint16_t EnvironmentEnd(uint16_t environment) {
    uint16_t at = 0;
    while (at < EnvironmentMax && FarPeek(environment, at) != 0) {
        while (at < EnvironmentMax && FarPeek(environment, at) != 0)
            ++at;
        ++at;
    }
    return static_cast<uint16_t>(at + 1);
}

// argv[0] is the program's own path, which DOS 3 and later put after the variables.
void ReadProgramPath() {
    const uint16_t environment = FarPeekWord(DosPspSegment, 0x2C);
    if (environment == 0)
        return;
    const uint16_t end = EnvironmentEnd(environment);
    if (end >= EnvironmentMax || FarPeekWord(environment, end) == 0)
        return;
    uint16_t at = static_cast<uint16_t>(end + 2);
    for (uint16_t i = 0; i + 1u < sizeof ProgramPath; ++i, ++at) {
        const char c = static_cast<char>(FarPeek(environment, at));
        if (c == '\0')
            break;
        ProgramPath[i] = c;
    }
}

// The command tail at PSP:80h: a length byte and the text after the program name, split at
// blanks.
int SplitCommandTail() {
    const uint8_t length = FarPeek(DosPspSegment, 0x80);
    for (uint16_t i = 0; i < length && i < 127; ++i) {
        const char c = static_cast<char>(FarPeek(DosPspSegment, static_cast<uint16_t>(0x81 + i)));
        if (c == '\r')
            break;
        CommandTail[i] = c;
    }
    int count = 1;
    char* p = CommandTail;
    while (count < ArgumentMax) {
        while (*p == ' ' || *p == '\t')
            *p++ = '\0';
        if (*p == '\0')
            break;
        Arguments[count++] = p;
        while (*p != '\0' && *p != ' ' && *p != '\t')
            ++p;
    }
    return count;
}

} // namespace

bool DosEnvironmentValue(const char* name, char* value, uint16_t size) {
    const uint16_t environment = FarPeekWord(DosPspSegment, 0x2C);
    if (environment == 0)
        return false;
    uint16_t at = 0;
    while (at < EnvironmentMax && FarPeek(environment, at) != 0) {
        uint16_t k = 0;
        while (name[k] != '\0' &&
               FarPeek(environment, static_cast<uint16_t>(at + k)) == static_cast<uint8_t>(name[k]))
            ++k;
        const bool match =
            name[k] == '\0' && FarPeek(environment, static_cast<uint16_t>(at + k)) == '=';
        at = static_cast<uint16_t>(at + k);
        if (match) {
            ++at;
            uint16_t i = 0;
            for (; FarPeek(environment, at) != 0; ++at, ++i) {
                if (i + 1 >= size)
                    return false;
                value[i] = static_cast<char>(FarPeek(environment, at));
            }
            value[i] = '\0';
            return true;
        }
        while (at < EnvironmentMax && FarPeek(environment, at) != 0)
            ++at;
        ++at;
    }
    return false;
}

void DosStart() {
    for (void (**constructor)() = __init_array_start; constructor < __init_array_end; ++constructor)
        (*constructor)();
    ReadProgramPath();
    Arguments[0] = ProgramPath;
    const int count = SplitCommandTail();
    DosTerminate(static_cast<uint8_t>(InstallerMain(count, Arguments)));
}
