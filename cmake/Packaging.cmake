# The Debian package, made with CPack (`cpack -G DEB` in the build folder):
#
#   /usr/lib/game-installer/   install, cdinstall, the catalogues INST*.DIP, the unpacking
#                              program, the packer and the other tools; dos/ the DOS programs
#   /usr/bin/game-installer-*  the tools under names of their own
#   /usr/share/man/man1/       a manual page for each command
#
# The installer programs stay off PATH: `install` is the system's own command, and they are
# meant to be copied onto a distribution, which the packer does. The commands on PATH are links
# into the library folder, so the packer finds the programs beside itself.
set(INSTALLER_PACKAGE game-installer)
set(INSTALLER_PACKAGE_VERSION 1.0.0)

install(TARGETS program_floppy program_cd unpacker packer mkcatalogue screenshot
        RUNTIME DESTINATION ${INSTALLER_LIBRARY_DIR})
install(FILES ${INSTALLER_CATALOGUE_FILES} DESTINATION ${INSTALLER_LIBRARY_DIR})
install(FILES ${INSTALLER_CATALOGUE_SOURCES} DESTINATION ${INSTALLER_LIBRARY_DIR}/catalogue)
if(TARGET dos_install AND TARGET dos_cdinstall AND TARGET dos_unpacker_program)
  install(FILES ${INSTALLER_DIST_DIR}/dos/INSTALL.COM ${INSTALLER_DIST_DIR}/dos/CDINSTAL.COM
                ${INSTALLER_DIST_DIR}/dos/UNPACKER.EXE
          DESTINATION ${INSTALLER_LIBRARY_DIR}/dos)
endif()

# The commands on PATH and the programs they run.
set(INSTALLER_COMMANDS
  pack=packer
  mkcatalogue=mkcatalogue
  screenshot=screenshot)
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

# Manual pages, compressed as Debian keeps them.
file(GLOB INSTALLER_MAN_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/*.1)
set(compressed_pages)
foreach(page IN LISTS INSTALLER_MAN_PAGES)
  get_filename_component(name ${page} NAME)
  set(compressed ${CMAKE_BINARY_DIR}/package/man/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/package/man
    COMMAND gzip -9n -c ${page} > ${compressed}
    DEPENDS ${page}
    VERBATIM)
  list(APPEND compressed_pages ${compressed})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${compressed_pages})
install(FILES ${compressed_pages} DESTINATION share/man/man1)
install(FILES ${CMAKE_SOURCE_DIR}/tools/packer/README.md DESTINATION share/doc/${INSTALLER_PACKAGE}
        RENAME packing.md)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${INSTALLER_PACKAGE})
set(CPACK_PACKAGE_VERSION ${INSTALLER_PACKAGE_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "full-screen text-mode installer for a game on floppies or a CD, and its packer")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"The installer copies a game from numbered volume files on several floppies or one CD onto
a hard disk, in an 80x25 colour text screen: a welcome screen, an options form for the
source, the destination and the directory, disk prompts and the closing lines. It comes in
two editions, for floppies and for a CD, as Linux terminal programs and, when built, as DOS
programs. The packer turns a game's folders into the volume files and lays them out on the
media with the installer: floppy disk folders and images, or a CD folder.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Game installer developers <game-installer@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
find_program(INSTALLER_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(INSTALLER_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # Without dpkg-dev the libraries are named by hand.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libncursesw6, libtinfo6, libzip4, libpng16-16, zlib1g")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "mtools, console-data")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "dosbox")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Only what the rules above install goes into the package, not the tests' own.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/")
include(CPack)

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
  add_test(NAME package.help-matches-manual-pages
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tests/package/help_test.py
      --man ${CMAKE_SOURCE_DIR}/docs/man --package ${INSTALLER_PACKAGE}
      --tool pack=$<TARGET_FILE:packer> --tool mkcatalogue=$<TARGET_FILE:mkcatalogue>
      --tool screenshot=$<TARGET_FILE:screenshot> --tool unpacker=$<TARGET_FILE:unpacker>)
endif()
