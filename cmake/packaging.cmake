# Installation beyond the program itself, and the Debian package: the manual
# page (its version filled in from the project's), the changelog and the
# copyright file (Debian's machine-readable format) go into the install tree,
# CPack builds a .deb from it (dependencies from dpkg-shlibdeps). The package's
# tests are in tests/package.
include(GNUInstallDirs)

configure_file(${PROJECT_SOURCE_DIR}/doc/lektab.1.in ${PROJECT_BINARY_DIR}/lektab.1 @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/doc/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/lektab.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_BINARY_DIR}/changelog ${PROJECT_SOURCE_DIR}/doc/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lektab)
set(CPACK_PACKAGE_VENDOR "The lektab developers")
# LEKTAB_MAINTAINER (declared with the other options) is the one place that
# names the maintainer: here and in the changelog's sign-off.
set(CPACK_PACKAGE_CONTACT "${LEKTAB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen converter of a column table into a 2000-byte lookup table")
# Lines of at most 79 characters, as Debian wants them shown.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "lektab reads zorvinta.txt, a table of fixed-length records with three\n"
  "numeric columns, shows its first line on a column ruler whose markers can\n"
  "be moved, converts every record while showing it in three windows, writes\n"
  "the 2000-byte lookup table lektion.lis and lists it.\n"
  "\n"
  "A port of a German DOS-era tool to Linux terminals, with a German user\n"
  "interface; it needs a terminal of at least 80 by 25 cells.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# The .deb installs below /usr, CPack's default for it (no
# CPACK_PACKAGING_INSTALL_PREFIX, which would put the source package's files
# below usr/ as well).
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends from the libraries the program links (libc6, libtinfo6, ...).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debian ships manual pages and the changelog compressed and programs without
# the compiler's notes; the plain install keeps them as they are.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian-tree.cmake)
set(CPACK_LEKTAB_MANDIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_LEKTAB_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_LEKTAB_BINDIR ${CMAKE_INSTALL_BINDIR})
set(CPACK_LEKTAB_STRIP ${CMAKE_STRIP})

# The source package (cmake --build <dir> --target package_source): the
# checkout as git holds it, a .tar.xz, without git's own files, build folders
# (build*/ and out/ at the top, where the presets and .gitignore put them) or
# editors' swap files.
set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME "lektab-${PROJECT_VERSION}")
# CPack writes the patterns into its configuration file as strings, so each
# backslash of a pattern is doubled here.
string(REPLACE "." "\\\\." lektab_source_regex "${PROJECT_SOURCE_DIR}")
set(CPACK_SOURCE_IGNORE_FILES "^${lektab_source_regex}/\\\\.git(/|$)" "^${lektab_source_regex}/build[^/]*/"
                              "^${lektab_source_regex}/out/" "\\\\.swp$")
include(CPack)
