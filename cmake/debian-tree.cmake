# CPack pre-build script: finishes the staging tree as Debian's own tools
# would, between CPack's staging install and the packaging. The manual pages
# and the changelog are compressed with gzip -9n (no name, no time stamp: the
# same text gives the same bytes), and the programs lose the .comment and
# .note sections that CPack's plain strip leaves (the compilers' version
# strings), as dh_strip removes them. The plain install tree keeps all of them
# as they are.
# The source package has no staging tree of its own to finish.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(GZIP_COMMAND gzip REQUIRED)
set(tree "${CPACK_TEMPORARY_DIRECTORY}")

# Compresses every file of files in place; what names none is an error.
function(compress_all what files)
  if(NOT files)
    message(FATAL_ERROR "no ${what} found under ${tree}")
  endif()
  foreach(file ${files})
    execute_process(COMMAND ${GZIP_COMMAND} -9nf ${file} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "gzip failed on ${file}")
    endif()
  endforeach()
endfunction()

file(GLOB_RECURSE pages "${tree}/*.[1-9]")
list(FILTER pages INCLUDE REGEX "/${CPACK_LEKTAB_MANDIR}/man[1-9]/[^/]+$")
compress_all("manual page" "${pages}")
file(GLOB_RECURSE changelogs "${tree}/*/${CPACK_LEKTAB_DOCDIR}/changelog")
compress_all("changelog in ${CPACK_LEKTAB_DOCDIR}" "${changelogs}")

if(NOT CPACK_LEKTAB_STRIP)
  message(FATAL_ERROR "no strip program: the package would keep the compilers' notes")
endif()
file(GLOB_RECURSE programs "${tree}/*/${CPACK_LEKTAB_BINDIR}/*")
foreach(program ${programs})
  execute_process(COMMAND ${CPACK_LEKTAB_STRIP} --remove-section=.comment --remove-section=.note ${program}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "strip failed on ${program}")
  endif()
endforeach()
