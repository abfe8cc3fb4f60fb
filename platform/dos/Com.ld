/* A .COM image: one 64 KiB segment that starts with the PSP, the code loaded at 100h, then the
   constants, the data, the zeroed data and the stack. Anything that would not fit in the segment
   fails the link. __stack_size comes from the build. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

MEMORY {
    segment (rwx) : ORIGIN = 0x100, LENGTH = 0xFF00
}

SECTIONS {
    .text 0x100 : {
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
