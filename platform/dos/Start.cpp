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

// DS=ES=SS=CS as gcc assumes, the full ESP with its upper half 0 (the 32-bit code addresses the
// stack through ESP), the direction flag clear, .bss zeroed because DOS leaves whatever was in
// memory. A machine with less memory than the program needs ends with error 8.
asm(R"(
    .pushsection .startup, "ax"
    .code16
    .globl _start
_start:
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
