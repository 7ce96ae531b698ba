# CPack pre-build script: compresses the manual pages in the staging tree with
# gzip -9n (no name, no time stamp: the same page gives the same bytes), as
# Debian packages carry them. Runs between CPack's staging install and the
# packaging, so the plain install tree keeps its uncompressed pages.
find_program(GZIP_COMMAND gzip REQUIRED)
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_DIRECTORY}/*.[1-9]")
list(FILTER pages INCLUDE REGEX "/${CPACK_LEKTAB_MANDIR}/man[1-9]/[^/]+$")
foreach(page ${pages})
  execute_process(COMMAND ${GZIP_COMMAND} -9nf ${page} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${page}")
  endif()
endforeach()
if(NOT pages)
  message(FATAL_ERROR "no manual page found under ${CPACK_TEMPORARY_DIRECTORY}")
endif()
