# Runs qel_make_demo_data with options in an empty folder: options are never
# taken for the data folder, an unknown one fails with the usage, and "--"
# lets a folder whose name starts with '-' follow.
# -DTOOL=<program> -DWORK=<scratch folder>
# Each case: arguments (comma separated)|exit code|text in the output.
set(cases
  "--help|0|usage:"
  "-h|0|usage:"
  "--bogus|2|unknown option --bogus"
  "-x,out|2|unknown option -x"
  "out,--help|0|usage:"
  "--,-dash|0|demo data written to -dash")
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" fields "${c}")
  list(GET fields 0 args)
  list(GET fields 1 want_rc)
  list(GET fields 2 want_text)
  string(REPLACE "," ";" args "${args}")
  file(REMOVE_RECURSE "${WORK}")
  file(MAKE_DIRECTORY "${WORK}")
  string(REPLACE ";" " " shown "${args}")
  execute_process(COMMAND "${TOOL}" ${args} WORKING_DIRECTORY "${WORK}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL want_rc)
    message(FATAL_ERROR "'${shown}': exit ${rc}, expected ${want_rc}\n${out}${err}")
  endif()
  string(FIND "${out}${err}" "${want_text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "'${shown}': no \"${want_text}\" in\n${out}${err}")
  endif()
  file(GLOB written RELATIVE "${WORK}" "${WORK}/*")
  set(want_written "")
  if(shown STREQUAL "-- -dash")
    set(want_written "-dash")
  endif()
  if(NOT "${written}" STREQUAL "${want_written}")
    message(FATAL_ERROR "'${shown}': wrote [${written}], expected [${want_written}]")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
