# Compiles the Windows version resource with windres, reads it back as text,
# and checks it against the project's version and against the version record
# of the built module, entry by entry.
#   cmake -DWINDRES=... -DPREPROCESSOR=... -DOBJCOPY=... -DRC=... -DINCLUDE=...
#         -DMODULE=... -DVERSION=... -DWORK=... -P check_resource.cmake
foreach(name WINDRES PREPROCESSOR OBJCOPY RC INCLUDE MODULE VERSION WORK)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "${name} is not given")
  endif()
endforeach()

execute_process(
  COMMAND ${WINDRES} --preprocessor=${PREPROCESSOR} --preprocessor-arg=-E
    --preprocessor-arg=-xc --preprocessor-arg=-DRC_INVOKED -I ${INCLUDE} -i ${RC} -O rc
  OUTPUT_VARIABLE resource ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "windres failed (${status}): ${errors}")
endif()

string(REPLACE "." ", " numbers "${VERSION}")
foreach(statement FILEVERSION PRODUCTVERSION)
  if(NOT resource MATCHES "\n ${statement} ${numbers}\n")
    message(FATAL_ERROR "no '${statement} ${numbers}' in the resource:\n${resource}")
  endif()
endforeach()

file(MAKE_DIRECTORY ${WORK})
execute_process(
  COMMAND ${OBJCOPY} -O binary --only-section=.ferrodex.version ${MODULE} ${WORK}/record.bin
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objcopy could not take the version record out of ${MODULE}")
endif()
file(STRINGS ${WORK}/record.bin record_lines REGEX "=")
list(LENGTH record_lines record_count)
string(REGEX MATCHALL "VALUE \"[A-Za-z]+\", \"" resource_values "${resource}")
list(LENGTH resource_values resource_count)
if(NOT record_count EQUAL resource_count)
  message(FATAL_ERROR
    "the record has ${record_count} entries, the resource ${resource_count} texts:\n${resource}")
endif()
foreach(line IN LISTS record_lines)
  string(FIND "${line}" "=" equals)
  string(SUBSTRING "${line}" 0 ${equals} key)
  math(EXPR start "${equals} + 1")
  string(SUBSTRING "${line}" ${start} -1 value)
  string(FIND "${resource}" "VALUE \"${key}\", \"${value}\"\n" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the resource lacks ${key} = '${value}':\n${resource}")
  endif()
endforeach()
message(STATUS "resource and record agree on ${record_count} entries, version ${numbers}")
