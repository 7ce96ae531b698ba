# Hardening of optimised builds, as Debian's dpkg-buildflags gives it to a
# package built with hardening=+all: the strong stack protector, fortified C
# library calls (_FORTIFY_SOURCE=3 where the compiler can size buffers at run
# time, 2 elsewhere), format-string checks, stack-clash and control-flow
# protection where the compiler has them, a position-independent executable,
# and full RELRO with immediate binding. Applies to every target of the
# project unless LEKTAB_HARDENING is OFF. Left out of unoptimised builds
# (_FORTIFY_SOURCE needs the optimiser and warns without it) and of sanitizer
# and fuzz builds, whose instrumentation and runtimes clash with it.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

set(lektab_optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
if(NOT LEKTAB_HARDENING OR LEKTAB_SANITIZE OR LEKTAB_FUZZ)
  return()
endif()

check_pie_supported(OUTPUT_VARIABLE lektab_pie_output LANGUAGES CXX)
if(CMAKE_CXX_LINK_PIE_SUPPORTED)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
else()
  message(WARNING "lektab: the linker cannot build a position-independent executable: ${lektab_pie_output}")
endif()

if((CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
   OR (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 10))
  set(lektab_fortify 3)
else()
  set(lektab_fortify 2)
endif()

set(lektab_hardening -fstack-protector-strong -Wformat -Werror=format-security)
foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "lektab_has${flag}" result)
  check_cxx_compiler_flag(${flag} ${result})
  if(${result})
    list(APPEND lektab_hardening ${flag})
  endif()
endforeach()

# Undefined first: a toolchain or CXXFLAGS that sets its own level would
# otherwise draw a redefinition warning.
add_compile_options("$<${lektab_optimised}:${lektab_hardening};-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${lektab_fortify}>")
add_link_options("$<${lektab_optimised}:LINKER:-z,relro;LINKER:-z,now>")
