// Register-level calls of the real machine for the DOS platform. Everything here runs in the
// program's one data segment: DS, ES and SS hold it, and the code assumes so throughout, so an
// instruction that loads DS or ES puts it back inside the same asm statement.
#pragma once

#include <stdint.h>

struct DosRegisters {
    uint16_t Ax = 0, Bx = 0, Cx = 0, Dx = 0, Si = 0, Di = 0;
};

// INT 21h with the registers in and out; answers the carry flag.
inline bool CallDos(DosRegisters& r) {
    bool carry;
    asm volatile("int $0x21"
                 : "=@ccc"(carry), "+a"(r.Ax), "+b"(r.Bx), "+c"(r.Cx), "+d"(r.Dx), "+S"(r.Si),
                   "+D"(r.Di)
                 :
                 : "memory", "cc");
    return carry;
}

// The DOS error code of a call: AX when the carry is set.
inline uint16_t DosResult(bool carry, const DosRegisters& r) {
    return carry ? r.Ax : 0;
}

// A near pointer as the 16-bit offset DOS takes in DX, SI or DI.
inline uint16_t NearOffset(const void* pointer) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}

inline uint8_t FarPeek(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("mov %w1, %%fs\n\t"
                 "movb %%fs:(%k2), %0"
                 : "=q"(value)
                 : "r"(segment), "r"(static_cast<uint32_t>(offset))
                 : "memory");
    return value;
}

inline uint16_t FarPeekWord(uint16_t segment, uint16_t offset) {
    return static_cast<uint16_t>(FarPeek(segment, offset) |
                                 FarPeek(segment, static_cast<uint16_t>(offset + 1)) << 8);
}

// Set by the start-up code.
extern "C" uint16_t DosPspSegment;
extern "C" uint16_t DosDataSegment;

// Copies the value of an environment variable (its name in capitals, as COMMAND.COM stores
// it) into `value`; false when it is not set or does not fit.
bool DosEnvironmentValue(const char* name, char* value, uint16_t size);

// Searches the root of the drive that `path` names (the current drive when it names none, or
// for nullptr) to its end, before a search, a delete or a child program: DirectoryCache.cpp.
void SearchDriveRoot(const char* path);
