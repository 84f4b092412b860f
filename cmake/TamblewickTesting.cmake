find_package(GTest REQUIRED)
include(GoogleTest)
find_program(TAMBLEWICK_CJPEG cjpeg DOC "libjpeg-turbo's cjpeg, the oracle of the encoder tests")

# Where a test finds its outside material; each test skips with a note when a path is empty or absent.
function(tamblewick_test_definitions target)
  target_compile_definitions(${target} PRIVATE
    TAMBLEWICK_BMPSUITE_DIR="${TAMBLEWICK_BMPSUITE_DIR}"
    TAMBLEWICK_CJPEG="${TAMBLEWICK_CJPEG}"
    TAMBLEWICK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TAMBLEWICK_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(TARGET tamblewick-cli)
    add_dependencies(${target} tamblewick-cli)
    target_compile_definitions(${target} PRIVATE TAMBLEWICK_CLI="$<TARGET_FILE:tamblewick-cli>")
  endif()
endfunction()

# Every test carries one of three labels, so that one kind runs alone (ctest -L unit):
#   unit    the code in the test's own process, quick;
#   system  the programs or child processes of the test's own (killed, limited, run as another
#           user), a mounted file system, an outside tool or the whole BMP Suite: slower;
#   gui     the window's tests, offscreen.
# A GoogleTest program is a unit test unless tests/CMakeLists.txt names it in
# TAMBLEWICK_SYSTEM_TESTS. One label each: gtest_discover_tests would split a list of labels
# into further properties, and lose the timeout after it.

# One GoogleTest program per source file, named after it, each case its own CTest test.
function(tamblewick_add_gtest source)
  get_filename_component(name "${source}" NAME_WE)
  set(label unit)
  set(timeout 300)
  if(name IN_LIST TAMBLEWICK_SYSTEM_TESTS)
    set(label system)
    if(TAMBLEWICK_SYSTEM_TEST_TIMEOUT)
      set(timeout ${TAMBLEWICK_SYSTEM_TEST_TIMEOUT})
    endif()
  endif()
  if(name IN_LIST TAMBLEWICK_SHORT_TESTS)
    set(timeout ${TAMBLEWICK_SHORT_TEST_TIMEOUT})
  endif()
  add_executable(${name} "${source}")
  target_link_libraries(${name} PRIVATE ${ARGN} tamblewick_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  tamblewick_set_warnings(${name})
  tamblewick_test_definitions(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${label} TIMEOUT ${timeout})
endfunction()

# One QtTest program per source file, run without a display.
function(tamblewick_add_qtest source)
  get_filename_component(name "${source}" NAME_WE)
  add_executable(${name} "${source}")
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE ${ARGN} Qt6::Test tamblewick_test_support)
  tamblewick_set_warnings(${name})
  tamblewick_test_definitions(${name})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS gui TIMEOUT 300
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software")
endfunction()
