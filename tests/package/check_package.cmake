# Installs the build into a fresh prefix, then has the consumer project find
# the package: once with a version the package satisfies, which must build
# and run, and once with the next major version, which must be refused.
file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command}\nfailed (${status}):\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
if(NOT EXISTS ${prefix}/${DOCDIR}/reference.md)
  message(FATAL_ERROR "the reference is not installed in ${DOCDIR}")
endif()

string(REGEX MATCH "^[0-9]+" major "${VERSION}")
set(common -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX}
  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" -DEXPECTED_VERSION=${VERSION})

run(${CMAKE_COMMAND} -S ${CONSUMER} -B ${WORK}/found ${common} -DWANTED_VERSION=${major}.0)
run(${CMAKE_COMMAND} --build ${WORK}/found)
run(${WORK}/found/consumer)
if(NOT run_output MATCHES "module ${prefix}/")
  message(FATAL_ERROR "the consumer did not load the installed module:\n${run_output}")
endif()

math(EXPR next "${major} + 1")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${CONSUMER} -B ${WORK}/refused ${common} -DWANTED_VERSION=${next}.0
  RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(status EQUAL 0)
  message(FATAL_ERROR "find_package(Ferrodex ${next}.0) was satisfied by ${VERSION}")
endif()
message(STATUS "the installed package ${VERSION} was found, built against and loaded")
