// Memory blocks from DOS (48h, 49h): a FarBlock is the block's segment, so its bytes are
// reached through another segment register, never through a near pointer.
#include "platform/Platform.h"
#include "platform/dos/DosCall.h"

namespace {

uint16_t SegmentOf(FarBlock block) {
    return static_cast<uint16_t>(block);
}

// 3Fh and 40h with DS on the block.
DosError FarTransfer(uint16_t ax, DosHandle handle, FarBlock block, uint16_t offset, uint16_t count,
                     uint16_t* done) {
    bool carry;
    // AX carries the function number in and either the byte count or the error code out.
    uint16_t result = ax;
    // Once DS is on the block, the program's own variables are out of reach, so every operand has
    // to be in a register.
    asm volatile("pushw %%ds\n\t"
                 "mov %w[segment], %%ds\n\t"
                 "int $0x21\n\t"
                 "popw %%ds"
                 : "=@ccc"(carry), "+a"(result)
                 : "b"(handle), "c"(count), "d"(offset), [segment] "S"(SegmentOf(block))
                 : "memory", "cc");
    *done = carry ? 0 : result;
    // A short transfer, such as a read at the end of the file, is still DosOk, so the caller has
    // to compare the count done with the one asked for.
    return carry ? result : DosOk;
}

// Copies between two segments; the program's own is DosDataSegment. DS and ES are put back.
void FarCopy(uint16_t fromSegment, uint32_t from, uint16_t toSegment, uint32_t to, uint32_t count) {
    // The copy runs upwards and relies on the direction flag being clear. Offsets are 32 bits wide
    // and do not wrap at 64K: offset FFF0h with count 20h would run on to 1000Fh.
    asm volatile("pushw %%ds\n\t"
                 "pushw %%es\n\t"
                 "mov %w[fromSegment], %%ds\n\t"
                 "mov %w[toSegment], %%es\n\t"
                 "rep movsb (%%esi), %%es:(%%edi)\n\t"
                 "popw %%es\n\t"
                 "popw %%ds"
                 : "+D"(to), "+S"(from), "+c"(count)
                 : [fromSegment] "a"(fromSegment), [toSegment] "d"(toSegment)
                 : "memory");
}

} // namespace

// A paragraph is 16 bytes, so 4096 of them make 64K. The answer 0 stands for failure, and a
// request for nothing gets it without asking DOS.
FarBlock DosAllocateMemory(uint16_t paragraphs) {
    if (paragraphs == 0)
        return 0;
    DosRegisters r;
    r.Ax = 0x4800;
    r.Bx = paragraphs;
    return CallDos(r) ? 0 : r.Ax;
}

// Block 0 is ignored, so the result of a failed allocation can be passed here. An error from DOS
// is dropped.
void DosFreeMemory(FarBlock block) {
    if (block == 0)
        return;
    bool carry;
    uint16_t ax = 0x4900;
    asm volatile("pushw %%es\n\t"
                 "mov %w[segment], %%es\n\t"
                 "int $0x21\n\t"
                 "popw %%es"
                 : "=@ccc"(carry), "+a"(ax)
                 : [segment] "S"(SegmentOf(block))
                 : "memory", "cc");
    (void)carry;
}

DosError DosReadFileFar(DosHandle handle, FarBlock block, uint16_t offset, uint16_t count,
                        uint16_t* done) {
    return FarTransfer(0x3F00, handle, block, offset, count, done);
}

DosError DosWriteFileFar(DosHandle handle, FarBlock block, uint16_t offset, uint16_t count,
                         uint16_t* done) {
    return FarTransfer(0x4000, handle, block, offset, count, done);
}

uint8_t FarReadByte(FarBlock block, uint16_t offset) {
    return FarPeek(SegmentOf(block), offset);
}

// The near side is addressed through DosDataSegment, so the destination must lie in the program's
// data segment, its stack included.
void FarCopyToNear(void* destination, FarBlock block, uint16_t offset, uint16_t count) {
    FarCopy(SegmentOf(block), offset, DosDataSegment, NearOffset(destination), count);
}

void FarCopyFromNear(FarBlock block, uint16_t offset, const void* source, uint16_t count) {
    FarCopy(DosDataSegment, NearOffset(source), SegmentOf(block), offset, count);
}
