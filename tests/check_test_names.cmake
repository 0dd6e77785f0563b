# Lists the build's CTest names and refuses any that carries a dump of a
# parameter's bytes or an address, which would change from build to build.
#   cmake -DBUILD_DIR=... -DCTEST=... -P check_test_names.cmake
execute_process(COMMAND ${CTEST} --test-dir ${BUILD_DIR} -N
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest -N failed in ${BUILD_DIR}")
endif()
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]*" names "${listing}")
if(NOT names)
  message(FATAL_ERROR "ctest -N listed no tests in ${BUILD_DIR}")
endif()
set(unstable "")
foreach(name IN LISTS names)
  if(name MATCHES "GetParam\\(\\)|TypeParam|-byte object <|0x[0-9a-fA-F]+")
    string(APPEND unstable "\n  ${name}")
  endif()
endforeach()
if(unstable)
  message(FATAL_ERROR "test names that change from build to build:${unstable}")
endif()
