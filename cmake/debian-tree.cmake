# CPack pre-build script, run after compress-manpages.cmake: finishes the
# staging tree as Debian's own tools would. The changelog is compressed with
# gzip -9n (same text, same bytes), and the programs lose the .comment and
# .note sections that CPack's plain strip leaves (the compilers' version
# strings), as dh_strip removes them. The plain install tree keeps both as
# they are.
find_program(GZIP_COMMAND gzip REQUIRED)
set(tree "${CPACK_TEMPORARY_DIRECTORY}")

file(GLOB_RECURSE changelogs "${tree}/*/${CPACK_LEKTAB_DOCDIR}/changelog")
if(NOT changelogs)
  message(FATAL_ERROR "no changelog found under ${tree}/.../${CPACK_LEKTAB_DOCDIR}")
endif()
foreach(changelog ${changelogs})
  execute_process(COMMAND ${GZIP_COMMAND} -9nf ${changelog} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${changelog}")
  endif()
endforeach()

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
