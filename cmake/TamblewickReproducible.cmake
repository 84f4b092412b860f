# The same sources give the same package wherever and whenever they are built: no build folder's
# path in the programs, and one date for every time the tools record (the resource compiler's
# file times, the package's file times), taken from the Debian changelog's latest entry, or the
# commit when there is no dpkg-parsechangelog, unless SOURCE_DATE_EPOCH is set already.

# The source folder becomes ".", the build folder (often inside it) "build"; the build folder's
# map comes last, so GCC, which takes the last match, tries it first.
add_compile_options("-ffile-prefix-map=${CMAKE_SOURCE_DIR}=." "-ffile-prefix-map=${CMAKE_BINARY_DIR}=build")

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(TAMBLEWICK_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  find_program(TAMBLEWICK_DPKG_PARSECHANGELOG dpkg-parsechangelog)
  find_package(Git QUIET)
  set(TAMBLEWICK_SOURCE_DATE_EPOCH "")
  if(TAMBLEWICK_DPKG_PARSECHANGELOG)
    execute_process(
      COMMAND "${TAMBLEWICK_DPKG_PARSECHANGELOG}" -l "${CMAKE_SOURCE_DIR}/packaging/debian/changelog" -S Timestamp
      OUTPUT_VARIABLE TAMBLEWICK_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT TAMBLEWICK_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$" AND GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
      WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
      OUTPUT_VARIABLE TAMBLEWICK_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
if(NOT TAMBLEWICK_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(STATUS "No date for a reproducible build: resource and package file times are the build's own")
  set(TAMBLEWICK_SOURCE_DATE_EPOCH "")
  return()
endif()
message(STATUS "Source date for reproducible builds: ${TAMBLEWICK_SOURCE_DATE_EPOCH}")

# rcc takes its date from the environment; a build started without SOURCE_DATE_EPOCH runs it
# through a wrapper that sets rcc's own override (a SOURCE_DATE_EPOCH set at build time still wins).
if(TARGET Qt6::rcc)
  get_target_property(tamblewick_rcc Qt6::rcc LOCATION)
  set(tamblewick_rcc_wrapper "${CMAKE_BINARY_DIR}/rcc-at-source-date")
  file(CONFIGURE OUTPUT "${tamblewick_rcc_wrapper}" @ONLY CONTENT [=[#!/bin/sh
QT_RCC_SOURCE_DATE_OVERRIDE=@TAMBLEWICK_SOURCE_DATE_EPOCH@ exec "@tamblewick_rcc@" "$@"
]=])
  file(CHMOD "${tamblewick_rcc_wrapper}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set_target_properties(Qt6::rcc PROPERTIES IMPORTED_LOCATION "${tamblewick_rcc_wrapper}")
  get_target_property(tamblewick_rcc_configurations Qt6::rcc IMPORTED_CONFIGURATIONS)
  foreach(configuration IN LISTS tamblewick_rcc_configurations)
    set_target_properties(Qt6::rcc PROPERTIES IMPORTED_LOCATION_${configuration} "${tamblewick_rcc_wrapper}")
  endforeach()
endif()
