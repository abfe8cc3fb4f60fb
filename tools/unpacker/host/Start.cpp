// The Linux unpacking program's start on x86-64, without a C library: every member carries the
// program and starts it, so it loads nothing, and what it maps and touches is its own code, its
// buffers and zlib's. Here is what the compiler and zlib expect of a C library: the entry point,
// the memory functions, a heap, and the thread block that holds the stack guard.
#include "tools/unpacker/host/LinuxCalls.h"
#include "tools/unpacker/host/LinuxSystem.h"

#include <asm/prctl.h>
#include <linux/auxvec.h>
#include <linux/mman.h>

namespace {

// The thread control block: %fs:0 points to itself and %fs:0x28 holds the stack guard that
// code built with the stack protector (zlib's among it) compares against.
uint64_t ThreadBlock[8];

// The heap: blocks taken one after another from mapped chunks, each with its size in front; the
// program is short-lived and frees little, so only the last block's room is given back.
constexpr size_t ChunkSize = 1 << 20;
constexpr size_t Header = 16;
uint8_t* ChunkNext = nullptr;
uint8_t* ChunkEnd = nullptr;
uint8_t* LastBlock = nullptr;

size_t& BlockSize(void* block) {
    return *reinterpret_cast<size_t*>(static_cast<uint8_t*>(block) - Header);
}

[[noreturn]] void Exit(int code) {
    for (;;)
        LinuxCall(__NR_exit_group, code);
}

} // namespace

extern "C" {

void* memcpy(void* destination, const void* source, size_t count) {
    void* to = destination;
    asm volatile("rep movsb" : "+D"(to), "+S"(source), "+c"(count) : : "memory");
    return destination;
}

void* memmove(void* destination, const void* source, size_t count) {
    uint8_t* to = static_cast<uint8_t*>(destination);
    const uint8_t* from = static_cast<const uint8_t*>(source);
    if (to <= from || to >= from + count)
        return memcpy(destination, source, count);
    while (count-- > 0)
        to[count] = from[count];
    return destination;
}

void* memset(void* destination, int value, size_t count) {
    void* to = destination;
    asm volatile("rep stosb" : "+D"(to), "+c"(count) : "a"(value) : "memory");
    return destination;
}

int memcmp(const void* a, const void* b, size_t count) {
    const uint8_t* x = static_cast<const uint8_t*>(a);
    const uint8_t* y = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < count; ++i)
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
    return 0;
}

size_t strlen(const char* text) {
    size_t length = 0;
    while (text[length] != '\0')
        ++length;
    return length;
}

void* malloc(size_t size) {
    size = (size + Header - 1) & ~(Header - 1);
    if (size > static_cast<size_t>(ChunkEnd - ChunkNext) || ChunkNext == nullptr) {
        const size_t chunk = size + Header > ChunkSize ? size + Header : ChunkSize;
        const long mapped = LinuxCall(__NR_mmap, 0, static_cast<long>(chunk),
                                      PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped < 0 && mapped > -4096)
            return nullptr;
        ChunkNext = reinterpret_cast<uint8_t*>(mapped);
        ChunkEnd = ChunkNext + chunk;
    }
    LastBlock = ChunkNext + Header;
    ChunkNext += Header + size;
    BlockSize(LastBlock) = size;
    return LastBlock;
}

void free(void* block) {
    if (block != nullptr && block == LastBlock) {
        ChunkNext = LastBlock - Header;
        LastBlock = nullptr;
    }
}

void* calloc(size_t count, size_t size) {
    if (size != 0 && count > static_cast<size_t>(-1) / size)
        return nullptr;
    void* block = malloc(count * size);
    return block != nullptr ? memset(block, 0, count * size) : nullptr;
}

void* realloc(void* block, size_t size) {
    if (block == nullptr)
        return malloc(size);
    const size_t old = BlockSize(block);
    if (block == LastBlock) {
        const size_t rounded = (size + Header - 1) & ~(Header - 1);
        if (rounded <= old + static_cast<size_t>(ChunkEnd - ChunkNext)) {
            ChunkNext = LastBlock + rounded;
            BlockSize(block) = rounded;
            return block;
        }
    }
    void* moved = malloc(size);
    if (moved != nullptr)
        memcpy(moved, block, old < size ? old : size);
    return moved;
}

[[noreturn]] void __stack_chk_fail() {
    LinuxWrite(2, "temp: stack smashed\n", 20);
    Exit(127);
}

// The kernel's stack: the argument count, the arguments, a null, the environment, a null, and
// the auxiliary vector, whose AT_RANDOM gives 16 random bytes for the stack guard.
[[noreturn]] __attribute__((used)) void StartProgram(long* stack) {
    const int argc = static_cast<int>(stack[0]);
    char** argv = reinterpret_cast<char**>(stack + 1);
    long* scan = stack + 1 + argc + 1;
    while (*scan != 0)
        ++scan;
    for (++scan; scan[0] != AT_NULL; scan += 2)
        if (scan[0] == AT_RANDOM)
            memcpy(&ThreadBlock[5], reinterpret_cast<void*>(scan[1]), sizeof ThreadBlock[5]);
    ThreadBlock[0] = reinterpret_cast<uint64_t>(ThreadBlock);
    LinuxCall(__NR_arch_prctl, ARCH_SET_FS, Arg(ThreadBlock));
    Exit(UnpackerMain(argc, argv));
}

__attribute__((naked, noreturn)) void _start() {
    asm("xor %ebp, %ebp\n\t"
        "mov %rsp, %rdi\n\t"
        "and $-16, %rsp\n\t"
        "call StartProgram");
}

} // extern "C"
