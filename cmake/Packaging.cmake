# The Debian package, made with CPack (`cpack -G DEB` in the build folder):
#
#   /usr/lib/game-installer/     install, cdinstall, the catalogues INST*.DIP, the unpacking
#                                program, the packer and the other tools; dos/ the DOS programs
#                                and the key feeder KEYS.COM
#   /usr/bin/game-installer-*    the tools under names of their own
#   /usr/share/man/man1/         a manual page for each command on PATH
#   /usr/share/man/man7/         the pages of the programs a distribution carries
#   /usr/share/doc/game-installer/  copyright, changelog, the README and the documents
#
# The installer programs stay off PATH: `install` is the system's own command, and they are
# meant to be copied onto a distribution, which the packer does. The commands on PATH are links
# into the library folder, so the packer finds the programs beside itself.
set(INSTALLER_PACKAGE game-installer)
set(package_files ${CMAKE_SOURCE_DIR}/cmake/debian)
# The changelog's newest entry gives the version, so that the two cannot disagree.
file(STRINGS ${package_files}/changelog newest LIMIT_COUNT 1)
string(REGEX REPLACE "^[^ ]+ \\(([^)]+)\\).*" "\\1" INSTALLER_PACKAGE_VERSION "${newest}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${package_files}/changelog)

install(TARGETS unpacker packer mkcatalogue screenshot keycapture preview-install
        preview-cdinstall
        RUNTIME DESTINATION ${INSTALLER_LIBRARY_DIR})
install(PROGRAMS ${INSTALLER_DIST_DIR}/install ${INSTALLER_DIST_DIR}/cdinstall
                 ${INSTALLER_TRY_PROGRAM}
        DESTINATION ${INSTALLER_LIBRARY_DIR})
install(FILES ${INSTALLER_CATALOGUE_FILES} DESTINATION ${INSTALLER_LIBRARY_DIR})
install(FILES ${INSTALLER_CATALOGUE_SOURCES} DESTINATION ${INSTALLER_LIBRARY_DIR}/catalogue)
# KEYS.COM, the key feeder, types a script into a DOS program under an emulator without a window.
if(TARGET dos_install AND TARGET dos_cdinstall AND TARGET dos_unpacker_program AND
   TARGET dos_keyfeeder_program)
  install(FILES ${INSTALLER_DIST_DIR}/dos/INSTALL.COM ${INSTALLER_DIST_DIR}/dos/CDINSTAL.COM
                ${INSTALLER_DIST_DIR}/dos/UNPACKER.EXE ${INSTALLER_DIST_DIR}/dos/KEYS.COM
          DESTINATION ${INSTALLER_LIBRARY_DIR}/dos)
endif()
# A stripped install (as CPack makes it) also drops what Debian's own builds strip: the
# compilers' version notes.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP AND EXISTS \"${CMAKE_STRIP}\")
    foreach(program install cdinstall unpacker packer mkcatalogue screenshot keycapture
                    preview-install preview-cdinstall)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-all --remove-section=.comment
                              --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${INSTALLER_LIBRARY_DIR}/\${program}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")

# The commands on PATH and the programs they run.
set(INSTALLER_COMMANDS
  pack=packer
  mkcatalogue=mkcatalogue
  screenshot=screenshot
  try=try)
set(package_links ${CMAKE_BINARY_DIR}/package/bin)
file(MAKE_DIRECTORY ${package_links})
foreach(command IN LISTS INSTALLER_COMMANDS)
  string(REPLACE "=" ";" pair ${command})
  list(GET pair 0 name)
  list(GET pair 1 program)
  file(CREATE_LINK ../${INSTALLER_LIBRARY_DIR}/${program} ${package_links}/${INSTALLER_PACKAGE}-${name}
       SYMBOLIC)
  install(FILES ${package_links}/${INSTALLER_PACKAGE}-${name} DESTINATION bin)
endforeach()

# Manual pages and documents, compressed as Debian keeps them: each goes to DESTINATION.
set(compressed_files)
function(install_compressed destination)
  set(files ${compressed_files})
  foreach(source IN LISTS ARGN)
    get_filename_component(name ${source} NAME)
    set(compressed ${CMAKE_BINARY_DIR}/package/${destination}/${name}.gz)
    add_custom_command(OUTPUT ${compressed}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/package/${destination}
      COMMAND gzip -9n -c ${source} > ${compressed}
      DEPENDS ${source}
      VERBATIM)
    install(FILES ${compressed} DESTINATION ${destination})
    list(APPEND files ${compressed})
  endforeach()
  set(compressed_files ${files} PARENT_SCOPE)
endfunction()
foreach(section IN ITEMS 1 7)
  file(GLOB pages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/*.${section})
  install_compressed(share/man/man${section} ${pages})
endforeach()
set(package_doc share/doc/${INSTALLER_PACKAGE})
file(GLOB documents CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)
install_compressed(${package_doc} ${CMAKE_SOURCE_DIR}/README.md ${package_files}/changelog)
install_compressed(${package_doc}/docs ${documents})
configure_file(${CMAKE_SOURCE_DIR}/tools/packer/README.md ${CMAKE_BINARY_DIR}/package/packing.md
               COPYONLY)
install_compressed(${package_doc} ${CMAKE_BINARY_DIR}/package/packing.md)
add_custom_target(package_documents ALL DEPENDS ${compressed_files})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/screens DESTINATION ${package_doc}/docs
        FILES_MATCHING PATTERN "*.png")
install(FILES ${package_files}/copyright DESTINATION ${package_doc})
install(FILES ${package_files}/lintian-overrides DESTINATION share/lintian/overrides
        RENAME ${INSTALLER_PACKAGE})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${INSTALLER_PACKAGE})
set(CPACK_PACKAGE_VERSION ${INSTALLER_PACKAGE_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "full-screen text-mode installer for a game on floppies or a CD, and its packer")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"The installer copies a game from numbered volume files on several floppies or
one CD onto a hard disk, in an 80x25 colour text screen: a welcome screen, an
options form for the source, the destination and the directory, disk prompts
and the closing lines. It comes in two editions, for floppies and for a CD, as
Linux terminal programs and, when built, as DOS programs. The packer turns a
game's folders into the volume files and lays them out on the media with the
installer: floppy disk folders and images, or a CD folder.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Game installer developers <game-installer@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
find_program(INSTALLER_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(INSTALLER_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # Without dpkg-dev the libraries are named by hand.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libncursesw6, libtinfo6, libzip4, libpng16-16, zlib1g")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "mtools, console-data, fuseiso")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "dosbox")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Only what the rules above install goes into the package, not the tests' own.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/")
include(CPack)

if(NOT BUILD_TESTING)
  return()
endif()
# Builds the package and installs it into a throwaway root, and for real where it may, then packs
# and installs the sample game with the installed tools.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  set(package_test_dos)
  if(TARGET dos_install)
    set(package_test_dos --dos-programs)
  endif()
  add_test(NAME package.installs-and-works
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tests/package/package_test.py
      --build ${CMAKE_BINARY_DIR} --sample ${SAMPLE_DIR} --package ${INSTALLER_PACKAGE}
      --library ${INSTALLER_LIBRARY_DIR} ${package_test_dos})
  set_tests_properties(package.installs-and-works PROPERTIES
    LABELS "package;no-sanitize" SKIP_RETURN_CODE 77 TIMEOUT 300)
  add_test(NAME package.lintian-clean
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tests/package/lintian_test.py
      --build ${CMAKE_BINARY_DIR})
  set_tests_properties(package.lintian-clean PROPERTIES
    LABELS "package;no-sanitize" SKIP_RETURN_CODE 77 TIMEOUT 300)
  # The README's first command, with stand-ins for cmake and the programs.
  add_test(NAME run-installer.arguments-progress-and-status
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tests/package/run_installer_test.py
      --source ${CMAKE_SOURCE_DIR})
  add_test(NAME package.help-matches-manual-pages
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tests/package/help_test.py
      --man ${CMAKE_SOURCE_DIR}/docs/man --package ${INSTALLER_PACKAGE}
      --tool pack=$<TARGET_FILE:packer> --tool mkcatalogue=$<TARGET_FILE:mkcatalogue>
      --tool screenshot=$<TARGET_FILE:screenshot> --tool unpacker=$<TARGET_FILE:unpacker>
      --tool try=${INSTALLER_TRY_PROGRAM})
endif()
