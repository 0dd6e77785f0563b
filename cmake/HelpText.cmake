# Generates the message window's help topics, as C++ data, from the manual
# page and the language reference, so that `help` and ferrodex(1) say the same.
#   ferrodex_help_text(OUTPUT_VARIABLE)   sets it to the generated .cpp
function(ferrodex_help_text out_var)
  if(NOT FERRODEX_MANUAL_SOURCE)
    message(FATAL_ERROR "the help needs the manual page: add docs/ before this folder")
  endif()
  set(script ${PROJECT_SOURCE_DIR}/cmake/help_text.py)
  set(language ${PROJECT_SOURCE_DIR}/docs/language.md)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/help_topics.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND Python3::Interpreter ${script}
      --manual ${FERRODEX_MANUAL_SOURCE} --language ${language} --output ${output}
    DEPENDS ${script} ${FERRODEX_MANUAL_SOURCE} ${language}
    COMMENT "Generating the help topics"
    VERBATIM)
  set(${out_var} ${output} PARENT_SCOPE)
endfunction()
