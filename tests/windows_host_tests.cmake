# The emulated host's and the command's tests in the Windows build, run
# under Wine like the other Windows test programs (tests/windows sets up
# GoogleTest and the emulator); left out where there is no Wine for the
# target.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  return()
endif()

# The programs are listed when the tests run, under the emulator, rather
# than when they are built.
include(GoogleTest)
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# Test programs run where no mingw-w64 DLL is installed.
add_link_options(-static)

function(ferrodex_discover_tests target label)
  gtest_discover_tests(${target}
    NO_PRETTY_TYPES NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS ${label}
    ${ARGN})
endfunction()

# The shared fixtures that need no POSIX: temporary folders and a Lingo
# object driven through the strict host (the forked children are POSIX's).
add_library(ferrodex_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/support/temp_dir.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support/lingo_object.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support/lingo_test.cpp)
target_include_directories(ferrodex_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(ferrodex_test_support PUBLIC ferrodex_core ferrodex_host GTest::gmock)

add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/host ${CMAKE_BINARY_DIR}/tests/host)
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/xtra ${CMAKE_BINARY_DIR}/tests/xtra)
if(FERRODEX_BUILD_COMMAND)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/runner ${CMAKE_BINARY_DIR}/tests/runner)
endif()
