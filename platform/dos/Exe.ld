/* An MZ .EXE with the memory of a .COM: one 64 KiB segment that starts with the PSP, the code at
   100h, the constants, the data, the zeroed data and the stack. The header asks DOS for exactly
   the zeroed data and the stack beyond the image and starts the program with CS and SS at the
   PSP (-10h from the load segment), so the start-up code is the same as for a .COM. Unlike a
   .COM, DOS loads only the image the header names: data appended to the file stays on disk.
   Anything that would not fit in the segment fails the link. __stack_size comes from the
   build. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

MEMORY {
    segment (rwx) : ORIGIN = 0x100, LENGTH = 0xFF00
}

SECTIONS {
    .header 0 : AT(0) {
        SHORT(0x5A4D)                                /* "MZ" */
        SHORT((__image_end - 0x100 + 32) % 512)      /* bytes in the last page */
        SHORT((__image_end - 0x100 + 32 + 511) / 512) /* pages */
        SHORT(0)                                     /* relocations */
        SHORT(2)                                     /* header paragraphs */
        SHORT(__memory_paragraphs - (__image_end + 15) / 16) /* minimum extra paragraphs */
        SHORT(__memory_paragraphs - (__image_end + 15) / 16) /* maximum */
        SHORT(0xFFF0)                                /* SS: the PSP */
        SHORT(__stack_top & 0xFFFF)                  /* SP */
        SHORT(0)                                     /* checksum */
        SHORT(_start)                                /* IP */
        SHORT(0xFFF0)                                /* CS: the PSP */
        SHORT(0x1C)                                  /* relocation table */
        SHORT(0)                                     /* overlay */
        LONG(0)                                      /* to 32 bytes */
    }
    .text 0x100 : AT(32) {
        KEEP(*(.startup))
        *(.text .text.*)
    } > segment
    .rodata : {
        *(.rodata .rodata.*)
    } > segment
    .init_array : {
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array .ctors))
        __init_array_end = .;
    } > segment
    .data : {
        *(.data .data.*)
    } > segment
    __image_end = .;
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        __bss_end = .;
    } > segment
    .stack (NOLOAD) : ALIGN(16) {
        __stack_bottom = .;
        . += __stack_size;
        __stack_top = .;
    } > segment
    /* The PSP starts the segment, so this is the whole program in paragraphs. */
    __memory_paragraphs = (__stack_top + 15) / 16;

    ASSERT(__image_end <= 0x10000, "the code and data do not fit in a .COM segment")
    ASSERT(__bss_end <= 0x10000, "the zeroed data does not fit in the .COM segment")
    ASSERT(__stack_top <= 0x10000, "the stack does not fit in the .COM segment")

    /DISCARD/ : {
        *(.comment) *(.note*) *(.eh_frame*) *(.gnu.*)
    }
}
