# Installation beyond the program itself, and the Debian package: the manual
# page (its version filled in from the project's), the changelog and the
# copyright file (Debian's machine-readable format) go into the install tree,
# CPack builds a .deb from it (dependencies from dpkg-shlibdeps), and the
# package tests are registered here: one builds and unpacks the .deb, the
# others run lintian and hardening-check on it, lint its manual page and run
# the unpacked program in a pseudo-terminal. Included by the top-level
# CMakeLists after the tests.
include(GNUInstallDirs)

# The one place that names the package's maintainer: the Maintainer field and
# the changelog's sign-off.
set(LEKTAB_MAINTAINER "Lektab Maintainers <maintainers@lektab.example.org>"
    CACHE STRING "Maintainer of the Debian package, as 'Name <address>'")

configure_file(${PROJECT_SOURCE_DIR}/doc/lektab.1.in ${PROJECT_BINARY_DIR}/lektab.1 @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/doc/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/lektab.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_BINARY_DIR}/changelog ${PROJECT_SOURCE_DIR}/doc/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lektab)
set(CPACK_PACKAGE_VENDOR "The lektab developers")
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
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends from the libraries the program links (libc6, libtinfo6, ...).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debian ships manual pages and the changelog compressed and programs without
# the compiler's notes; the plain install keeps them as they are.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/compress-manpages.cmake
                            ${PROJECT_SOURCE_DIR}/cmake/debian-tree.cmake)
set(CPACK_LEKTAB_MANDIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_LEKTAB_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_LEKTAB_BINDIR ${CMAKE_INSTALL_BINDIR})
set(CPACK_LEKTAB_STRIP ${CMAKE_STRIP})
include(CPack)

# A sanitized build links the sanitizer runtimes, which no package should
# depend on: the package is tested in the ordinary build only.
if(LEKTAB_TESTS AND NOT LEKTAB_SANITIZE)
  # Builds the .deb into its own folder (never over a package made by hand),
  # unpacks it and checks its contents; the unpacked program is then run by
  # package_e2e_test.
  set(LEKTAB_PACKAGE_SCRATCH ${PROJECT_BINARY_DIR}/package-test)
  add_test(NAME package_deb
           COMMAND ${PROJECT_SOURCE_DIR}/tests/package/package_test.sh
                   ${PROJECT_BINARY_DIR} ${LEKTAB_PACKAGE_SCRATCH} ${PROJECT_SOURCE_DIR} ${CMAKE_COMMAND}
                   ${CMAKE_CPACK_COMMAND})
  set_tests_properties(package_deb PROPERTIES LABELS package FIXTURES_SETUP lektab_package TIMEOUT 300)

  # lintian and hardening-check on what package_deb built; skipped (status 77)
  # where the tool is not installed.
  add_test(NAME package_lintian
           COMMAND ${PROJECT_SOURCE_DIR}/tests/package/lintian_test.sh ${LEKTAB_PACKAGE_SCRATCH})
  add_test(NAME package_hardening
           COMMAND ${PROJECT_SOURCE_DIR}/tests/package/hardening_test.sh
                   ${LEKTAB_PACKAGE_SCRATCH}/root/usr/bin/lektab ${CMAKE_CXX_COMPILER})
  set_tests_properties(package_lintian package_hardening PROPERTIES
    LABELS package FIXTURES_REQUIRED lektab_package SKIP_RETURN_CODE 77 TIMEOUT 120)

  # The manual page as groff and mandoc read it: any warning fails.
  add_test(NAME manpage_lint COMMAND ${PROJECT_SOURCE_DIR}/tests/package/manpage_test.sh ${PROJECT_BINARY_DIR}/lektab.1)
  set_tests_properties(manpage_lint PROPERTIES LABELS package SKIP_RETURN_CODE 77)

  if(TARGET e2eharness)
    # tests/e2e builds every *_e2e_test.cpp; only the registration with the
    # package fixture is made here.
    if(NOT TARGET package_e2e_test)
      add_executable(package_e2e_test ${PROJECT_SOURCE_DIR}/tests/e2e/package_e2e_test.cpp)
      lektab_target_options(package_e2e_test)
      target_link_libraries(package_e2e_test PRIVATE e2eharness GTest::gtest_main)
    endif()
    add_test(NAME package_e2e COMMAND package_e2e_test)
    set_tests_properties(package_e2e PROPERTIES
      LABELS "package;e2e" FIXTURES_REQUIRED lektab_package TIMEOUT 120
      ENVIRONMENT "LEKTAB_PACKAGED_BINARY=${LEKTAB_PACKAGE_SCRATCH}/root/usr/bin/lektab")
  endif()
endif()
