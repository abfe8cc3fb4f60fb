# Real 16-bit DOS programs from the same sources: gcc compiles freestanding 386 code for real
# mode, ld links it with a script of ours into one segment, objcopy writes the bare image.

set(DOS_STACK_SIZE 8192 CACHE STRING "Bytes of stack of the DOS programs")

set(DOS_TOOLCHAIN_FOUND FALSE)
set(DOS_TOOLCHAIN_PROBLEM "")
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(DOS_TOOLCHAIN_PROBLEM "the C++ compiler is not gcc (${CMAKE_CXX_COMPILER_ID})")
elseif(INSTALLER_SANITIZE)
  set(DOS_TOOLCHAIN_PROBLEM "the build uses the sanitizers")
else()
  find_program(DOS_LD NAMES ld ld.bfd)
  find_program(DOS_OBJCOPY NAMES objcopy)
  if(NOT DOS_LD OR NOT DOS_OBJCOPY)
    set(DOS_TOOLCHAIN_PROBLEM "ld or objcopy (binutils) is missing")
  else()
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
                    OUTPUT_VARIABLE DOS_GCC_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(probe ${CMAKE_BINARY_DIR}/CMakeFiles/dos_probe)
    file(WRITE ${probe}.cpp "#include <stdint.h>\nuint32_t Probe(uint32_t a) { return a / 3; }\n")
    execute_process(
      COMMAND ${CMAKE_CXX_COMPILER} -m16 -march=i386 -ffreestanding -nostdinc -isystem
              ${DOS_GCC_INCLUDE} -c ${probe}.cpp -o ${probe}.o
      RESULT_VARIABLE compiled OUTPUT_QUIET ERROR_QUIET)
    if(compiled EQUAL 0)
      execute_process(COMMAND ${DOS_LD} -m elf_i386 -r ${probe}.o -o ${probe}.r.o
                      RESULT_VARIABLE linked OUTPUT_QUIET ERROR_QUIET)
    endif()
    if(NOT compiled EQUAL 0)
      set(DOS_TOOLCHAIN_PROBLEM "${CMAKE_CXX_COMPILER} cannot compile with -m16")
    elseif(NOT linked EQUAL 0)
      set(DOS_TOOLCHAIN_PROBLEM "${DOS_LD} cannot link elf_i386")
    else()
      set(DOS_TOOLCHAIN_FOUND TRUE)
    endif()
  endif()
endif()

set(DOS_CXX_FLAGS
  -m16 -march=i386 -Os -ffreestanding -nostdinc -isystem ${DOS_GCC_INCLUDE}
  -fno-exceptions -fno-rtti -fno-pic -fno-asynchronous-unwind-tables -fno-unwind-tables
  -fno-threadsafe-statics -fno-stack-protector -fno-delete-null-pointer-checks
  -mpreferred-stack-boundary=2 -fomit-frame-pointer -mgeneral-regs-only
  -ffunction-sections -fdata-sections)

# An object library of sources compiled for DOS; `edition` is 0 (floppy) or 1 (CD).
function(add_dos_objects name edition)
  add_library(${name} OBJECT ${ARGN})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE INSTALLER_EDITION_CD=${edition})
  target_compile_options(${name} PRIVATE ${DOS_CXX_FLAGS})
endfunction()

# A program from object libraries, a .COM or an MZ .EXE by the output's extension (both one
# segment for code, data and stack): the link fails when the image, its data or its stack would
# not fit in the segment, and prints how much of it is used.
function(add_dos_program target output)
  set(objects)
  foreach(library ${ARGN})
    list(APPEND objects $<TARGET_OBJECTS:${library}>)
  endforeach()
  get_filename_component(name ${output} NAME_WE)
  get_filename_component(folder ${output} DIRECTORY)
  set(elf ${CMAKE_CURRENT_BINARY_DIR}/${name}.elf)
  get_filename_component(extension ${output} EXT)
  string(TOUPPER "${extension}" extension)
  if(extension STREQUAL ".EXE")
    set(script ${CMAKE_SOURCE_DIR}/platform/dos/Exe.ld)
  else()
    set(script ${CMAKE_SOURCE_DIR}/platform/dos/Com.ld)
  endif()
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${DOS_LD} -m elf_i386 -T ${script} --gc-sections --no-warn-rwx-segments
            --defsym=__stack_size=${DOS_STACK_SIZE} --print-memory-usage
            -Map=${CMAKE_CURRENT_BINARY_DIR}/${name}.map -o ${elf} ${objects}
    COMMAND ${DOS_OBJCOPY} -O binary ${elf} ${output}
    DEPENDS ${ARGN} ${objects} ${script}
    COMMAND_EXPAND_LISTS
    COMMENT "Linking DOS program ${output}")
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()
