# Turns the scdoc source of a manual page into roff, dated by SOURCE_DATE_EPOCH.
#   cmake -DSCDOC=... -DSOURCE=... -DPAGE=... -DEPOCH=seconds -P ManualPage.cmake
set(ENV{SOURCE_DATE_EPOCH} ${EPOCH})
execute_process(COMMAND ${SCDOC} INPUT_FILE ${SOURCE}
  OUTPUT_VARIABLE roff ERROR_VARIABLE reason RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "scdoc could not read ${SOURCE}: ${reason}")
endif()
# Names and paths must read as they are typed: no word is hyphenated at a
# line's end (the man macros take hyphenation from HY at .TH).
string(REPLACE "\n.TH " "\n.nr HY 0\n.TH " roff "${roff}")
file(WRITE ${PAGE} "${roff}")
