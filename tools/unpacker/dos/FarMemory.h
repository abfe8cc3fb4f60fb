// Bytes in DOS memory blocks outside the program's segment, through FS.
#pragma once

#include "platform/dos/DosCall.h"

inline void FarPoke(uint16_t segment, uint16_t offset, uint8_t value) {
    asm volatile("mov %w0, %%fs\n\t"
                 "movb %b1, %%fs:(%k2)"
                 :
                 : "r"(segment), "q"(value), "r"(static_cast<uint32_t>(offset))
                 : "memory");
}
