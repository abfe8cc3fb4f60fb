// The few routines that the compiler calls by name even in a freestanding program. They are
// written with string instructions so that the compiler cannot turn them back into calls to
// themselves.
#include <stddef.h>
#include <stdint.h>

extern "C" {

void* memcpy(void* destination, const void* source, size_t count) {
    void* d = destination;
    asm volatile("rep movsb (%%esi), %%es:(%%edi)"
                 : "+D"(d), "+S"(source), "+c"(count)
                 :
                 : "memory");
    return destination;
}

void* memset(void* destination, int value, size_t count) {
    void* d = destination;
    asm volatile("rep stosb %%al, %%es:(%%edi)" : "+D"(d), "+c"(count) : "a"(value) : "memory");
    return destination;
}

void* memmove(void* destination, const void* source, size_t count) {
    if (destination <= source || static_cast<const uint8_t*>(source) + count <= destination)
        return memcpy(destination, source, count);
    // Overlapping with the destination above: copy from the top down.
    void* d = static_cast<uint8_t*>(destination) + count - 1;
    const void* s = static_cast<const uint8_t*>(source) + count - 1;
    asm volatile("std\n\t"
                 "rep movsb (%%esi), %%es:(%%edi)\n\t"
                 "cld"
                 : "+D"(d), "+S"(s), "+c"(count)
                 :
                 : "memory");
    return destination;
}

int memcmp(const void* a, const void* b, size_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(a);
    const uint8_t* q = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < count; ++i)
        if (p[i] != q[i])
            return p[i] < q[i] ? -1 : 1;
    return 0;
}

// Static objects with destructors register them here; the program ends through DOS, which
// frees everything, so nothing needs to run.
void* __dso_handle = nullptr;
int __cxa_atexit(void (*)(void*), void*, void*) {
    return 0;
}
void __cxa_pure_virtual() {
    for (;;) {
    }
}
}
