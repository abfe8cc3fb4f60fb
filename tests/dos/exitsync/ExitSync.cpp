// EXITSYNC.COM: stays resident and, when a program ends (INT 21h 4Ch or 00h), commits each file
// it still holds open (68h) before DOS closes them. The tests load it first under DOSBox-X's
// WebAssembly build, whose close of a file written since it was opened reads the date and time
// through a nested INT 21h; from inside the ending of a program that nested call now and then
// resumes on a broken call stack and the emulator stops ("RuntimeError: null function or function
// signature mismatch"). Every program's standard output redirected to a file ends so, as does
// each unpacking program the installer starts with "> temp.log". A commit takes the same
// date and time from a plain INT 21h call, where the emulator is sound, and leaves nothing for
// the close to do; on any DOS it only writes out what the program wrote.
//
// 8086 instructions only, without the platform's start-up: the processor check's runs under an
// 8086 and a 286 need it too. Nothing but the PSP and the hook stays in memory.
asm(R"(
    .pushsection .startup, "ax"
    .code16
    .arch i8086
    .globl _start
_start:
    jmp Install

OldInt21: .word 0, 0

Hook:
    cmp $0x4c, %ah
    je 1f
    cmp $0x00, %ah
    je 1f
    ljmp *%cs:OldInt21
1:  push %ax
    push %bx
    push %cx
    push %di
    push %es
    mov $0x62, %ah
    pushf
    lcall *%cs:OldInt21
    mov %bx, %es
    mov %es:0x32, %cx
    les %es:0x34, %di
    xor %bx, %bx
2:  cmp %cx, %bx
    jae 3f
    cmpb $0xff, %es:(%bx,%di)
    je 4f
    mov $0x68, %ah
    pushf
    lcall *%cs:OldInt21
4:  inc %bx
    jmp 2b
3:  pop %es
    pop %di
    pop %cx
    pop %bx
    pop %ax
    ljmp *%cs:OldInt21
ResidentEnd:

// The environment goes back to DOS, and the paragraphs up to ResidentEnd stay.
Install:
    mov $0x3521, %ax
    int $0x21
    mov %bx, OldInt21
    mov %es, OldInt21 + 2
    mov $0x2521, %ax
    mov $Hook, %dx
    int $0x21
    mov 0x2c, %es
    mov $0x49, %ah
    int $0x21
    movw $0, 0x2c
    mov $ResidentEnd + 15, %dx
    mov $4, %cl
    shr %cl, %dx
    mov $0x3100, %ax
    int $0x21
    .arch i386
    .code16gcc
    .popsection
)");
