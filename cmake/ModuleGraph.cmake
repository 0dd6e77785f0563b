# The module graph. Each module is a folder of the source root built as the
# target ferrodex_<folder>; a module may include the headers of the modules
# its target links, directly or through them, and the shared headers.
#
# A link to a target of the project that is no module of this source root
# (ferrodex_host for the runner's rooms) lets the module include that
# target's folder, as the project root's own headers.
#
# ferrodex_check_includes() writes the graph from the targets' links and adds
# a build step, part of ALL, that fails on an include crossing the graph the
# wrong way. Includes that still cross it, on their way out, are listed in a
# module target's FERRODEX_INCLUDE_EXCEPTIONS property as file:include
# entries (the file relative to the module's folder); an entry that no longer
# matches an include fails the check too, so the list only shrinks.
function(ferrodex_check_includes)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;SOURCE_ROOT;SHARED;GRAPH_FILE;INCLUDE_PREFIX" "MODULES")
  if(NOT arg_NAME)
    set(arg_NAME ferrodex_include_check)
  endif()
  set(shared_args)
  if(arg_SHARED)
    set(shared_args --shared ${arg_SHARED})
  endif()
  if(arg_INCLUDE_PREFIX)
    list(APPEND shared_args --include-prefix ${arg_INCLUDE_PREFIX})
  endif()
  set(graph "")
  foreach(module IN LISTS arg_MODULES)
    set(target ferrodex_${module})
    string(APPEND graph "depends\t${module}\t$<TARGET_PROPERTY:${target},LINK_LIBRARIES>\n")
    string(APPEND graph
      "except\t${module}\t$<TARGET_PROPERTY:${target},FERRODEX_INCLUDE_EXCEPTIONS>\n")
  endforeach()
  file(GENERATE OUTPUT ${arg_GRAPH_FILE} CONTENT "${graph}")

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${arg_SOURCE_ROOT}/*.cpp ${arg_SOURCE_ROOT}/*.h)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${arg_NAME}.checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/check_includes.py
      --graph ${arg_GRAPH_FILE} --source-root ${arg_SOURCE_ROOT} ${shared_args}
      --stamp ${stamp}
    DEPENDS ${PROJECT_SOURCE_DIR}/scripts/check_includes.py ${arg_GRAPH_FILE} ${sources}
    COMMENT "Checking that includes follow the module graph"
    VERBATIM)
  add_custom_target(${arg_NAME} ALL DEPENDS ${stamp})
endfunction()
