# The hardening a Debian 12 package gets from dpkg-buildflags with hardening=+all (fortified libc
# calls, stack protector, format checks, read-only relocations bound at start, PIE), plus stack
# clash and control-flow protection where the compiler has them. The flags go in front of the
# packager's own CFLAGS, CXXFLAGS and LDFLAGS, so those still have the last word.
# Not for the sanitizer builds, whose runtimes replace the fortified calls and map memory their own way.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

set(tamblewick_hardening_compile -fstack-protector-strong -Wformat -Werror=format-security)
# Fortified calls need the optimiser; a packager who chose their own level of fortification keeps it.
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug" AND NOT "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}" MATCHES "_FORTIFY_SOURCE")
  list(PREPEND tamblewick_hardening_compile -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
endif()
foreach(flag IN ITEMS -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "TAMBLEWICK_HAS${flag}" result)
  check_cxx_compiler_flag(${flag} ${result})
  if(${result})
    list(APPEND tamblewick_hardening_compile ${flag})
  endif()
endforeach()
list(JOIN tamblewick_hardening_compile " " tamblewick_hardening_compile)
set(CMAKE_C_FLAGS "${tamblewick_hardening_compile} ${CMAKE_C_FLAGS}")
set(CMAKE_CXX_FLAGS "${tamblewick_hardening_compile} ${CMAKE_CXX_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS "-Wl,-z,relro -Wl,-z,now ${CMAKE_EXE_LINKER_FLAGS}")
set(CMAKE_SHARED_LINKER_FLAGS "-Wl,-z,relro -Wl,-z,now ${CMAKE_SHARED_LINKER_FLAGS}")

check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
