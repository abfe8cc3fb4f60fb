// The critical-error vector, the command interpreter and termination.
#include "platform/Platform.h"
#include "platform/dos/DosCall.h"

extern "C" {
uint8_t DosCriticalStack[1024];
uint8_t DosCriticalDispatch(uint32_t ax, uint32_t di);
void DosCriticalEntry();
uint16_t DosExec(uint32_t path, uint32_t parameterBlock);
}

// INT 24h comes while DOS is inside a call of ours, on DOS's stack and with its segments. The
// stub runs the installed handler on a stack of the program's own (its main stack is still in
// use below the interrupted call) with DS=ES=SS on the data segment, and hands the handler's
// answer back to DOS in AL.
asm(R"(
    .pushsection .text.dos_critical, "ax"
    .code16
    .globl DosCriticalEntry
DosCriticalEntry:
    pushw %ds
    pushw %es
    pushal
    movw %ss, %cs:CriticalSavedSs
    movl %esp, %cs:CriticalSavedEsp
    movw %cs:DosDataSegment, %bx
    cli
    movw %bx, %ss
    movl $DosCriticalStack+1024, %esp
    sti
    movw %bx, %ds
    movw %bx, %es
    cld
    movzwl %di, %edi
    movzwl %ax, %eax
    pushl %edi
    pushl %eax
    calll DosCriticalDispatch
    movb %al, %cs:CriticalAnswer
    cli
    movw %cs:CriticalSavedSs, %ss
    movl %cs:CriticalSavedEsp, %esp
    sti
    popal
    popw %es
    popw %ds
    movb %cs:CriticalAnswer, %al
    iret
CriticalSavedSs: .word 0
CriticalSavedEsp: .long 0
CriticalAnswer: .byte 0
    .code16gcc
    .popsection
)");

// EXEC (4B00h) may leave every register changed, SS:SP included, on the DOS versions that do
// not keep them; they are saved around it where the code segment can reach them again.
asm(R"(
    .pushsection .text.dos_exec, "ax"
    .code16
    .globl DosExec
DosExec:
    movl 4(%esp), %edx
    movl 8(%esp), %ebx
    pushal
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    movw %ss, %cs:ExecSavedSs
    movl %esp, %cs:ExecSavedEsp
    movw $0x4b00, %ax
    int $0x21
    jc 1f
    xorw %ax, %ax
1:  cli
    movw %cs:ExecSavedSs, %ss
    movl %cs:ExecSavedEsp, %esp
    sti
    cld
    movw %ax, %cs:ExecResult
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popal
    movzwl %cs:ExecResult, %eax
    retl
ExecSavedSs: .word 0
ExecSavedEsp: .long 0
ExecResult: .word 0
    .code16gcc
    .popsection
)");

namespace {

CriticalErrorHandler InstalledHandler = nullptr;
bool VectorSet = false;

constexpr int CommandTailMax = 126;

char Interpreter[128];
uint8_t CommandTail[CommandTailMax + 2];
uint16_t ParameterBlock[7];

// What a command writes to the console (an unpacking program's error on its standard error,
// say) goes through the BIOS onto the installer's screen and scrolls it, where the other
// platforms keep the screen through a command. The cells and the cursor are put back after it.
constexpr uint16_t ScreenBytes = 80 * 25 * 2;
uint8_t KeptScreen[ScreenBytes];

uint16_t TextSegment() {
    return FarPeek(0x40, 0x49) == 7 ? 0xB000 : 0xB800; // the monochrome text mode
}

void PutScreenBack(uint16_t segment) {
    const void* source = KeptScreen;
    uint32_t destination = 0;
    uint32_t length = ScreenBytes;
    asm volatile("pushw %%es\n\t"
                 "mov %w[segment], %%es\n\t"
                 "rep movsb (%%esi), %%es:(%%edi)\n\t"
                 "popw %%es"
                 : "+S"(source), "+D"(destination), "+c"(length)
                 : [segment] "a"(segment)
                 : "memory");
}

} // namespace

// DI's low byte is the error code; DOS leaves its high byte undefined.
uint8_t DosCriticalDispatch(uint32_t ax, uint32_t di) {
    if (InstalledHandler == nullptr)
        return CriticalActionFail;
    return InstalledHandler(static_cast<uint16_t>(ax), static_cast<uint16_t>(di & 0xFF));
}

void DosSetCriticalErrorHandler(CriticalErrorHandler handler) {
    InstalledHandler = handler;
    if (VectorSet)
        return;
    // 2524h takes the handler in DS:DX; the stub lies in the code segment.
    const uint16_t entry = NearOffset(reinterpret_cast<const void*>(&DosCriticalEntry));
    uint16_t ax = 0x2524;
    asm volatile("pushw %%ds\n\t"
                 "pushw %%cs\n\t"
                 "popw %%ds\n\t"
                 "int $0x21\n\t"
                 "popw %%ds"
                 : "+a"(ax)
                 : "d"(entry)
                 : "memory", "cc");
    VectorSet = true;
}

DosError DosRunCommandLine(const char* commandLine) {
    if (!DosEnvironmentValue("COMSPEC", Interpreter, sizeof Interpreter))
        return DosErrorFileNotFound;
    const char prefix[] = " /C ";
    int length = 0;
    for (const char* p = prefix; *p != '\0'; ++p)
        CommandTail[1 + length++] = static_cast<uint8_t>(*p);
    for (const char* p = commandLine; *p != '\0'; ++p) {
        // A line cut to fit would run some other command.
        if (length == CommandTailMax)
            return DosErrorInvalidFunction;
        CommandTail[1 + length++] = static_cast<uint8_t>(*p);
    }
    CommandTail[0] = static_cast<uint8_t>(length);
    CommandTail[1 + length] = '\r';
    ParameterBlock[0] = 0; // the child gets a copy of our environment
    ParameterBlock[1] = NearOffset(CommandTail);
    ParameterBlock[2] = DosDataSegment;
    ParameterBlock[3] = 0x5C; // the two FCBs of our own PSP
    ParameterBlock[4] = DosPspSegment;
    ParameterBlock[5] = 0x6C;
    ParameterBlock[6] = DosPspSegment;
    const uint16_t screen = TextSegment();
    uint8_t row, column;
    FarCopyToNear(KeptScreen, screen, 0, ScreenBytes);
    BiosGetCursorPosition(&row, &column);
    // The child deletes files too and may not guard against DOSBox's directory cache itself.
    SearchDriveRoot(nullptr);
    const DosError error = DosExec(NearOffset(Interpreter), NearOffset(ParameterBlock));
    PutScreenBack(screen);
    BiosSetCursorPosition(row, column);
    return error;
}

void DosTerminate(uint8_t exitCode) {
    // DOSBox-X's WebAssembly build (the in-browser DOSBox-X players use) may trap in the close
    // that ends a program: for a file still open that the program wrote, the close stamps its
    // time through a nested INT 21h, and a pause of the emulator inside it resumes on a broken
    // stack. The standard output of an unpacking program is such a file (temp.log); committed
    // here, it has nothing left to stamp. On a device the commit does nothing, and DOS before
    // 3.3 refuses it, harmlessly.
    DosCommitFile(1);
    DosCommitFile(2);
    const uint16_t ax = static_cast<uint16_t>(0x4C00 | exitCode);
    asm volatile("int $0x21" : : "a"(ax));
    for (;;) {
    }
}
