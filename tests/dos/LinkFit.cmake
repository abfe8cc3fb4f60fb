# Links the smoke program with a stack that cannot fit in its segment: the link must fail and
# say why. Called with LD, SCRIPT, OUTPUT and OBJECTS (a ;-list).
execute_process(
  COMMAND ${LD} -m elf_i386 -T ${SCRIPT} --gc-sections --no-warn-rwx-segments
          --defsym=__stack_size=0xF000 -o ${OUTPUT} ${OBJECTS}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "a program with a 60 KiB stack linked as a .COM")
endif()
if(NOT output MATCHES "does not fit|overflowed")
  message(FATAL_ERROR "the link failed without saying what does not fit:\n${output}")
endif()
message(STATUS "refused as it should be:\n${output}")
