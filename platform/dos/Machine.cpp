// The multiplex interrupt and the BIOS system configuration.
#include "platform/Platform.h"
#include "platform/dos/DosCall.h"

// ES travels in SI, since gcc has no operand constraint for ES, so the handler also finds that
// value in SI. The moves and pops after the interrupt leave the flags alone, so carry is still the
// handler's answer.
void CallMultiplex(MachineRegisters* registers) {
    uint16_t ax = registers->Ax, bx = registers->Bx, cx = registers->Cx, dx = registers->Dx,
             di = registers->Di, es = registers->Es;
    bool carry;
    asm volatile("pushw %%es\n\t"
                 "push %%bp\n\t"
                 "mov %w[es], %%es\n\t"
                 "int $0x2f\n\t"
                 "mov %%es, %w[es]\n\t"
                 "pop %%bp\n\t"
                 "popw %%es"
                 : "=@ccc"(carry), "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+D"(di), [es] "+S"(es)
                 :
                 : "memory", "cc");
    *registers = MachineRegisters{ax, bx, cx, dx, di, es, carry};
}

// The structure is output alone: its old values are ignored, and CX, DX and DI come back as 0.
// ES:BX is the table's address only if carry is clear.
void GetSystemConfiguration(MachineRegisters* registers) {
    uint16_t ax = 0xC000, bx = 0, es = 0;
    bool carry;
    asm volatile("pushw %%es\n\t"
                 "push %%bp\n\t"
                 "int $0x15\n\t"
                 "mov %%es, %w[es]\n\t"
                 "pop %%bp\n\t"
                 "popw %%es"
                 : "=@ccc"(carry), "+a"(ax), "+b"(bx), [es] "=S"(es)
                 :
                 : "memory", "cc");
    *registers = MachineRegisters{ax, bx, 0, 0, 0, es, carry};
}
